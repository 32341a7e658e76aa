// What the whole page shares about the launcher: its platform and version,
// a known launcher update and its installation, and the fatal error that
// the shell shows as a banner.
import { create } from "zustand";

import { backendCall, errorText, openInBrowser } from "../api/backend";
import type { LauncherUpdateDTO, UpdateProgress } from "../api/types";
import { toastError } from "./toast";

interface AppState {
  platform: string;
  launcherVersion: string;
  launcherUpdate?: LauncherUpdateDTO;
  // The channel the known update was found on: installing it, or opening
  // its release page, asks that channel again.
  launcherUpdateChannel: string;
  updateDialogOpen: boolean;
  updateNotificationEnabled: boolean;
  installingUpdate: boolean;
  updateProgress?: UpdateProgress;
  fatalError: string;

  setPlatform: (platform: string) => void;
  setLauncherVersion: (version: string) => void;
  setUpdateProgress: (progress: UpdateProgress) => void;
  setFatalError: (text: string) => void;
  // Only the answer of the latest check counts; a failed check changes
  // nothing and answers its error text (otherwise "").
  checkForUpdate: (channel: string, openDialog?: boolean) => Promise<string>;
  installUpdate: (channel: string) => Promise<void>;
  openRelease: (channel: string) => Promise<void>;
  // An outside link of the release notes; a refused one is toasted.
  openUrl: (address: string) => Promise<void>;
  showUpdate: () => void;
  dismissUpdate: () => void;
}

let latestCheck = 0;

export const useAppStore = create<AppState>((set, get) => ({
  platform: "",
  launcherVersion: "",
  launcherUpdate: undefined,
  launcherUpdateChannel: "",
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
      update = await backendCall("LauncherUpdateController", "CheckUpdates", channel);
    } catch (err) {
      return errorText(err);
    }
    if (check !== latestCheck) return "";
    set({ launcherVersion: update.installedVersion });
    if (update.available) {
      set(
        openDialog
          ? { launcherUpdate: update, launcherUpdateChannel: channel, updateDialogOpen: true }
          : { launcherUpdate: update, launcherUpdateChannel: channel, updateNotificationEnabled: true },
      );
    } else {
      set({
        launcherUpdate: undefined,
        launcherUpdateChannel: "",
        updateDialogOpen: false,
        updateNotificationEnabled: false,
      });
    }
    return "";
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

  openUrl: async (address) => {
    try {
      await openInBrowser(address);
    } catch (err) {
      toastError(errorText(err));
    }
  },

  showUpdate: () => {
    if (get().launcherUpdate) set({ updateDialogOpen: true });
  },
  dismissUpdate: () => set({ updateDialogOpen: false }),
}));
