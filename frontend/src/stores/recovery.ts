// The recovery suggestion after a failed launch, and the states the user
// chose to keep.
import { create } from "zustand";

import type { RecoverySuggestion } from "../runtime";

export type { RecoverySuggestion };

interface RecoveryState {
  suggestion?: RecoverySuggestion;
  restoring: boolean;
  dismissedSignatures: Record<string, string>;
  show: (suggestion: RecoverySuggestion) => void;
  acknowledge: () => void;
  hide: () => void;
  setRestoring: (restoring: boolean) => void;
}

export const useRecoveryStore = create<RecoveryState>((set, get) => ({
  suggestion: undefined,
  restoring: false,
  dismissedSignatures: {},
  show: (suggestion) => {
    if (get().dismissedSignatures[suggestion.instanceId] === suggestion.stateSignature) return;
    set({ suggestion });
  },
  acknowledge: () => {
    const { suggestion, restoring, dismissedSignatures } = get();
    if (restoring || !suggestion) return;
    set({
      suggestion: undefined,
      dismissedSignatures: { ...dismissedSignatures, [suggestion.instanceId]: suggestion.stateSignature },
    });
  },
  hide: () => set({ suggestion: undefined }),
  setRestoring: (restoring) => set({ restoring }),
}));
