// What the update dialog shows of an update and of its installation.
import type { LauncherUpdateDTO, UpdateProgress } from "../../api/types";

export const portableMode = "portable";

export function updateTitleKey(update: LauncherUpdateDTO): string {
  if (update.prerelease) return "prerelease_available";
  if (update.downgrade) return "downgrade_available";
  return "update_available";
}

// A portable copy cannot replace itself: it is offered the release page.
export function isPortable(update: LauncherUpdateDTO): boolean {
  return update.installationMode === portableMode;
}

const phases = new Set(["checking", "downloading", "signature", "installing", "restarting"]);

export function phaseKey(progress: UpdateProgress | undefined): string {
  const phase = progress?.phase ?? "downloading";
  return `update_phase_${phases.has(phase) ? phase : "downloading"}`;
}

// Whole percent, 0 to 100: the reported share, else the bytes so far.
export function progressPercent(progress: UpdateProgress | undefined): number {
  if (!progress) return 0;
  let share = typeof progress.progress === "number" && Number.isFinite(progress.progress) ? progress.progress : NaN;
  if (Number.isNaN(share)) {
    const done = progress.downloadedBytes ?? 0;
    const total = progress.totalBytes ?? 0;
    share = total > 0 ? done / total : 0;
  }
  return Math.round(Math.min(1, Math.max(0, share)) * 100);
}
