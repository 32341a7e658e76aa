// The launcher settings: every edit saves itself 400 ms after the last one;
// the data folder, Optimum, launcher updates and the downloaded-mod store
// have their own actions.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, backendCallSilent, errorText } from "../../api/backend";
import { queryKeys, settingsQuery } from "../../api/queries";
import type { SettingsDTO } from "../../api/types";
import { applyLanguage, supportedLanguages } from "../../i18n";
import { useAppStore } from "../../stores/app";
import { useSupportStore } from "../../stores/support";
import { notify, toastError } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { ConfirmHost } from "../../ui/confirm";
import { NumberStepper } from "../../ui/NumberStepper";
import { PageHeader } from "../../ui/PageHeader";
import { UnusedDownloadsButton } from "../mods";
import { createAutosave } from "./autosave";
import { DataFolderSection } from "./DataFolderSection";
import { OptimumSection } from "./OptimumSection";
import { Row, Section, SwitchRow } from "./Section";
import {
  candidateRecord,
  formAfterSave,
  formFromSettings,
  parallelDownloadsLimits,
  requestRecord,
  scaleChoice,
  sections,
  settingsDiffer,
  snapshotRetentionLimits,
  uiScales,
  updateChannels,
  type SettingsForm,
} from "./settings";

// The edited copy and its autosave: the newest save's answer becomes the
// saved record; a failed one puts the saved record back.
function useSettingsForm(initial: SettingsDTO) {
  const client = useQueryClient();
  const { i18n } = useTranslation();
  const saved = useRef(initial);
  const [form, setForm] = useState<SettingsForm>(() => formFromSettings(initial));
  const formRef = useRef(form);
  const [environmentLine, setEnvironmentLine] = useState(0);

  const refresh = () => {
    void client.invalidateQueries({ queryKey: queryKeys.settings, exact: true });
    void client.invalidateQueries({ queryKey: queryKeys.optimum });
  };
  const show = (next: SettingsForm) => {
    formRef.current = next;
    setForm(next);
  };

  // One queue for the page's life; its handlers read refs.
  const [autosave] = useState(() =>
    createAutosave<SettingsDTO>({
      differs: (copy) => settingsDiffer(copy, saved.current),
      save: async (copy) => {
        const before = saved.current;
        const answer = await backendCall("SettingsController", "UpdateSettings", requestRecord(copy));
        if (answer.richPresenceEnabled !== before.richPresenceEnabled) {
          backendCallSilent("PresenceController", "SetEnabled", answer.richPresenceEnabled).catch(() => {});
        }
        return answer;
      },
      onSaved: (answer) => {
        saved.current = answer;
        client.setQueryData(queryKeys.settings, answer);
        // An edit made while the save ran stays in the form.
        const current = formRef.current;
        if (!settingsDiffer(candidateRecord(current, answer).record, answer)) show(formAfterSave(current, answer));
        refresh();
        // The toast speaks the saved language, whose catalog may still be
        // on its way.
        const language = applyLanguage(i18n, answer.language);
        void i18n.loadLanguages(language).then(() => notify(i18n.t("settings_saved", { lng: language })));
      },
      onFailed: (err) => {
        autosave.cancel();
        show(formFromSettings(saved.current));
        setEnvironmentLine(0);
        applyLanguage(i18n, saved.current.language);
        refresh();
        toastError(errorText(err));
      },
    }),
  );

  // An edit left within the last 400 ms is still saved when the page goes.
  useEffect(() => () => void autosave.flush(), [autosave]);

  // The stored record read again (after a failure, or changed elsewhere)
  // is taken while the form holds no edit of its own.
  const stored = useQuery(settingsQuery).data as SettingsDTO | undefined;
  useEffect(() => {
    if (!stored || stored === saved.current) return;
    const current = formRef.current;
    if (settingsDiffer(candidateRecord(current, saved.current).record, saved.current)) return;
    saved.current = stored;
    show(formAfterSave(current, stored));
  }, [stored]);

  const edit = (change: (form: SettingsForm) => SettingsForm) => {
    const next = change(formRef.current);
    show(next);
    const candidate = candidateRecord(next, saved.current);
    setEnvironmentLine(candidate.invalidEnvironmentLine ?? 0);
    autosave.change(candidate.record);
  };
  const set = <K extends keyof SettingsDTO>(field: K, value: SettingsDTO[K]) =>
    edit((f) => ({ ...f, record: { ...f.record, [field]: value } }));

  return { form, set, edit, environmentLine };
}

function CheckForUpdatesButton({ channel }: { channel: string }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const check = async () => {
    setBusy(true);
    try {
      const failure = await useAppStore.getState().checkForUpdate(channel, true);
      if (failure) toastError(failure);
      else if (!useAppStore.getState().launcherUpdate) notify(t("launcher_is_up_to_date"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Button busy={busy} onClick={() => void check()}>
      {t("check_for_updates")}
    </Button>
  );
}

function SectionMenu() {
  const { t } = useTranslation();
  return (
    <nav className="settings-menu" aria-label={t("settings")}>
      {sections.map((s) => (
        <button
          key={s.id}
          type="button"
          className="settings-menu__item"
          onClick={() => document.getElementById(`settings-${s.id}`)?.scrollIntoView({ block: "start" })}
        >
          {t(s.label)}
        </button>
      ))}
    </nav>
  );
}

function SettingsSections({ initial }: { initial: SettingsDTO }) {
  const { t } = useTranslation();
  const { form, set, edit, environmentLine } = useSettingsForm(initial);
  const version = useAppStore((s) => s.launcherVersion);
  const showSupport = useSupportStore((s) => s.show);
  const r = form.record;
  return (
    <div className="settings-sections">
      <Section id="appearance" title={t("appearance")} description={t("appearance_description")}>
        <Row label={t("language")} htmlFor="settings-language">
          <select
            id="settings-language"
            className="input select"
            value={r.language}
            onChange={(e) => set("language", e.target.value)}
          >
            {!supportedLanguages.some((l) => l.code === r.language) && <option value={r.language}>{r.language}</option>}
            {supportedLanguages.map((l) => (
              <option key={l.code} value={l.code} lang={l.code}>
                {l.name}
              </option>
            ))}
          </select>
        </Row>
        <Row label={t("ui_scale")} description={t("ui_scale_description")} htmlFor="settings-ui-scale">
          <select
            id="settings-ui-scale"
            className="input select"
            value={String(scaleChoice(r.uiScale))}
            onChange={(e) => set("uiScale", Number(e.target.value))}
          >
            {uiScales.map((s) => (
              <option key={s.value} value={String(s.value)}>
                {s.label === "default" ? t("default") : s.label}
              </option>
            ))}
          </select>
        </Row>
      </Section>

      <Section id="behavior" title={t("behavior")} description={t("behavior_description")}>
        <SwitchRow
          id="settings-close-to-tray"
          label={t("close_to_tray")}
          description={t("close_to_tray_description")}
          checked={r.closeToTray}
          onCheckedChange={(v) => set("closeToTray", v)}
        />
        <SwitchRow
          id="settings-confirm-deletion"
          label={t("confirm_deletion")}
          description={t("confirm_before_removing_items")}
          checked={r.confirmDeletion}
          onCheckedChange={(v) => set("confirmDeletion", v)}
        />
      </Section>

      <Section id="downloads" title={t("downloads_and_game")}>
        <Row label={t("parallel_downloads")} description={t("parallel_downloads_description")}>
          <NumberStepper
            label={t("parallel_downloads")}
            value={r.downloadsParallel}
            min={parallelDownloadsLimits.min}
            max={parallelDownloadsLimits.max}
            onChange={(v) => set("downloadsParallel", v)}
          />
        </Row>
        <Row
          label={t("global_launch_arguments")}
          description={t("global_launch_arguments_description")}
          htmlFor="settings-launch-arguments"
        >
          <input
            id="settings-launch-arguments"
            className="input input--mono"
            placeholder="--debug"
            value={form.argumentsText}
            onChange={(e) => {
              const argumentsText = e.target.value;
              edit((f) => ({ ...f, argumentsText }));
            }}
          />
        </Row>
        <Row
          label={t("global_environment_variables")}
          description={t("global_environment_variables_description")}
          htmlFor="settings-environment"
        >
          <textarea
            id="settings-environment"
            className="input input--mono textarea"
            placeholder="KEY=VALUE"
            aria-invalid={environmentLine > 0 || undefined}
            aria-describedby={environmentLine > 0 ? "settings-environment-error" : undefined}
            value={form.environmentText}
            onChange={(e) => {
              const environmentText = e.target.value;
              edit((f) => ({ ...f, environmentText }));
            }}
          />
          {environmentLine > 0 && (
            <span className="field__error" id="settings-environment-error" role="alert">
              {t("environment_variables_invalid_line", { line: environmentLine })}
            </span>
          )}
        </Row>
      </Section>

      <Section id="backups" title={t("backups")} description={t("backups_settings_description")}>
        <SwitchRow
          id="settings-safety-snapshots"
          label={t("automatic_safety_backups")}
          description={t("automatic_safety_backups_description")}
          checked={r.automaticSafetySnapshots}
          onCheckedChange={(v) => set("automaticSafetySnapshots", v)}
        />
        <Row label={t("automatic_snapshots_to_keep")}>
          <NumberStepper
            label={t("automatic_snapshots_to_keep")}
            value={r.automaticSnapshotRetention}
            min={snapshotRetentionLimits.min}
            max={snapshotRetentionLimits.max}
            onChange={(v) => set("automaticSnapshotRetention", v)}
          />
        </Row>
      </Section>

      <Section id="updates" title={t("launcher_updates")} description={t("launcher_updates_description")}>
        <SwitchRow
          id="settings-check-updates"
          label={t("automatically_check_for_updates")}
          description={t("automatic_updates_consent_notice")}
          checked={r.checkForUpdates}
          onCheckedChange={(v) => set("checkForUpdates", v)}
        />
        <Row label={t("update_channel")} htmlFor="settings-update-channel">
          <select
            id="settings-update-channel"
            className="input select"
            value={r.updateChannel || "stable"}
            onChange={(e) => set("updateChannel", e.target.value)}
          >
            {updateChannels.map((c) => (
              <option key={c} value={c}>
                {t(c)}
              </option>
            ))}
          </select>
        </Row>
        <Row label={t("current_launcher_version")}>
          <span data-testid="launcher-version">{version || "—"}</span>
        </Row>
        <div className="settings-section__actions">
          <CheckForUpdatesButton channel={r.updateChannel || "stable"} />
        </div>
      </Section>

      <OptimumSection path={r.optimumPath} onPath={(path) => set("optimumPath", path)} />

      <DataFolderSection>
        <UnusedDownloadsButton />
      </DataFolderSection>

      <Section id="privacy" title={t("privacy")} description={t("privacy_description")}>
        <SwitchRow
          id="settings-rich-presence"
          label={t("discord_rich_presence")}
          description={t("discord_rich_presence_description")}
          checked={r.richPresenceEnabled}
          onCheckedChange={(v) => set("richPresenceEnabled", v)}
        />
      </Section>

      <Section id="support" title={t("support")} description={t("support_description")}>
        <div className="settings-section__actions">
          <Button onClick={showSupport}>{t("report_a_problem")}</Button>
        </div>
      </Section>
      <p className="note settings-notice">{t("not_affiliated_notice")}</p>
    </div>
  );
}

export function SettingsPage() {
  const { t } = useTranslation();
  const settings = useQuery(settingsQuery);
  return (
    <>
      <PageHeader title={t("settings")} />
      {settings.data ? (
        <div className="settings-layout">
          <SectionMenu />
          <SettingsSections initial={settings.data as SettingsDTO} />
        </div>
      ) : settings.isError ? (
        <p className="note" role="alert">
          {errorText(settings.error)}
        </p>
      ) : null}
      <ConfirmHost />
    </>
  );
}
