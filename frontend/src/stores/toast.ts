// At most one toast; a new one replaces it and restarts its timer.
import { create } from "zustand";

export type ToastType = "ok" | "error";

interface ToastState {
  message?: string;
  type: ToastType;
  notify: (message: string, type?: ToastType, durationMs?: number) => void;
  dismiss: () => void;
}

let timer: ReturnType<typeof setTimeout> | undefined;

export const useToastStore = create<ToastState>((set) => ({
  message: undefined,
  type: "ok",
  notify: (message, type = "ok", durationMs = 3800) => {
    if (timer) clearTimeout(timer);
    set({ message, type });
    timer = setTimeout(() => set({ message: undefined }), durationMs);
  },
  dismiss: () => {
    if (timer) clearTimeout(timer);
    timer = undefined;
    set({ message: undefined });
  },
}));

export function notify(text: string): void {
  useToastStore.getState().notify(text);
}

export function toastError(text: string): void {
  useToastStore.getState().notify(text, "error");
}
