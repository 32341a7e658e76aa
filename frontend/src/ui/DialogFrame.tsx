import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import { useCallback, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { Button } from "./Button";
import { focusOrigin, rememberOpener, returnFocus } from "./focusReturn";

// The frame of the screens' dialogs; `locked` keeps it open while work
// that must not be left runs. Closed, it gives focus back to the control
// that opened it (Radix would give it to a trigger these dialogs do not
// have, which leaves it at the page's top).
export function DialogFrame({
  title,
  description,
  size = "md",
  locked = false,
  onClose,
  children,
  footer,
  testId,
  className,
}: {
  title: string;
  description?: string;
  size?: "sm" | "md" | "lg";
  locked?: boolean;
  onClose: () => void;
  children: ReactNode;
  footer?: ReactNode;
  testId?: string;
  className?: string;
}) {
  const { t } = useTranslation();
  // Read while the first render runs, before the dialog takes the focus.
  const [opener] = useState(focusOrigin);
  const content = useCallback(
    (element: HTMLDivElement | null) => {
      if (element) rememberOpener(element, opener);
    },
    [opener],
  );
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !locked && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog__overlay" />
        <Dialog.Content
          ref={content}
          className={["dialog", size === "md" ? "" : `dialog--${size}`, className].filter(Boolean).join(" ")}
          aria-describedby={undefined}
          data-testid={testId}
          onCloseAutoFocus={(e) => {
            e.preventDefault();
            returnFocus(opener);
          }}
          onEscapeKeyDown={(e) => locked && e.preventDefault()}
          onPointerDownOutside={(e) => locked && e.preventDefault()}
          onInteractOutside={(e) => locked && e.preventDefault()}
        >
          <div className="dialog__header">
            <Dialog.Title className="dialog__title">{title}</Dialog.Title>
            {!locked && (
              <Dialog.Close className="icon-button dialog__close" aria-label={t("close")}>
                <X size={18} aria-hidden />
              </Dialog.Close>
            )}
          </div>
          {description && <p className="dialog__message">{description}</p>}
          <div className="dialog__body">{children}</div>
          {footer && <div className="dialog__actions">{footer}</div>}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function Field({ label, children, hint, error }: { label: string; children: ReactNode; hint?: string; error?: string }) {
  return (
    <label className="field">
      <span className="field__label">{label}</span>
      {children}
      {hint && <span className="field__hint">{hint}</span>}
      {error && (
        <span className="field__error" role="alert">
          {error}
        </span>
      )}
    </label>
  );
}

export function DialogError({ text }: { text: string }) {
  if (!text) return null;
  return (
    <p className="dialog__error" role="alert">
      {text}
    </p>
  );
}

// The usual footer: cancel, and the dialog's one action, both held while
// the action runs.
export function CancelAndConfirm({
  busy,
  onCancel,
  confirmLabel,
  onConfirm,
  disabled = false,
}: {
  busy: boolean;
  onCancel: () => void;
  confirmLabel: string;
  onConfirm: () => void;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  return (
    <>
      <Button onClick={onCancel} disabled={busy}>
        {t("cancel")}
      </Button>
      <Button variant="primary" busy={busy} disabled={disabled} onClick={onConfirm}>
        {confirmLabel}
      </Button>
    </>
  );
}
