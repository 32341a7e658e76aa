import { lazyPart } from "../../ui/lazyPart";

export { catalogModId } from "./browse";
export { UnusedDownloadsButton, useRemoveInstalledMod } from "./hooks";
export const ModBrowserPage = lazyPart(() => import("./ModBrowserPage").then((m) => m.ModBrowserPage));
export const ModDetailsPage = lazyPart(() => import("./ModDetailsPage").then((m) => m.ModDetailsPage));
export const ModUpdatesDialog = lazyPart(() => import("./ModUpdatesDialog").then((m) => m.ModUpdatesDialog));
