// What the library keeps for the page's life: the mod-update summaries of
// its instances, and which dialog is open.
import { create } from "zustand";

import { backendCallSilent } from "../../api/backend";
import type { InstanceModUpdateReportDTO } from "../../api/types";
import { UpdateCheckQueue } from "./updateChecks";

export type DetailsTab = "overview" | "mods" | "settings" | "backups";

export type LibraryDialog =
  | { kind: "add" }
  | { kind: "create" }
  | { kind: "import"; resume?: { path: string; name: string } }
  | { kind: "details"; instanceId: string; tab: DetailsTab }
  | { kind: "export"; instanceId: string }
  | { kind: "clone"; instanceId: string };

interface LibraryState {
  updateReports: Record<string, InstanceModUpdateReportDTO>;
  setUpdateReport: (instanceId: string, report: InstanceModUpdateReportDTO) => void;
  dialog?: LibraryDialog;
  open: (dialog: LibraryDialog) => void;
  close: () => void;
}

export const useLibraryStore = create<LibraryState>((set) => ({
  updateReports: {},
  setUpdateReport: (instanceId, report) =>
    set((state) => ({ updateReports: { ...state.updateReports, [instanceId]: report } })),
  dialog: undefined,
  open: (dialog) => set({ dialog }),
  close: () => set({ dialog: undefined }),
}));

export const updateChecks = new UpdateCheckQueue<InstanceModUpdateReportDTO>({
  run: (instanceId) =>
    backendCallSilent("ModManagerController", "CheckInstanceModUpdates", instanceId),
  onResult: (instanceId, report) => useLibraryStore.getState().setUpdateReport(instanceId, report),
});
