// What the whole page shares about the launcher: its platform and version,
// a known launcher update and its installation, and the fatal error that
// the shell shows as a banner.
import { create } from "zustand";

import { backendCall, errorText } from "../api/backend";
import type { LauncherUpdateDTO, UpdateProgress } from "../api/types";
import { toastError } from "./toast";

interface AppState {
  platform: string;
  launcherVersion: string;
  launcherUpdate?: LauncherUpdateDTO;
  updateDialogOpen: boolean;
  updateNotificationEnabled: boolean;
  installingUpdate: boolean;
  updateProgress?: UpdateProgress;
  fatalError: string;

  setPlatform: (platform: string) => void;
  setLauncherVersion: (version: string) => void;
  setUpdateProgress: (progress: UpdateProgress) => void;
  setFatalError: (text: string) => void;
  // Only the answer of the latest check counts; a failed check is ignored.
  checkForUpdate: (channel: string, openDialog?: boolean) => Promise<void>;
  installUpdate: (channel: string) => Promise<void>;
  openRelease: (channel: string) => Promise<void>;
  showUpdate: () => void;
  dismissUpdate: () => void;
}

let latestCheck = 0;

export const useAppStore = create<AppState>((set, get) => ({
  platform: "",
  launcherVersion: "",
  launcherUpdate: undefined,
  updateDialogOpen: false,
  updateNotificationEnabled: false,
  installingUpdate: false,
  updateProgress: undefined,
  fatalError: "",

  setPlatform: (platform) => set({ platform }),
  setLauncherVersion: (launcherVersion) => set({ launcherVersion }),
  setUpdateProgress: (updateProgress) => set({ updateProgress }),
  setFatalError: (fatalError) => set({ fatalError }),

  checkForUpdate: async (channel, openDialog = false) => {
    const check = ++latestCheck;
    let update: LauncherUpdateDTO;
    try {
      update = await backendCall<LauncherUpdateDTO>("LauncherUpdateController", "CheckUpdates", channel);
    } catch {
      return;
    }
    if (check !== latestCheck) return;
    set({ launcherVersion: update.installedVersion });
    if (update.available) {
      set(
        openDialog
          ? { launcherUpdate: update, updateDialogOpen: true }
          : { launcherUpdate: update, updateNotificationEnabled: true },
      );
    } else {
      set({ launcherUpdate: undefined, updateDialogOpen: false, updateNotificationEnabled: false });
    }
  },

  installUpdate: async (channel) => {
    const update = get().launcherUpdate;
    set({
      installingUpdate: true,
      updateProgress: { phase: "downloading", downloadedBytes: 0, totalBytes: update?.assetSize ?? 0 },
    });
    try {
      await backendCall("LauncherUpdateController", "InstallUpdate", channel);
    } catch (err) {
      set({ installingUpdate: false, updateProgress: undefined });
      toastError(errorText(err));
    }
  },

  openRelease: async (channel) => {
    try {
      await backendCall("LauncherUpdateController", "OpenReleasePage", channel);
    } catch (err) {
      toastError(errorText(err));
    }
  },

  showUpdate: () => {
    if (get().launcherUpdate) set({ updateDialogOpen: true });
  },
  dismissUpdate: () => set({ updateDialogOpen: false }),
}));
