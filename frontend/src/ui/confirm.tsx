// One confirmation at a time for the screens and their dialogs; the dialog
// stays open, and cannot be closed, while the confirmed work runs.
import { useQuery } from "@tanstack/react-query";
import { create } from "zustand";

import { settingsQuery } from "../api/queries";
import { ConfirmDialog } from "./ConfirmDialog";

export interface ConfirmRequest {
  title: string;
  message?: string;
  warning?: string;
  destructive?: boolean;
  confirmLabel?: string;
  run: () => Promise<void> | void;
}

interface ConfirmState {
  request?: ConfirmRequest;
  busy: boolean;
  ask: (request: ConfirmRequest) => void;
  dismiss: () => void;
  confirm: () => Promise<void>;
}

export const useConfirmStore = create<ConfirmState>((set, get) => ({
  request: undefined,
  busy: false,
  ask: (request) => set({ request, busy: false }),
  dismiss: () => {
    if (!get().busy) set({ request: undefined });
  },
  confirm: async () => {
    const { request, busy } = get();
    if (!request || busy) return;
    set({ busy: true });
    try {
      await request.run();
    } finally {
      set({ request: undefined, busy: false });
    }
  },
}));

// Asks for a confirmation unless the settings turned confirmations of
// deletions off, in which case the work runs at once.
export function useConfirmed() {
  const settings = useQuery(settingsQuery).data;
  return (request: ConfirmRequest) => {
    if (settings?.confirmDeletion === false) return void request.run();
    useConfirmStore.getState().ask(request);
  };
}

export function ConfirmHost() {
  const { request, busy, dismiss, confirm } = useConfirmStore();
  return (
    <ConfirmDialog
      open={Boolean(request)}
      title={request?.title ?? ""}
      message={request?.message}
      warning={request?.warning}
      destructive={request?.destructive}
      confirmLabel={request?.confirmLabel}
      busy={busy}
      onConfirm={() => void confirm()}
      onOpenChange={(open) => !open && dismiss()}
    />
  );
}
