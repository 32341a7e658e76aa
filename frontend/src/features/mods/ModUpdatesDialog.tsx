import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { instanceModUpdatesQuery, queryKeys, upgradeVersionsQuery } from "../../api/queries";
import type { InstanceDTO, ModDependencyDTO, ModUpdateDTO } from "../../api/types";
import { toastError, useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { DialogFrame } from "../../ui/DialogFrame";
import { EmptyState } from "../../ui/EmptyState";
import { Switch } from "../../ui/Switch";
import { noteUpdateReport } from "../library";

export const dependencyNames = (deps: readonly ModDependencyDTO[]) => deps.map((d) => d.name || d.modId).join(", ");

// The releases a row can go to: the instance's upgrade versions, or the
// report's latest when there are none.
function useRowVersions(instanceId: string, update: ModUpdateDTO) {
  const versions = useQuery(upgradeVersionsQuery(instanceId, update.modId, update.installedVersion)).data ?? [];
  if (versions.length > 0) return versions;
  return [{ id: update.targetVersionId, version: update.targetVersion, gameVersions: [] as string[] }];
}

function UpdateRow({
  instanceId,
  gameVersion,
  update,
  selected,
  onSelected,
  versionId,
  onVersion,
}: {
  instanceId: string;
  gameVersion: string;
  update: ModUpdateDTO;
  selected: boolean;
  onSelected: (selected: boolean) => void;
  versionId: string;
  onVersion: (versionId: string) => void;
}) {
  const { t } = useTranslation();
  const versions = useRowVersions(instanceId, update);
  const chosen = versions.find((v) => v.id === (versionId || update.targetVersionId)) ?? versions[0];
  const incompatible = chosen && chosen.gameVersions.length > 0 && !chosen.gameVersions.includes(gameVersion);
  return (
    <li className="mod-update" data-testid="mod-update-row">
      <label className="mod-choice">
        <input type="checkbox" checked={selected} onChange={(e) => onSelected(e.target.checked)} />
        <span className="mod-choice__name">{update.name}</span>
        <span className="mod-choice__meta">
          {t("mod_update_versions", { from: update.installedVersion, to: chosen?.version ?? update.targetVersion })}
        </span>
      </label>
      <select
        className="input select select--sm"
        aria-label={t("update_to_version", { version: chosen?.version ?? "" })}
        value={chosen?.id ?? ""}
        onChange={(e) => onVersion(e.target.value)}
      >
        {versions.map((v) => (
          <option key={v.id} value={v.id}>
            {v.version}
          </option>
        ))}
      </select>
      {incompatible && <span className="note note--warning">{t("update_incompatible_with", { version: gameVersion })}</span>}
      {update.prerelease && <span className="badge">{t("mod_update_prerelease")}</span>}
      {update.changelog && (
        <details className="mod-update__changelog">
          <summary>{t("mod_update_changelog")}</summary>
          <pre className="plain-text">{update.changelog}</pre>
        </details>
      )}
      {update.addedDeps.length > 0 && (
        <span className="note">
          {t("dependencies_added")}: {dependencyNames(update.addedDeps)}
        </span>
      )}
      {update.removedDeps.length > 0 && (
        <span className="note">
          {t("dependencies_removed")}: {dependencyNames(update.removedDeps)}
        </span>
      )}
    </li>
  );
}

// Applies the available mod updates of one instance.
export function ModUpdatesDialog({ instance, onClose }: { instance: InstanceDTO; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const report = useQuery(instanceModUpdatesQuery(instance.id)).data;
  const updates = (report?.mods ?? []).filter((m) => m.status === "update_available");
  const [unselected, setUnselected] = useState<Set<string>>(new Set());
  const [versions, setVersions] = useState<Record<string, string>>({});
  const [allowIncompatible, setAllowIncompatible] = useState(false);
  const [busy, setBusy] = useState(false);
  const selected = updates.filter((u) => !unselected.has(u.modId));
  const summary = report?.summary;
  const notUpdatable = summary
    ? summary.notUpdatableLocal + summary.notUpdatableAbsent + summary.notUpdatableCatalogError
    : 0;

  const apply = async () => {
    setBusy(true);
    try {
      const result = await backendCall("ModManagerController", "UpdateInstanceMods", {
        instanceId: instance.id,
        mods: selected.map((u) => ({ modId: u.modId, versionId: versions[u.modId] ?? "" })),
        allowIncompatible,
      });
      void client.invalidateQueries({ queryKey: queryKeys.instanceUpgradeVersions(instance.id) });
      await client.invalidateQueries({ queryKey: queryKeys.installedMods(instance.id) });
      void client.invalidateQueries({ queryKey: queryKeys.instances });
      void client
        .fetchQuery({ ...instanceModUpdatesQuery(instance.id), staleTime: 0 })
        .then((fresh) => noteUpdateReport(instance.id, fresh))
        .catch(() => {});
      useToastStore
        .getState()
        .notify(
          result.skippedByPolicy > 0
            ? `${t("mods_updated_count", { count: result.updated })} · ${t("mods_skipped_by_update_policy", { count: result.skippedByPolicy })}`
            : t("mod_updates_applied"),
        );
      onClose();
    } catch (err) {
      toastError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <DialogFrame
      title={t("update_mods")}
      description={t("mod_updates_for", { name: `${instance.name} · ${report?.gameVersion ?? instance.gameVersionId}` })}
      size="lg"
      locked={busy}
      onClose={onClose}
      testId="mod-updates-dialog"
      className="mod-dialog"
      footer={
        updates.length > 0 && (
          <>
            <Switch
              checked={allowIncompatible}
              label={t("allow_incompatible_mod_updates")}
              onCheckedChange={setAllowIncompatible}
            />
            <span className="note">{t("allow_incompatible_mod_updates")}</span>
            <Button variant="primary" busy={busy} disabled={selected.length === 0} onClick={() => void apply()}>
              {t("update_mods_count", { count: selected.length })}
            </Button>
          </>
        )
      }
    >
      {updates.length === 0 ? (
        <EmptyState title={t("no_mod_updates")} />
      ) : (
        <ul className="mod-list">
          {updates.map((update) => (
            <UpdateRow
              key={update.modId}
              instanceId={instance.id}
              gameVersion={report?.gameVersion ?? instance.gameVersionId}
              update={update}
              selected={!unselected.has(update.modId)}
              onSelected={(on) => {
                const next = new Set(unselected);
                if (on) next.delete(update.modId);
                else next.add(update.modId);
                setUnselected(next);
              }}
              versionId={versions[update.modId] ?? ""}
              onVersion={(id) => setVersions({ ...versions, [update.modId]: id })}
            />
          ))}
        </ul>
      )}
      {summary && summary.incompatible > 0 && <p className="note">{t("mod_updates_skipped", { count: summary.incompatible })}</p>}
      {notUpdatable > 0 && <p className="note">{t("mods_not_updatable_hint", { count: notUpdatable })}</p>}
    </DialogFrame>
  );
}
