import { useQuery, useQueryClient } from "@tanstack/react-query";
import type { TFunction } from "i18next";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { downloadedModsQuery, gameVersionsQuery, instancesQuery, modDetailsQuery, queryKeys } from "../../api/queries";
import type { GameVersionDTO, InstanceDTO, ModInstallResultDTO, ModVersionDTO } from "../../api/types";
import { formatBytes } from "../../i18n/format";
import { on } from "../../runtime";
import { Button } from "../../ui/Button";
import { useConfirmStore } from "../../ui/confirm";
import { DialogError, DialogFrame, Field } from "../../ui/DialogFrame";
import { EmptyState } from "../../ui/EmptyState";
import { ProgressBar } from "../../ui/ProgressBar";
import { SearchField } from "../../ui/SearchField";
import { compatibilityKeys, defaultRelease, releaseCompatibility, type GameVersionRef } from "./browse";
import { applyDownloadsChanged, applyTaskProgress, waitingTask, type TaskView } from "./task";

// The game version an instance runs, by its installed record when there is
// one.
export function instanceVersion(instance: InstanceDTO, versions: readonly GameVersionDTO[]): GameVersionRef {
  const installed = versions.find((v) => v.id === instance.gameVersionId);
  return { id: instance.gameVersionId, name: installed?.name ?? instance.gameVersionId };
}

type Step = { kind: "select" } | { kind: "progress" } | { kind: "result"; result?: ModInstallResultDTO; error?: string };

// Follows the task of `modId` from now on; the returned function stops.
function followTask(modId: string, update: (change: (view: TaskView) => TaskView) => void) {
  const offProgress = on("mods:task-progress", (event) => update((view) => applyTaskProgress(view, modId, event)));
  const offDownloads = on("mods:downloads-changed", (event) =>
    update((view) => applyDownloadsChanged(view, modId, event)),
  );
  return () => {
    offProgress();
    offDownloads();
  };
}

function progressLabel(view: TaskView, t: TFunction, language: string) {
  if (!view.taskId) return t("contacting_mod_database");
  if (view.phase === "preparing" || view.phase === "resolving") return t("preparing_mod");
  const percent = t("download_progress", { percent: Math.round(view.progress * 100) });
  if (view.totalBytes > 0)
    return `${percent} · ${formatBytes(view.downloadedBytes, language)} / ${formatBytes(view.totalBytes, language)}`;
  return percent;
}

// Downloads one release and installs it into the chosen instances, showing
// the task's progress; closing during the task cancels it.
export function ModInstallDialog({
  mod,
  preferredInstanceId = "",
  versionId = "",
  onClose,
  onCompleted,
}: {
  mod: { id: string; name: string };
  preferredInstanceId?: string;
  versionId?: string;
  onClose: () => void;
  onCompleted?: () => void;
}) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const details = useQuery(modDetailsQuery(mod.id));
  const instances = useQuery(instancesQuery).data ?? [];
  const gameVersions = useQuery(gameVersionsQuery).data ?? [];
  const downloaded = useQuery(downloadedModsQuery).data ?? [];
  const releases = details.data?.versions ?? [];
  const preferred = instances.find((i) => i.id === preferredInstanceId);

  const [chosenRelease, setChosenRelease] = useState("");
  const release: ModVersionDTO | undefined =
    releases.find((r) => r.id === (chosenRelease || versionId)) ??
    (chosenRelease || versionId ? undefined : defaultRelease(releases, preferred && instanceVersion(preferred, gameVersions)));
  const [chosen, setChosen] = useState<Set<string>>(() => new Set(preferredInstanceId ? [preferredInstanceId] : []));
  const [search, setSearch] = useState("");
  const [showIncompatible, setShowIncompatible] = useState(false);
  const [error, setError] = useState("");
  const [step, setStep] = useState<Step>({ kind: "select" });
  const [task, setTask] = useState<TaskView>(waitingTask);
  const taskRef = useRef(task);
  taskRef.current = task;
  const stopFollowing = useRef<() => void>(() => {});
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
      stopFollowing.current();
    },
    [],
  );

  const copies = downloaded.filter((d) => d.modId === mod.id);
  const isDownloaded = Boolean(release && copies.some((d) => d.versionId === release.id));
  const installedVersion = (instanceId: string) =>
    copies.flatMap((d) => d.installedInstances).find((i) => i.instanceId === instanceId)?.version;
  const compatibility = (instance: InstanceDTO) =>
    release ? releaseCompatibility(release.gameVersions, instanceVersion(instance, gameVersions)) : "unknown";

  const needle = search.trim().toLocaleLowerCase();
  const listed = instances.filter(
    (i) =>
      (!needle || i.name.toLocaleLowerCase().includes(needle)) &&
      (showIncompatible || chosen.has(i.id) || compatibility(i) !== "incompatible"),
  );

  const run = async (downloadOnly: boolean, allowIncompatible: boolean) => {
    if (!release) return;
    const instanceIds = downloadOnly ? [] : [...chosen];
    setStep({ kind: "progress" });
    setTask(waitingTask);
    stopFollowing.current = followTask(mod.id, (change) => setTask((view) => change(view)));
    try {
      const result = isDownloaded
        ? await backendCall("ModCatalogController", "InstallDownloadedMod", {
            modId: mod.id,
            versionId: release.id,
            instanceIds,
            allowIncompatible,
          })
        : await backendCall("ModCatalogController", "DownloadMod", {
            modId: mod.id,
            versionId: release.id,
            instanceIds,
            downloadOnly,
            allowIncompatible,
          });
      if (!open.current) return;
      setTask((view) => ({ ...view, taskId: view.taskId || result.taskId, finished: true }));
      setStep({ kind: "result", result });
      onCompleted?.();
    } catch (err) {
      if (!open.current) return;
      setTask((view) => ({ ...view, finished: true }));
      setStep({ kind: "result", error: errorText(err) });
    } finally {
      stopFollowing.current();
      void client.invalidateQueries({ queryKey: queryKeys.downloadedMods });
      for (const id of instanceIds) void client.invalidateQueries({ queryKey: queryKeys.installedMods(id) });
      void client.invalidateQueries({ queryKey: queryKeys.instances });
    }
  };

  const start = (downloadOnly: boolean) => {
    setError("");
    if (!release) return setError(t("no_downloadable_mod_version"));
    if (!downloadOnly && chosen.size === 0) return setError(t("select_instance_or_download_only"));
    const incompatible = downloadOnly
      ? undefined
      : instances.find((i) => chosen.has(i.id) && compatibility(i) === "incompatible");
    if (!incompatible) return void run(downloadOnly, false);
    useConfirmStore.getState().ask({
      title: t("unsupported_mod_warning"),
      warning: t("unsupported_mod_warning_detail", {
        name: mod.name,
        version: instanceVersion(incompatible, gameVersions).name,
      }),
      confirmLabel: isDownloaded ? t("install") : t("download_and_install"),
      run: () => void run(false, true),
    });
  };

  const close = () => {
    const current = taskRef.current;
    if (step.kind === "progress" && current.taskId && !current.finished) {
      void backendCall("ModCatalogController", "CancelModTask", current.taskId).catch(() => {});
    }
    onClose();
  };

  const title = t(isDownloaded ? "install_named_mod" : "download_named_mod", { name: mod.name });
  let body;
  let footer;
  if (step.kind === "select") {
    body = (
      <div className="form">
        <Field label={t("mod_version")}>
          <select
            className="input select"
            value={release?.id ?? ""}
            onChange={(e) => setChosenRelease(e.target.value)}
            disabled={releases.length === 0}
          >
            {releases.map((r) => (
              <option key={r.id} value={r.id}>
                {r.version}
                {r.gameVersions.length > 0 ? ` · ${r.gameVersions.join(", ")}` : ""}
              </option>
            ))}
          </select>
        </Field>
        {instances.length === 0 ? (
          <EmptyState title={t("no_instances_available")} description={t("create_instance_before_mods")} />
        ) : (
          <>
            <SearchField label={t("search")} value={search} onChange={setSearch} />
            <label className="field--inline">
              <input type="checkbox" checked={showIncompatible} onChange={(e) => setShowIncompatible(e.target.checked)} />
              {t("show_incompatible_instances")}
            </label>
            <ul className="plain-list mod-choices" aria-label={t("instance_filter_label")}>
              {listed.map((instance) => {
                const installed = installedVersion(instance.id);
                return (
                  <li key={instance.id}>
                    <label className="mod-choice">
                      <input
                        type="checkbox"
                        checked={chosen.has(instance.id)}
                        onChange={(e) => {
                          const next = new Set(chosen);
                          if (e.target.checked) next.add(instance.id);
                          else next.delete(instance.id);
                          setChosen(next);
                        }}
                      />
                      <span className="mod-choice__name">{instance.name}</span>
                      <span className="mod-choice__meta">
                        {t(compatibilityKeys[compatibility(instance)])}
                        {installed !== undefined && ` · ${t("installed_version_value", { version: installed })}`}
                      </span>
                    </label>
                  </li>
                );
              })}
            </ul>
          </>
        )}
        <DialogError text={details.isError ? errorText(details.error) : error} />
      </div>
    );
    footer = (
      <>
        {!isDownloaded && <Button onClick={() => start(true)}>{t("download_only")}</Button>}
        <Button variant="primary" disabled={chosen.size === 0} onClick={() => start(false)}>
          {isDownloaded ? t("install") : t("download_and_install")}
        </Button>
      </>
    );
  } else if (step.kind === "progress") {
    body = (
      <div className="mod-task" data-testid="mod-task">
        <ProgressBar value={task.progress} label={title} />
        <p className="note" aria-live="polite">
          {progressLabel(task, t, i18n.language)}
        </p>
        {task.dependencies > 0 && <p className="note">{t("required_dependencies_downloaded")}</p>}
      </div>
    );
    footer = <Button onClick={close}>{t("cancel")}</Button>;
  } else {
    const installations = step.result?.installations ?? [];
    const installed = installations.filter((i) => i.installed).length;
    body = step.error ? (
      <DialogError text={step.error} />
    ) : (
      <div className="mod-task" data-testid="mod-task-result">
        <p>{installed === 0 ? t("mod_downloaded_successfully") : t("installed_to_instances", { count: installed, total: installations.length })}</p>
        {task.dependencies > 0 && <p className="note">{t("required_dependencies_downloaded")}</p>}
        <ul className="plain-list">
          {installations
            .filter((i) => !i.installed)
            .map((i) => (
              <li key={i.instanceId} className="field__error">
                {i.instanceName}: {i.message}
              </li>
            ))}
        </ul>
      </div>
    );
    footer = (
      <Button variant="primary" onClick={close}>
        {t("done")}
      </Button>
    );
  }

  return (
    <DialogFrame title={title} onClose={close} testId="mod-install-dialog"
      className="mod-dialog" footer={footer}>
      {body}
    </DialogFrame>
  );
}
