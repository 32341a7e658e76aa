// Installs a game version from an archive or an unpacked folder on disk.
import { useQueryClient } from "@tanstack/react-query";
import { FileArchive, FolderOpen } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorCode, errorText } from "../../api/backend";
import { queryKeys } from "../../api/queries";
import type { GameVersionDTO } from "../../runtime/protocol";
import { toastError } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { CancelAndConfirm, DialogError, DialogFrame, Field } from "../../ui/DialogFrame";
import { installedWithId } from "./versions";

export function InstallLocalDialog({ installed, onClose }: { installed: GameVersionDTO[]; onClose: () => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [id, setId] = useState("");
  const [name, setName] = useState("");
  const [sourcePath, setSourcePath] = useState("");
  const [executable, setExecutable] = useState("");
  const [sha256, setSha256] = useState("");
  // The backend found the source's checksum to differ from the typed one.
  const [mismatch, setMismatch] = useState(false);
  const { busy, error, setError, run } = useBusyAction();

  const clash = installedWithId(installed, id);
  const ready = id.trim() !== "" && sourcePath.trim() !== "" && !clash;

  const choose = async (method: "SelectGameArchive" | "SelectGameDirectory") => {
    try {
      const path = await backendCall("SettingsController", method);
      if (path) setSourcePath(path);
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const install = async () => {
    if (clash) {
      setError(t("version_already_installed"));
      return;
    }
    if (!ready) return;
    await run(async () => {
      setMismatch(false);
      try {
        await backendCall("GameVersionController", "InstallLocalVersion", {
          // As typed: the backend trims what it trims, and a path may hold
          // blanks of its own.
          id,
          name,
          sourcePath,
          executableRelativePath: executable,
          expectedSha256: sha256,
        });
      } catch (err) {
        setMismatch(errorCode(err) === "CHECKSUM_MISMATCH");
        throw err;
      }
      onClose();
      await Promise.all([
        client.invalidateQueries({ queryKey: queryKeys.gameVersions }),
        client.invalidateQueries({ queryKey: queryKeys.operations }),
      ]);
    });
  };

  return (
    <DialogFrame
      title={t("install_local_version")}
      locked={busy}
      onClose={onClose}
      testId="install-local-dialog"
      footer={
        <CancelAndConfirm
          busy={busy}
          onCancel={onClose}
          confirmLabel={t("install")}
          onConfirm={() => void install()}
          disabled={!ready}
        />
      }
    >
      <form
        className="form"
        onSubmit={(e) => {
          e.preventDefault();
          void install();
        }}
      >
        <Field
          label={t("version_id")}
          error={clash ? t("version_already_installed_detail", { name: clash.name }) : undefined}
        >
          <input className="input" value={id} onChange={(e) => setId(e.target.value)} autoFocus />
        </Field>
        <Field label={t("display_name")}>
          <input className="input" value={name} placeholder={id.trim()} onChange={(e) => setName(e.target.value)} />
        </Field>
        <Field label={t("archive_or_directory")} hint={t("supported_archives_hint")}>
          <input className="input input--mono" value={sourcePath} onChange={(e) => setSourcePath(e.target.value)} />
        </Field>
        <div className="form__row">
          <Button size="sm" icon={<FileArchive size={14} aria-hidden />} onClick={() => void choose("SelectGameArchive")}>
            {t("choose_archive")}
          </Button>
          <Button size="sm" icon={<FolderOpen size={14} aria-hidden />} onClick={() => void choose("SelectGameDirectory")}>
            {t("directory")}
          </Button>
        </div>
        <Field label={t("executable_path_inside_archive")} hint={t("locate_executable_hint")}>
          <input className="input input--mono" value={executable} onChange={(e) => setExecutable(e.target.value)} />
        </Field>
        <Field
          label={t("sha256_checksum_optional")}
          hint={t("hexadecimal_characters_64")}
          error={mismatch ? t("checksum_mismatch_hint") : undefined}
        >
          <input
            className="input input--mono"
            value={sha256}
            spellCheck={false}
            onChange={(e) => {
              setSha256(e.target.value);
              setMismatch(false);
            }}
          />
        </Field>
        <DialogError text={error} />
      </form>
    </DialogFrame>
  );
}
