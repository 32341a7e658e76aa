import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Archive, BadgeCheck, RotateCcw, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { lastKnownGoodQuery, queryKeys, snapshotsQuery } from "../../api/queries";
import type { InstanceDTO, InstanceSnapshotDTO } from "../../api/types";
import { formatDateTime } from "../../i18n/format";
import { toastError, useToastStore } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { useConfirmStore } from "../../ui/confirm";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";

const reasonKeys: Record<string, string> = {
  before_mod_update: "snapshot_reason_before_mod_update",
  before_mod_removal: "snapshot_reason_before_mod_removal",
  before_game_version_change: "snapshot_reason_before_game_version_change",
};

export function snapshotKindKey(snapshot: Pick<InstanceSnapshotDTO, "type" | "reason">): string {
  if (snapshot.type === "manual") return "manual_snapshot";
  return reasonKeys[snapshot.reason ?? ""] ?? "snapshot_type_automatic";
}

export function BackupsTab({ instance }: { instance: InstanceDTO }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const snapshots = useQuery(snapshotsQuery(instance.id));
  const lastKnownGood = useQuery(lastKnownGoodQuery(instance.id)).data;
  const { busy: creating, run } = useBusyAction(toastError);

  const refresh = () =>
    Promise.all([
      client.invalidateQueries({ queryKey: queryKeys.snapshots(instance.id) }),
      client.invalidateQueries({ queryKey: queryKeys.lastKnownGood(instance.id) }),
      client.invalidateQueries({ queryKey: queryKeys.instances }),
    ]);

  const create = () =>
    run(async () => {
      await backendCall("SnapshotController", "CreateInstanceSnapshot", instance.id);
      useToastStore.getState().notify(t("snapshot_created"));
      await refresh();
    });

  const act = (method: "RestoreInstanceSnapshot" | "DeleteInstanceSnapshot", snapshot: InstanceSnapshotDTO, done: string) =>
    async () => {
      try {
        await backendCall("SnapshotController", method, instance.id, snapshot.id);
        useToastStore.getState().notify(t(done));
      } catch (err) {
        toastError(errorText(err));
      }
      await refresh();
    };

  const askRestore = (snapshot: InstanceSnapshotDTO) =>
    useConfirmStore.getState().ask({
      title: t("restore_snapshot_confirmation"),
      message: t("restore_snapshot_confirmation_description", { date: formatDateTime(snapshot.createdAt, t, i18n.language) }),
      destructive: true,
      confirmLabel: t("restore"),
      run: act("RestoreInstanceSnapshot", snapshot, "snapshot_restored"),
    });

  const askDelete = (snapshot: InstanceSnapshotDTO) =>
    useConfirmStore.getState().ask({
      title: t("delete_snapshot_confirmation"),
      message: t("delete_snapshot_confirmation_description", { date: formatDateTime(snapshot.createdAt, t, i18n.language) }),
      destructive: true,
      run: act("DeleteInstanceSnapshot", snapshot, "snapshot_deleted"),
    });

  let body;
  if (snapshots.isPending) {
    body = <p className="note">{t("loading_snapshots")}</p>;
  } else if (snapshots.isError) {
    body = <LoadFailed title={t("backups")} query={snapshots} />;
  } else if (snapshots.data.length === 0) {
    body = <EmptyState icon={<Archive size={28} />} title={t("no_snapshots")} description={t("no_snapshots_description")} />;
  } else {
    body = (
      <ul className="snapshot-list">
        {snapshots.data.map((snapshot) => (
          <li key={snapshot.id} className="snapshot-row" data-testid="snapshot-row">
            <div className="snapshot-row__main">
              <span className="snapshot-row__kind">
                {t(snapshotKindKey(snapshot))}
                {lastKnownGood?.snapshotId === snapshot.id && <BadgeCheck size={14} aria-label={t("last_known_good")} />}
              </span>
              <span className="snapshot-row__meta">
                {[
                  formatDateTime(snapshot.createdAt, t, i18n.language),
                  t("snapshot_game_version", { version: snapshot.gameVersion }),
                  t("mods_count", { count: snapshot.modCount }),
                ].join(" · ")}
              </span>
            </div>
            <Button size="sm" icon={<RotateCcw size={14} aria-hidden />} onClick={() => askRestore(snapshot)}>
              {t("restore")}
            </Button>
            <button type="button" className="icon-button" aria-label={t("delete")} onClick={() => askDelete(snapshot)}>
              <Trash2 size={16} aria-hidden />
            </button>
          </li>
        ))}
      </ul>
    );
  }

  return (
    <div className="backups-tab" data-testid="backups-tab">
      <div className="backups-tab__header">
        <p className="note">{t("backups_description")}</p>
        <Button variant="primary" busy={creating} onClick={() => void create()}>
          {creating ? t("creating_snapshot") : t("create_snapshot")}
        </Button>
      </div>
      {body}
    </div>
  );
}
