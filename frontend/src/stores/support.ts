import { create } from "zustand";

interface SupportState {
  open: boolean;
  show: () => void;
  close: () => void;
}

export const useSupportStore = create<SupportState>((set) => ({
  open: false,
  show: () => set({ open: true }),
  close: () => set({ open: false }),
}));
