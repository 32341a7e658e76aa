// Importing an existing game data folder: find or choose the folder, look
// at what it holds, then follow the import's operation to its end.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { FolderSearch } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

import { backendCall, errorText } from "../../api/backend";
import { gameVersionsQuery, operationsQuery, queryKeys } from "../../api/queries";
import type {
  GameVersionDTO,
  InstalledModDTO,
  InstanceDTO,
  MigrationCandidateDTO,
  OperationDTO,
} from "../../api/types";
import { formatBytes } from "../../i18n/format";
import { Button } from "../../ui/Button";
import { DialogError, DialogFrame, Field } from "../../ui/DialogFrame";
import { ProgressBar } from "../../ui/ProgressBar";
import { useLibraryStore } from "./store";
import type { WizardResume } from "./wizardResume";

// The last segment of a folder's path, either separator.
export function folderName(path: string): string {
  const parts = path.split(/[/\\]+/).filter(Boolean);
  return parts[parts.length - 1] ?? "";
}

export function matchingVersionId(versions: readonly GameVersionDTO[], detected: string): string {
  if (!detected) return "";
  return versions.find((v) => v.id === detected || v.name === detected)?.id ?? "";
}

type Step = "detect" | "summary" | "progress" | "success" | "failed" | "cancelled";

interface Imported {
  instance: InstanceDTO;
  mods?: InstalledModDTO[];
  modsError?: string;
}

function CandidateSummary({ candidate }: { candidate: MigrationCandidateDTO }) {
  const { t, i18n } = useTranslation();
  return (
    <>
      {t("existing_data_candidate_summary", {
        worlds: candidate.worldCount,
        mods: candidate.modCount,
        size: formatBytes(candidate.totalBytes, i18n.language),
      })}
    </>
  );
}

// The versions until their first answer: one value for every render, so
// that the effect reading them runs only when they change.
const noVersions: GameVersionDTO[] = [];

export function ImportWizard({ resume }: { resume?: WizardResume }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const navigate = useNavigate();
  const close = useLibraryStore((s) => s.close);
  const open = useLibraryStore((s) => s.open);
  const versions = useQuery(gameVersionsQuery).data ?? noVersions;
  // Operations are read every second while the wizard is open.
  const operations = useQuery({ ...operationsQuery, refetchInterval: 1000 }).data ?? [];

  const [step, setStep] = useState<Step>(resume ? "summary" : "detect");
  const [candidates, setCandidates] = useState<MigrationCandidateDTO[] | null>(null);
  const [candidate, setCandidate] = useState<MigrationCandidateDTO | null>(null);
  const [name, setName] = useState(resume?.name ?? "");
  const [versionId, setVersionId] = useState("");
  const [operation, setOperation] = useState<OperationDTO | null>(null);
  const [imported, setImported] = useState<Imported | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");

  const inspect = async (path: string, keepName?: string) => {
    setBusy(true);
    setError("");
    try {
      const found = await backendCall(
        "InstanceController",
        "InspectExistingVintageStoryData",
        path,
      );
      setCandidate(found);
      setName(keepName ?? folderName(found.path || path));
      setVersionId(matchingVersionId(versions, found.detectedGameVersion));
      setStep("summary");
    } catch (err) {
      setError(errorText(err));
      if (keepName !== undefined) setStep("detect");
    } finally {
      setBusy(false);
    }
  };

  // Runs once for the wizard's life.
  const opened = useRef(false);
  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    if (resume) {
      void inspect(resume.path, resume.name);
      return;
    }
    backendCall("InstanceController", "DetectExistingVintageStoryData").then(
      (list) => setCandidates(list),
      (err: unknown) => {
        setCandidates([]);
        setError(errorText(err));
      },
    );
  });

  // A version installed meanwhile is picked up when it matches.
  useEffect(() => {
    if (candidate && !versionId) setVersionId(matchingVersionId(versions, candidate.detectedGameVersion));
  }, [versions, candidate, versionId]);

  const chooseFolder = async () => {
    setError("");
    try {
      const path = await backendCall("SettingsController", "SelectGameDirectory");
      if (path) await inspect(path);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const openVersions = () => {
    if (!candidate) return;
    const state = { importWizard: { path: candidate.path, name } };
    void navigate("/library", { replace: true, state });
    void navigate("/versions", { state });
  };

  const start = async () => {
    if (!candidate || !versionId) return;
    setBusy(true);
    setError("");
    try {
      const started = await backendCall("InstanceController", "StartExistingDataImport", {
        sourcePath: candidate.path,
        name: name.trim(),
        description: "",
        gameVersionId: versionId,
      });
      setOperation(started);
      setStep("progress");
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  const cancel = async () => {
    if (!operation) return;
    setBusy(true);
    try {
      await backendCall("OperationController", "CancelOperation", operation.id);
      setStep("cancelled");
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };

  // Follows the import's record in the operations list.
  const current = operation ? (operations.find((o) => o.id === operation.id) ?? operation) : null;
  useEffect(() => {
    if (step !== "progress" || !current) return;
    if (current.status === "failed" || (current.status === "completed" && !current.resourceId)) {
      setError(current.errorMessage || t("existing_data_import_failed"));
      setStep("failed");
    } else if (current.status === "cancelled") {
      setStep("cancelled");
    } else if (current.status === "completed" && current.resourceId) {
      const id = current.resourceId;
      setStep("success");
      void (async () => {
        try {
          const instance = await backendCall("InstanceController", "GetInstance", id);
          let result: Imported = { instance };
          try {
            result = { instance, mods: await backendCall("ModManagerController", "ListInstalledMods", id) };
          } catch (err) {
            result = { instance, modsError: errorText(err) };
          }
          setImported(result);
        } catch (err) {
          setError(errorText(err));
        }
        await client.invalidateQueries({ queryKey: queryKeys.instances });
      })();
    }
  }, [step, current, client, t]);

  const found = (value: boolean) => (value ? t("found") : t("not_found"));

  let body;
  let footer;
  switch (step) {
    case "detect":
      body = (
        <div className="wizard">
          <p className="note">{t("existing_data_detect_description")}</p>
          {candidates === null ? (
            <>
              <p>{t("detecting_existing_data")}</p>
              <ProgressBar value={0} indeterminate label={t("detecting_existing_data")} />
            </>
          ) : candidates.length === 0 ? (
            <p className="wizard__empty">{t("no_existing_data_found")}</p>
          ) : (
            <ul className="candidates">
              {candidates.map((c) => (
                <li key={c.path}>
                  <button type="button" className="choice" disabled={busy} onClick={() => void inspect(c.path)}>
                    <span className="choice__text">
                      <span className="choice__title">{c.path}</span>
                      <span className="choice__description">
                        <CandidateSummary candidate={c} />
                      </span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
          <DialogError text={error} />
        </div>
      );
      footer = (
        <Button icon={<FolderSearch size={16} aria-hidden />} busy={busy} onClick={() => void chooseFolder()}>
          {t("choose_data_folder")}
        </Button>
      );
      break;
    case "summary":
      body = candidate ? (
        <div className="wizard">
          <dl className="facts">
            <dt>{t("source_folder")}</dt>
            <dd data-testid="import-source">{candidate.path}</dd>
            <dt>{t("detected_version")}</dt>
            <dd>{candidate.detectedGameVersion || t("not_detected")}</dd>
            <dt>{t("worlds")}</dt>
            <dd>{candidate.worldCount}</dd>
            <dt>{t("mods")}</dt>
            <dd>{candidate.modCount}</dd>
            <dt>{t("data_size")}</dt>
            <dd>
              {formatBytes(candidate.totalBytes, i18n.language)} · {t("files_count", { count: candidate.totalFiles })}
            </dd>
            <dt>{t("client_settings")}</dt>
            <dd>{found(candidate.hasClientSettings)}</dd>
            <dt>{t("mod_config")}</dt>
            <dd>{found(candidate.hasModConfig)}</dd>
          </dl>
          {candidate.warnings.length > 0 && (
            <div className="dialog__warning">
              <strong>{t("warnings")}</strong>
              <ul>
                {candidate.warnings.map((w, i) => (
                  <li key={i}>{w}</li>
                ))}
              </ul>
            </div>
          )}
          <Field label={t("name")}>
            <input className="input" value={name} placeholder={t("default_instance_name")} onChange={(e) => setName(e.target.value)} />
          </Field>
          <Field label={t("installed_game_version")}>
            <select className="input select" value={versionId} onChange={(e) => setVersionId(e.target.value)}>
              <option value="">{t("select_installed_version_placeholder")}</option>
              {versions.map((v) => (
                <option key={v.id} value={v.id}>
                  {v.name}
                </option>
              ))}
            </select>
          </Field>
          {!matchingVersionId(versions, candidate.detectedGameVersion) && (
            <div className="note note--warning">
              <p>{t("detected_version_not_installed")}</p>
              <Button size="sm" onClick={openVersions}>
                {t("open_versions_page")}
              </Button>
            </div>
          )}
          <DialogError text={error} />
        </div>
      ) : (
        <div className="wizard">
          <ProgressBar value={0} indeterminate label={t("detecting_existing_data")} />
          <DialogError text={error} />
        </div>
      );
      footer = (
        <>
          <Button onClick={() => setStep("detect")} disabled={busy}>
            {t("back")}
          </Button>
          <Button variant="primary" busy={busy} disabled={!candidate || !versionId} onClick={() => void start()}>
            {t("start_import")}
          </Button>
        </>
      );
      break;
    case "progress": {
      const queued = !current || current.status === "queued";
      const percent = Math.round((current?.progress ?? 0) * 100);
      body = (
        <div className="wizard">
          <p>{t("importing_existing_data")}</p>
          <ProgressBar value={queued ? 0 : percent} max={100} indeterminate={queued} label={t("import_progress")} />
          {!queued && <p className="wizard__percent">{t("import_progress_percent", { percent })}</p>}
          <DialogError text={error} />
        </div>
      );
      footer = (
        <Button variant="danger" busy={busy} onClick={() => void cancel()}>
          {t("cancel_import")}
        </Button>
      );
      break;
    }
    case "success": {
      const mods = imported?.mods ?? [];
      const linked = mods.filter((m) => m.managed).length;
      body = (
        <div className="wizard" data-testid="import-success">
          <h3 className="wizard__title">{t("existing_data_import_complete")}</h3>
          {imported?.mods && (
            <p data-testid="import-mods">
              {t("imported_mods_result", { count: mods.length, linked, local: mods.length - linked })}
            </p>
          )}
          {imported?.modsError && <DialogError text={imported.modsError} />}
          <p className="note">{t("original_data_untouched")}</p>
          <DialogError text={error} />
        </div>
      );
      footer = (
        <>
          <Button onClick={close}>{t("close")}</Button>
          <Button
            variant="primary"
            disabled={!imported}
            onClick={() => imported && open({ kind: "details", instanceId: imported.instance.id, tab: "overview" })}
          >
            {t("open_instance")}
          </Button>
        </>
      );
      break;
    }
    case "failed":
      body = (
        <div className="wizard">
          <h3 className="wizard__title">{t("existing_data_import_failed")}</h3>
          <DialogError text={error} />
        </div>
      );
      footer = (
        <Button
          variant="primary"
          onClick={() => {
            setError("");
            setOperation(null);
            setStep("summary");
          }}
        >
          {t("retry")}
        </Button>
      );
      break;
    case "cancelled":
      body = (
        <div className="wizard" data-testid="import-cancelled">
          <h3 className="wizard__title">{t("existing_data_import_cancelled")}</h3>
        </div>
      );
      footer = <Button onClick={close}>{t("close")}</Button>;
      break;
  }

  return (
    <DialogFrame
      title={t("import_existing_data")}
      locked={step === "progress"}
      onClose={close}
      testId="import-wizard"
      footer={footer}
    >
      {body}
    </DialogFrame>
  );
}
