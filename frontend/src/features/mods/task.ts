// Following one mod task through its events: the first event about the
// requested mod names the task, and from then on only that task's events
// count.
import type { ModDownloadsChanged, ModTaskProgress } from "../../runtime";

export interface TaskView {
  taskId: string;
  phase: string;
  // 0 to 1; 5 % until the first event shows that the task started.
  progress: number;
  downloadedBytes: number;
  totalBytes: number;
  dependencies: number;
  finished: boolean;
}

export const waitingTask: TaskView = {
  taskId: "",
  phase: "",
  progress: 0.05,
  downloadedBytes: 0,
  totalBytes: 0,
  dependencies: 0,
  finished: false,
};

// The task id `event` belongs to when it concerns the followed task, else "".
function followed(view: TaskView, modId: string, event: { taskId: string; modId: string }): string {
  if (!event.taskId) return "";
  if (view.taskId) return event.taskId === view.taskId ? view.taskId : "";
  return event.modId === modId ? event.taskId : "";
}

export function applyTaskProgress(view: TaskView, modId: string, event: ModTaskProgress): TaskView {
  const taskId = followed(view, modId, event);
  if (!taskId) return view;
  const progress = Number.isFinite(event.progress) ? Math.min(1, Math.max(0, event.progress)) : 0;
  return {
    ...view,
    taskId,
    phase: event.phase,
    progress,
    downloadedBytes: event.downloadedBytes,
    totalBytes: event.totalBytes,
    finished: view.finished || event.phase === "complete" || event.phase === "failed",
  };
}

export function applyDownloadsChanged(view: TaskView, modId: string, event: ModDownloadsChanged): TaskView {
  const taskId = followed(view, modId, event);
  if (!taskId) return view;
  return { ...view, taskId, dependencies: event.downloadedDependencies?.length ?? 0 };
}
