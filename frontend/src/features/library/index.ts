export { instanceActions, openInstanceDirectory, useInstanceActions } from "./actions";
export { CreateInstanceDialog } from "./dialogs";
export { InstanceCover } from "./InstanceCard";
export { LibraryScreen } from "./LibraryScreen";
export { compareVersionNames } from "./ordering";
export { noteUpdateReport, useLibraryStore, type DetailsTab } from "./store";
