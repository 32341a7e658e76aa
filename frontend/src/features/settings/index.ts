import { lazyPart } from "../../ui/lazyPart";

export const SettingsPage = lazyPart(() => import("./SettingsPage").then((m) => m.SettingsPage));
