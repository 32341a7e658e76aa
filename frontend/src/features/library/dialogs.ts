// The library's dialogs, each loaded when it first opens.
import { lazyPart } from "../../ui/lazyPart";

export const AddInstanceDialog = lazyPart(() => import("./AddInstanceDialog").then((m) => m.AddInstanceDialog));
export const CloneDialog = lazyPart(() => import("./CloneDialog").then((m) => m.CloneDialog));
export const CreateInstanceDialog = lazyPart(() =>
  import("./CreateInstanceDialog").then((m) => m.CreateInstanceDialog),
);
export const ExportDialog = lazyPart(() => import("./ExportDialog").then((m) => m.ExportDialog));
export const ImportWizard = lazyPart(() => import("./ImportWizard").then((m) => m.ImportWizard));
