// One confirmation at a time for the library and its dialogs; the dialog
// stays open, and cannot be closed, while the confirmed work runs.
import { create } from "zustand";

import { ConfirmDialog } from "../../ui/ConfirmDialog";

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
