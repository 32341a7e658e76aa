// Shown after a failed launch: what changed since the last successful
// launch, and the way back to it.
import * as Dialog from "@radix-ui/react-dialog";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { queryKeys } from "../../api/queries";
import { formatDateTime } from "../../i18n/format";
import { frontendLogger } from "../../log";
import { useRecoveryStore } from "../../stores/recovery";
import { toastError, useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { ChangeList } from "./ChangeList";

export function RecoveryDialog() {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const { suggestion, restoring, acknowledge, hide, setRestoring } = useRecoveryStore();
  if (!suggestion) return null;

  const restore = async () => {
    if (!suggestion.snapshotId) return;
    frontendLogger.info("last known good restore requested", {
      instanceId: suggestion.instanceId,
      snapshotId: suggestion.snapshotId,
    });
    setRestoring(true);
    try {
      await backendCall("SnapshotController", "RestoreInstanceSnapshot", suggestion.instanceId, suggestion.snapshotId);
      useToastStore.getState().notify(t("snapshot_restored"));
      void client.invalidateQueries({ queryKey: queryKeys.instances });
      void client.invalidateQueries({ queryKey: queryKeys.snapshots(suggestion.instanceId) });
      void client.invalidateQueries({ queryKey: queryKeys.lastKnownGood(suggestion.instanceId) });
      setRestoring(false);
      hide();
    } catch (err) {
      setRestoring(false);
      toastError(errorText(err));
    }
  };

  const canRestore = suggestion.snapshotExists && Boolean(suggestion.snapshotId);
  return (
    <Dialog.Root open onOpenChange={(open) => !open && !restoring && hide()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog__overlay" />
        <Dialog.Content className="dialog" aria-describedby={undefined} data-testid="recovery-dialog">
          <Dialog.Title className="dialog__title">{t("recovery_failed_start_title")}</Dialog.Title>
          <p className="dialog__message">{t("recovery_changes_since_title")}</p>
          <ChangeList changes={suggestion.changes} />
          <p className="note">
            {t("last_successful_launch")}: {formatDateTime(suggestion.recordedAt, t, i18n.language)}
          </p>
          {!canRestore && (
            <div className="dialog__warning">
              <strong>{t("no_recovery_snapshot")}</strong>
              <p>{t("no_recovery_snapshot_hint")}</p>
            </div>
          )}
          <div className="dialog__actions">
            <Button onClick={acknowledge} disabled={restoring}>
              {t("keep_current_state")}
            </Button>
            {canRestore && (
              <Button variant="primary" busy={restoring} onClick={() => void restore()}>
                {t("restore_last_known_good")}
              </Button>
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
