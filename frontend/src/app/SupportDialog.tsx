import * as Dialog from "@radix-ui/react-dialog";
import { useTranslation } from "react-i18next";

import { useSupportStore } from "../stores/support";
import { Button } from "../ui/Button";
import { openCommunity } from "./community";

export function SupportDialog() {
  const { t } = useTranslation();
  const open = useSupportStore((s) => s.open);
  const close = useSupportStore((s) => s.close);
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog__overlay" />
        <Dialog.Content className="dialog dialog--sm">
          <Dialog.Title className="dialog__title">{t("report_a_problem")}</Dialog.Title>
          <Dialog.Description className="dialog__message">{t("support_report_intro")}</Dialog.Description>
          <div className="dialog__actions">
            <Button onClick={close}>{t("close")}</Button>
            <Button variant="primary" onClick={() => void openCommunity()}>
              {t("official_kestrune_discord")}
            </Button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
