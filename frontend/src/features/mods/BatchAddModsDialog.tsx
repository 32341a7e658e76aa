import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { downloadedModsQuery, gameVersionsQuery, instancesQuery, queryKeys } from "../../api/queries";
import type { BatchModInstallResultDTO, DownloadedModDTO, ModVersionDTO } from "../../api/types";
import { Button } from "../../ui/Button";
import { DialogError, DialogFrame } from "../../ui/DialogFrame";
import { releaseCompatibility } from "./browse";
import { instanceVersion } from "./ModInstallDialog";

export interface BatchItem {
  mod: { id: string; name: string };
  release: ModVersionDTO;
}

// What one target of a batch came to, as the result list shows it.
export function batchOutcome(entry: BatchModInstallResultDTO): { ok: boolean; text?: string; key?: string } {
  if (entry.error) return { ok: false, text: errorText(entry.error) };
  const failed = (entry.result?.installations ?? []).filter((i) => !i.installed);
  const messages = failed.map((i) => i.message).filter(Boolean);
  if (messages.length > 0) return { ok: false, text: messages.join("; ") };
  return failed.length > 0 ? { ok: false, key: "mod_install_failed" } : { ok: true, key: "mod_installed" };
}

// The downloaded list with the releases a batch downloaded or installed.
export function mergeDownloaded(list: readonly DownloadedModDTO[], results: readonly BatchModInstallResultDTO[]) {
  const merged = [...list];
  for (const entry of results) {
    const record = entry.error ? undefined : entry.result?.downloaded;
    if (!record?.modId) continue;
    const at = merged.findIndex((d) => d.modId === record.modId && d.versionId === record.versionId);
    if (at >= 0) merged[at] = record;
    else merged.unshift(record);
  }
  return merged;
}

// Adds several catalog mods to one instance in one request.
export function BatchAddModsDialog({
  items,
  onClose,
  onCreateInstance,
}: {
  items: BatchItem[];
  onClose: () => void;
  onCreateInstance: () => void;
}) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const instances = useQuery(instancesQuery).data ?? [];
  const gameVersions = useQuery(gameVersionsQuery).data ?? [];
  const downloaded = useQuery(downloadedModsQuery).data ?? [];
  const [instanceId, setInstanceId] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [results, setResults] = useState<BatchModInstallResultDTO[] | null>(null);

  const installedCount = (id: string) =>
    items.filter((item) =>
      downloaded.some((d) => d.modId === item.mod.id && d.installedInstances.some((i) => i.instanceId === id)),
    ).length;

  const add = async () => {
    setBusy(true);
    setError("");
    try {
      const answer = await backendCall("ModCatalogController", "DownloadModsBatch", {
        instanceId,
        targets: items.map((item) => ({ modId: item.mod.id, versionId: item.release.id })),
      });
      client.setQueryData<DownloadedModDTO[]>(queryKeys.downloadedMods, (list) => mergeDownloaded(list ?? [], answer));
      void client.invalidateQueries({ queryKey: queryKeys.installedMods(instanceId) });
      void client.invalidateQueries({ queryKey: queryKeys.instances });
      setResults(answer);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const nameOf = (modId: string) => items.find((i) => i.mod.id === modId)?.mod.name ?? modId;

  return (
    <DialogFrame
      title={t("add_mods_to_instance")}
      description={t("choose_instance_for_mods", { count: items.length })}
      locked={busy}
      onClose={onClose}
      testId="batch-add-dialog"
      className="mod-dialog"
      footer={
        results ? (
          <Button variant="primary" onClick={onClose}>
            {t("done")}
          </Button>
        ) : (
          <>
            <Button onClick={onCreateInstance} disabled={busy}>
              {t("create_new_instance")}
            </Button>
            <Button variant="primary" busy={busy} disabled={!instanceId} onClick={() => void add()}>
              {t("add_to_instance")}
            </Button>
          </>
        )
      }
    >
      {results ? (
        <ul className="plain-list" data-testid="batch-results">
          {results.map((entry) => {
            const outcome = batchOutcome(entry);
            return (
              <li key={`${entry.modId}:${entry.versionId}`} className={outcome.ok ? undefined : "field__error"}>
                {nameOf(entry.modId)}: {outcome.text ?? t(outcome.key!)}
              </li>
            );
          })}
        </ul>
      ) : (
        <>
          <div className="mod-choices" role="radiogroup" aria-label={t("instance_filter_label")}>
            {instances.map((instance) => {
              const count = installedCount(instance.id);
              const version = instanceVersion(instance, gameVersions);
              const mismatch = items.some(
                (item) => releaseCompatibility(item.release.gameVersions, version) === "incompatible",
              );
              return (
                <div key={instance.id}>
                  <label className="mod-choice">
                    <input
                      type="radio"
                      name="batch-instance"
                      checked={instanceId === instance.id}
                      onChange={() => setInstanceId(instance.id)}
                    />
                    <span className="mod-choice__name">{instance.name}</span>
                    <span className="mod-choice__meta">
                      {version.name}
                      {count === items.length && ` · ${t("installed")}`}
                      {count > 0 && count < items.length && ` · ${t("batch_mods_partially_installed", { count, total: items.length })}`}
                      {mismatch && ` · ${t("mod_version_mismatch")}`}
                    </span>
                  </label>
                </div>
              );
            })}
          </div>
          <DialogError text={error} />
        </>
      )}
    </DialogFrame>
  );
}
