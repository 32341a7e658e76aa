// The launcher update the application store knows of: its versions and
// release notes, and its installation, during which the dialog stays open.
import { useQuery } from "@tanstack/react-query";
import { lazy, Suspense } from "react";
import { useTranslation } from "react-i18next";

import { settingsQuery } from "../../api/queries";
import type { LauncherUpdateDTO } from "../../api/types";
import { formatBytes } from "../../i18n/format";
import { useAppStore } from "../../stores/app";
import { Button } from "../../ui/Button";
import { DialogFrame } from "../../ui/DialogFrame";
import { ProgressBar } from "../../ui/ProgressBar";
import { VersionTransition } from "../../ui/VersionTransition";
import { isPortable, phaseKey, progressPercent, updateTitleKey } from "./update";

// The Markdown renderer and its HTML parser weigh a third of the page's
// script and are needed only when release notes are shown: they load then.
const Markdown = lazy(() => import("../../ui/Markdown").then((m) => ({ default: m.Markdown })));

function Installing({ update }: { update: LauncherUpdateDTO }) {
  const { t, i18n } = useTranslation();
  const progress = useAppStore((s) => s.updateProgress);
  const percent = progressPercent(progress);
  const total = progress?.totalBytes || update.assetSize;
  return (
    <div className="update-progress" data-testid="update-progress">
      <p className="update-progress__phase" data-testid="update-phase" aria-live="polite">
        {t(phaseKey(progress))}
      </p>
      <p className="note">
        Kestrune Launcher {update.version}
      </p>
      <ProgressBar value={percent} max={100} label={t(phaseKey(progress))} />
      <p className="note update-progress__numbers">
        <span>
          {t("bytes_of_total", {
            current: formatBytes(progress?.downloadedBytes, i18n.language),
            total: formatBytes(total, i18n.language),
          })}
        </span>
        <span data-testid="update-percent">{percent}%</span>
      </p>
    </div>
  );
}

function Footer({ update, channel }: { update: LauncherUpdateDTO; channel: string }) {
  const { t, i18n } = useTranslation();
  const installUpdate = useAppStore((s) => s.installUpdate);
  const openRelease = useAppStore((s) => s.openRelease);
  const dismiss = useAppStore((s) => s.dismissUpdate);
  return (
    <>
      {update.assetSize > 0 && (
        <span className="update-dialog__metadata">
          {t("update_version_metadata", {
            version: update.version,
            size: formatBytes(update.assetSize, i18n.language),
          })}
        </span>
      )}
      <Button variant="ghost" onClick={() => void openRelease(channel)}>
        {t("update_release_link")}
      </Button>
      <Button onClick={dismiss}>{t("update_remind_later")}</Button>
      {isPortable(update) ? (
        <Button variant="primary" onClick={() => void openRelease(channel)}>
          {t("download_update")}
        </Button>
      ) : (
        <Button variant="primary" onClick={() => void installUpdate(channel)}>
          {t("download_and_install_update")}
        </Button>
      )}
    </>
  );
}

export function UpdateDialog() {
  const { t } = useTranslation();
  const update = useAppStore((s) => s.launcherUpdate);
  const open = useAppStore((s) => s.updateDialogOpen);
  const installing = useAppStore((s) => s.installingUpdate);
  const dismiss = useAppStore((s) => s.dismissUpdate);
  const openUrl = useAppStore((s) => s.openUrl);
  // The update on show is the one its own channel answered, whatever the
  // settings say by now.
  const foundOn = useAppStore((s) => s.launcherUpdateChannel);
  const configured = useQuery(settingsQuery).data?.updateChannel;
  const channel = foundOn || configured || "stable";
  // The dialog closes at once, without a closing animation, so no
  // earlier update needs to stay on show.
  if (!open || !update) return null;
  const display = update;
  return (
    <DialogFrame
      title={t(updateTitleKey(display))}
      locked={installing}
      onClose={dismiss}
      testId="update-dialog"
      footer={installing ? undefined : <Footer update={display} channel={channel} />}
    >
      <p className="update-dialog__transition" data-testid="update-transition">
        <VersionTransition current={display.installedVersion} next={display.version} />
      </p>
      <p className="note">{t("update_available_description")}</p>
      {isPortable(display) && (
        <p className="note note--warning" data-testid="portable-update-hint">
          {t("portable_update_hint")}
        </p>
      )}
      {installing ? (
        <Installing update={display} />
      ) : (
        <div className="update-dialog__notes" data-testid="release-notes">
          {display.releaseNotes.trim() ? (
            <Suspense fallback={null}>
              <Markdown mentions onOpenLink={(url) => void openUrl(url)}>
                {display.releaseNotes}
              </Markdown>
            </Suspense>
          ) : (
            <p className="note">{t("release_notes_unavailable")}</p>
          )}
        </div>
      )}
    </DialogFrame>
  );
}
