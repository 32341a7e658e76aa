// The page's routes; any other path is replaced by the library, without a
// new history entry. Every screen but the library loads when first shown.
import { Navigate, Route, Routes } from "react-router";

import { AccountsScreen } from "../features/accounts";
import { LibraryScreen } from "../features/library";
import { ModBrowserPage, ModDetailsPage } from "../features/mods";
import { NewsScreen } from "../features/news";
import { OperationsScreen } from "../features/operations";
import { ServersScreen } from "../features/servers";
import { SettingsPage } from "../features/settings";
import { StatisticsScreen } from "../features/statistics";
import { VersionsScreen } from "../features/versions";

export const routePaths = [
  "/library",
  "/mods/:modId",
  "/mods",
  "/versions",
  "/servers",
  "/news",
  "/operations",
  "/accounts",
  "/statistics",
  "/settings",
] as const;

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/library" element={<LibraryScreen />} />
      <Route path="/mods/:modId" element={<ModDetailsPage />} />
      <Route path="/mods" element={<ModBrowserPage />} />
      <Route path="/versions" element={<VersionsScreen />} />
      <Route path="/servers" element={<ServersScreen />} />
      <Route path="/news" element={<NewsScreen />} />
      <Route path="/operations" element={<OperationsScreen />} />
      <Route path="/accounts" element={<AccountsScreen />} />
      <Route path="/statistics" element={<StatisticsScreen />} />
      <Route path="/settings" element={<SettingsPage />} />
      <Route path="*" element={<Navigate to="/library" replace />} />
    </Routes>
  );
}
