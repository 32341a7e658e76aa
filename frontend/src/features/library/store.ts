// What the library keeps for the page's life: how many mod updates each
// instance has, and which dialog is open. The update reports themselves
// live in the query cache of the views that show them.
import { create } from "zustand";

import { backendCallSilent } from "../../api/backend";
import type { InstanceModUpdateReportDTO } from "../../api/types";
import { FrameBatch, UpdateCheckQueue } from "./updateChecks";

export type DetailsTab = "overview" | "mods" | "settings" | "backups";

export type LibraryDialog =
  | { kind: "add" }
  | { kind: "create" }
  | { kind: "import"; resume?: { path: string; name: string } }
  | { kind: "details"; instanceId: string; tab: DetailsTab }
  | { kind: "export"; instanceId: string }
  | { kind: "clone"; instanceId: string };

interface LibraryState {
  updatesAvailable: Record<string, number>;
  setUpdatesAvailable: (counts: ReadonlyMap<string, number>) => void;
  dialog?: LibraryDialog;
  open: (dialog: LibraryDialog) => void;
  close: () => void;
}

export const useLibraryStore = create<LibraryState>((set) => ({
  updatesAvailable: {},
  setUpdatesAvailable: (counts) =>
    set((state) => ({ updatesAvailable: { ...state.updatesAvailable, ...Object.fromEntries(counts) } })),
  dialog: undefined,
  open: (dialog) => set({ dialog }),
  close: () => set({ dialog: undefined }),
}));

const checkedCounts = new FrameBatch<number>((counts) => useLibraryStore.getState().setUpdatesAvailable(counts));

// A fresh report of one instance, seen by a view that fetched it: the card
// shows its count at once, and no older check result still waiting for its
// frame replaces it.
export function noteUpdateReport(instanceId: string, report: InstanceModUpdateReportDTO): void {
  checkedCounts.add(instanceId, report.summary.updatesAvailable);
  checkedCounts.flush();
}

export const updateChecks = new UpdateCheckQueue<InstanceModUpdateReportDTO>({
  run: (instanceId) =>
    backendCallSilent("ModManagerController", "CheckInstanceModUpdates", instanceId),
  onResult: (instanceId, report) => checkedCounts.add(instanceId, report.summary.updatesAvailable),
});
