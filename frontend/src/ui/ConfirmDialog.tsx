import * as Dialog from "@radix-ui/react-dialog";
import { useTranslation } from "react-i18next";

import { Button } from "./Button";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  message?: string;
  warning?: string;
  destructive?: boolean;
  confirmLabel?: string;
  busy?: boolean;
  onConfirm: () => void;
  onOpenChange: (open: boolean) => void;
}

// Asks before something happens; it cannot be closed while the work runs.
export function ConfirmDialog({
  open,
  title,
  message,
  warning,
  destructive = false,
  confirmLabel,
  busy = false,
  onConfirm,
  onOpenChange,
}: ConfirmDialogProps) {
  const { t } = useTranslation();
  const label = busy ? t("processing") : (confirmLabel ?? (destructive ? t("delete") : t("confirm")));
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !busy && onOpenChange(next)}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog__overlay" />
        <Dialog.Content className="dialog dialog--sm" aria-describedby={undefined}>
          <Dialog.Title className="dialog__title">{title}</Dialog.Title>
          {message && message !== title && <p className="dialog__message">{message}</p>}
          {warning && <p className="dialog__warning">{warning}</p>}
          <div className="dialog__actions">
            <Button onClick={() => onOpenChange(false)} disabled={busy}>
              {t("cancel")}
            </Button>
            <Button variant={destructive ? "danger" : "primary"} busy={busy} onClick={onConfirm}>
              {label}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
