// The data folder: where it is, the failure of an earlier move, and moving
// it to a chosen folder. A folder the launcher cannot write is explained
// and never moved to; the move's progress and failure arrive as events.
import { useQuery } from "@tanstack/react-query";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorCode, errorText } from "../../api/backend";
import { formatBytes } from "../../i18n/format";
import { on } from "../../runtime";
import { toastError } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { DialogFrame } from "../../ui/DialogFrame";
import { ProgressBar } from "../../ui/ProgressBar";
import { Row, Section } from "./Section";
import { moveProgress, moveStart, type MoveState } from "./settings";

const permissionDenied = "FILE_PERMISSION_DENIED";

// Read once: the folder changes only through a move, which restarts the
// launcher.
const dataFolderQuery = {
  queryKey: ["data-folder"] as const,
  queryFn: () => backendCall("SettingsController", "GetDataFolder"),
  staleTime: Infinity,
};

type Target = { path: string; writable: boolean };

function useMoveEvents(setMoving: (update: (m: MoveState | null) => MoveState | null) => void, onError: (message: string) => void) {
  useEffect(() => {
    const offProgress = on("data-folder:progress", (payload: unknown) =>
      setMoving((m) => moveProgress(payload, m ?? moveStart)),
    );
    const offError = on("data-folder:error", (payload: unknown) => {
      setMoving(() => null);
      const message = (payload as { message?: unknown } | null)?.message;
      onError(typeof message === "string" ? message : "");
    });
    return () => {
      offProgress();
      offError();
    };
  }, [setMoving, onError]);
}

function Moving({ state }: { state: MoveState }) {
  const { t, i18n } = useTranslation();
  return (
    <div className="data-folder-move" data-testid="data-folder-moving" data-phase={state.phase}>
      <p className="note" aria-live="polite">
        {t("data_folder_moving")}
      </p>
      <ProgressBar
        value={state.progress}
        max={1}
        indeterminate={state.phase === "preparing"}
        label={t("data_folder_moving")}
      />
      <p className="note" data-testid="data-folder-bytes">
        {t("bytes_of_total", {
          current: formatBytes(state.copiedBytes, i18n.language),
          total: formatBytes(state.totalBytes, i18n.language),
        })}
      </p>
    </div>
  );
}

function NotWritableDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  return (
    <DialogFrame
      title={t("data_folder_target_not_writable_title")}
      size="sm"
      onClose={onClose}
      testId="data-folder-not-writable"
      footer={<Button onClick={onClose}>{t("close")}</Button>}
    >
      <p className="note">{t("data_folder_target_not_writable_hint")}</p>
    </DialogFrame>
  );
}

export function DataFolderSection({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  const folder = useQuery(dataFolderQuery);
  const [target, setTarget] = useState<Target | null>(null);
  const [moving, setMoving] = useState<MoveState | null>(null);
  const [moveError, setMoveError] = useState("");
  const { busy: choosing, run } = useBusyAction(toastError);

  const onError = useCallback(
    (message: string) => {
      setMoveError(message);
      toastError(message || t("data_folder_move_error"));
    },
    [t],
  );
  useMoveEvents(setMoving, onError);

  const choose = () =>
    run(async () => {
      const path = await backendCall("SettingsController", "SelectDataFolder");
      if (!path) return;
      try {
        await backendCall("SettingsController", "ValidateDataFolderTarget", path);
        setTarget({ path, writable: true });
      } catch (err) {
        if (errorCode(err) !== permissionDenied) throw err;
        setTarget({ path, writable: false });
      }
    });

  const move = async (path: string) => {
    setTarget(null);
    setMoveError("");
    setMoving(moveStart);
    try {
      await backendCall("SettingsController", "MoveDataFolder", path);
    } catch (err) {
      setMoving(null);
      toastError(errorCode(err) === permissionDenied ? t("data_folder_target_not_writable_title") : errorText(err));
    }
  };

  const previousError = moveError || folder.data?.lastError || "";
  return (
    <Section id="data-folder" title={t("data_folder")} description={t("data_folder_description")}>
      <Row label={t("data_folder_current_location")}>
        <span className="settings-path" data-testid="data-folder-path">
          {folder.data?.currentPath || "—"}
        </span>
      </Row>
      {previousError && (
        <p className="note note--warning" role="alert" data-testid="data-folder-error">
          {t("data_folder_previous_error", { message: previousError })}
        </p>
      )}
      {moving && <Moving state={moving} />}
      <div className="settings-section__actions">
        <Button busy={choosing} disabled={moving !== null} onClick={() => void choose()}>
          {t("data_folder_change")}
        </Button>
        {children}
      </div>
      <ConfirmDialog
        open={target?.writable === true}
        title={t("data_folder_move_confirm_title")}
        message={t("data_folder_move_confirm_message", { path: target?.path ?? "" })}
        warning={t("data_folder_move_confirm_warning")}
        confirmLabel={t("data_folder_move")}
        onConfirm={() => target && void move(target.path)}
        onOpenChange={(open) => !open && setTarget(null)}
      />
      {target?.writable === false && <NotWritableDialog onClose={() => setTarget(null)} />}
    </Section>
  );
}
