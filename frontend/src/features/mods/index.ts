export { catalogModId } from "./browse";
export { UnusedDownloadsButton, useRemoveInstalledMod } from "./hooks";
export { ModBrowserPage } from "./ModBrowserPage";
export { ModDetailsPage } from "./ModDetailsPage";
export { ModUpdatesDialog } from "./ModUpdatesDialog";
