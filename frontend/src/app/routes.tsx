// The page's routes; any other path is replaced by the library, without a
// new history entry.
import { useTranslation } from "react-i18next";
import { Navigate, Route, Routes, useParams } from "react-router";

import { AccountsScreen } from "../features/accounts";
import { LibraryScreen } from "../features/library";
import { NewsScreen } from "../features/news";
import { OperationsScreen } from "../features/operations";
import { ServersScreen } from "../features/servers";
import { SettingsPage } from "../features/settings";
import { StatisticsScreen } from "../features/statistics";
import { VersionsScreen } from "../features/versions";
import { PageHeader } from "../ui/PageHeader";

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

// The frame of a screen whose content is not there yet: its title and
// description only.
function ScreenFrame({ title, description }: { title: string; description?: string }) {
  const { t } = useTranslation();
  return <PageHeader title={t(title)} description={description ? t(description) : undefined} />;
}

function ModDetailsFrame() {
  const { modId } = useParams();
  const { t } = useTranslation();
  return <PageHeader eyebrow={t("mod_browser")} title={modId ?? ""} />;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/library" element={<LibraryScreen />} />
      <Route path="/mods/:modId" element={<ModDetailsFrame />} />
      <Route path="/mods" element={<ScreenFrame title="mod_browser" description="mods_description" />} />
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
