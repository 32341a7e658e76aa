// Long-running work: the active operations with their progress and cancel,
// the finished ones as a history that can be cleared.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Trash2, X } from "lucide-react";
import { Suspense } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { operationsQuery, queryKeys } from "../../api/queries";
import type { OperationDTO } from "../../api/types";
import { formatBytes, formatDateTime } from "../../i18n/format";
import { notify, toastError } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { ConfirmHost, useConfirmed } from "../../ui/confirm";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";
import { PageHeader } from "../../ui/PageHeader";
import { ProgressBar } from "../../ui/ProgressBar";
import { StatusBadge } from "../../ui/StatusBadge";
import { LogConsole } from "../console";
import { operationTitle, percent, sizesKnown, splitOperations } from "./operations";

function useTitle() {
  const { t, i18n } = useTranslation();
  return (op: OperationDTO) =>
    operationTitle(op, { t: (key, params) => t(key, params), exists: (key) => i18n.exists(key) });
}

function ActiveOperation({ op }: { op: OperationDTO }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const title = useTitle()(op);
  const { busy, run } = useBusyAction(toastError);
  const cancel = () =>
    run(async () => {
      await backendCall("OperationController", "CancelOperation", op.id);
      await client.invalidateQueries({ queryKey: queryKeys.operations });
      notify(t("operation_cancelled_removed"));
    });
  return (
    <li className="operation-row" data-testid="active-operation">
      <span className="operation-row__title" data-testid="operation-title">
        {title}
      </span>
      <StatusBadge status={op.status} />
      <Button size="sm" variant="ghost" icon={<X size={14} aria-hidden />} busy={busy} onClick={() => void cancel()}>
        {t("cancel")}
      </Button>
      {op.status === "running" && (
        <div className="operation-row__progress">
          <ProgressBar value={percent(op.progress)} max={100} label={title} />
          <span>{t("download_progress", { percent: percent(op.progress) })}</span>
          {sizesKnown(op) && (
            <span data-testid="operation-bytes">
              {t("bytes_of_total", {
                current: formatBytes(op.currentBytes, i18n.language),
                total: formatBytes(op.totalBytes, i18n.language),
              })}
            </span>
          )}
        </div>
      )}
    </li>
  );
}

function FinishedOperation({ op }: { op: OperationDTO }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const title = useTitle()(op);
  const confirmed = useConfirmed();
  const deleteNow = async () => {
    try {
      await backendCall("OperationController", "DeleteOperation", op.id);
      await client.invalidateQueries({ queryKey: queryKeys.operations });
      notify(t("operation_removed"));
    } catch (err) {
      toastError(errorText(err));
    }
  };
  return (
    <li className="operation-row" data-testid="finished-operation">
      <span className="operation-row__title" data-testid="operation-title">
        {title}
      </span>
      <StatusBadge status={op.status} />
      <time className="panel__meta" dateTime={op.finishedAt ?? op.createdAt}>
        {formatDateTime(op.finishedAt ?? op.createdAt, t, i18n.language)}
      </time>
      <Button
        size="sm"
        variant="ghost"
        icon={<Trash2 size={14} aria-hidden />}
        aria-label={`${t("delete_operation")}: ${title}`}
        onClick={() =>
          confirmed({
            title: t("delete_operation_confirmation"),
            message: title,
            destructive: true,
            confirmLabel: t("delete_operation"),
            run: deleteNow,
          })
        }
      />
      {op.status === "failed" && op.errorMessage && (
        <p className="operation-row__error" role="note">
          {op.errorMessage}
        </p>
      )}
    </li>
  );
}

function ClearHistoryButton() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const confirmed = useConfirmed();
  const { busy, run } = useBusyAction(toastError);
  const clearNow = () =>
    run(async () => {
      const count = await backendCall("OperationController", "ClearOperationHistory");
      await client.invalidateQueries({ queryKey: queryKeys.operations });
      notify(t("operations_removed", { count }));
    });
  return (
    <Button
      size="sm"
      busy={busy}
      onClick={() =>
        confirmed({ title: t("clear_history_confirmation"), destructive: true, confirmLabel: t("clear_history"), run: clearNow })
      }
    >
      {busy ? t("clearing") : t("clear_history")}
    </Button>
  );
}

function OperationLists() {
  const { t } = useTranslation();
  const result = useQuery(operationsQuery);
  const list = result.data ?? [];

  if (result.isPending) return <p className="panel__meta">{t("loading_operations")}</p>;
  if (result.isError && list.length === 0) return <LoadFailed title={t("could_not_load_operations")} query={result} />;
  if (list.length === 0) return <EmptyState title={t("no_operations")} description={t("operations_empty_description")} />;

  const { active, finished } = splitOperations(list);
  return (
    <>
      <section className="panel" aria-labelledby="active-operations-title">
        <h2 className="panel__title" id="active-operations-title">
          {t("active_operations")}
        </h2>
        {active.length === 0 ? (
          <p className="panel__meta">{t("no_active_operations")}</p>
        ) : (
          <ul className="plain-list operation-list">
            {active.map((op) => (
              <ActiveOperation key={op.id} op={op} />
            ))}
          </ul>
        )}
      </section>
      {finished.length > 0 && (
        <section className="panel" aria-labelledby="recent-activity-title">
          <div className="section-header">
            <h2 className="panel__title" id="recent-activity-title">
              {t("recent_activity")}
            </h2>
            <ClearHistoryButton />
          </div>
          <ul className="plain-list operation-list">
            {finished.map((op) => (
              <FinishedOperation key={op.id} op={op} />
            ))}
          </ul>
        </section>
      )}
    </>
  );
}

export function OperationsScreen() {
  const { t } = useTranslation();
  return (
    <>
      <PageHeader title={t("operations")} description={t("operations_description")} />
      <div className="screen-stack">
        <OperationLists />
        <Suspense fallback={null}>
          <LogConsole />
        </Suspense>
      </div>
      <ConfirmHost />
    </>
  );
}
