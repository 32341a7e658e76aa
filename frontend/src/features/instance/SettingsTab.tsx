import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ImagePlus, Trash2 } from "lucide-react";
import { useEffect, useEffectEvent, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";

import { backendCall, errorText } from "../../api/backend";
import { accountsQuery, gameVersionsQuery, optimumQuery, queryKeys } from "../../api/queries";
import type { InstanceDTO } from "../../api/types";
import { toastError, useToastStore } from "../../stores/toast";
import { useBusyAction } from "../../ui/busyAction";
import { Button } from "../../ui/Button";
import { Field } from "../../ui/DialogFrame";
import { useInstanceActions, useLibraryStore } from "../library";
import { formChanged, formFromRecord, saveRequest, type InstanceForm } from "./form";

function OptimumStatus({ versionId }: { versionId: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const close = useLibraryStore((s) => s.close);
  const status = useQuery(optimumQuery);
  if (status.isPending) return null;
  if (status.isError || !status.data.ready) {
    return (
      <div className="note note--warning">
        <strong>{t("optimum_missing")}</strong>
        <p>{status.isError ? errorText(status.error) : t("optimum_not_configured_description")}</p>
        <Button
          size="sm"
          onClick={() => {
            close();
            void navigate("/settings");
          }}
        >
          {t("configure_optimum")}
        </Button>
      </div>
    );
  }
  const optimumVersion = status.data.gameVersion;
  return (
    <>
      <div className="note">
        <strong>{t("optimum_ready")}</strong>
        {optimumVersion && (
          <p>
            {t("optimum_vintage_story_version")}: {optimumVersion}
          </p>
        )}
      </div>
      {optimumVersion && versionId && optimumVersion !== versionId && (
        <div className="note note--warning" data-testid="optimum-mismatch">
          <strong>{t("optimum_version_mismatch")}</strong>
          <p>
            {t("optimum_version_mismatch_description")} ({optimumVersion} / {versionId})
          </p>
        </div>
      )}
    </>
  );
}

export function SettingsTab({ instance }: { instance: InstanceDTO }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const versions = useQuery(gameVersionsQuery).data ?? [];
  const accounts = useQuery(accountsQuery).data ?? [];
  const actions = useInstanceActions();
  const [form, setForm] = useState<InstanceForm>(() => formFromRecord(instance));
  const [environmentError, setEnvironmentError] = useState("");
  const { busy: saving, run } = useBusyAction(toastError);
  const changed = formChanged(form, instance);

  // A record that changes under an untouched form (polling, a save) is
  // shown as it is now; edits in progress stay.
  const stored = formFromRecord(instance);
  const storedKey = JSON.stringify(stored);
  const previous = useRef(stored);
  const adoptStored = useEffectEvent(() => {
    const before = previous.current;
    previous.current = stored;
    setForm((f) => (JSON.stringify(f) === JSON.stringify(before) ? stored : f));
  });
  // Keyed by the stored form's text: its objects are new on every render.
  useEffect(() => adoptStored(), [storedKey]);

  const set = <K extends keyof InstanceForm>(field: K, value: InstanceForm[K]) =>
    setForm((f) => ({ ...f, [field]: value }));

  const chooseCover = async () => {
    try {
      const path = await backendCall("InstanceController", "SelectInstanceCover");
      if (path) set("coverSourcePath", path);
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const save = async () => {
    const prepared = saveRequest(form, instance);
    if (!prepared.ok) {
      setEnvironmentError(t("environment_variables_invalid_line", { line: prepared.invalidEnvironmentLine }));
      return;
    }
    setEnvironmentError("");
    await run(async () => {
      const saved = await backendCall("InstanceController", "UpdateInstance", prepared.request);
      // The answer carries no counts or playtime: keep the listed ones.
      const merged: InstanceDTO = {
        ...saved,
        enabledModCount: instance.enabledModCount,
        totalModCount: instance.totalModCount,
        playtimeSeconds: instance.playtimeSeconds,
      };
      client.setQueryData<InstanceDTO[]>(queryKeys.instances, (list) =>
        list?.map((i) => (i.id === merged.id ? merged : i)),
      );
      setForm(formFromRecord(merged));
      void client.invalidateQueries({ queryKey: queryKeys.instances });
      useToastStore.getState().notify(t("instance_settings_saved"));
    });
  };

  const versionKnown = versions.some((v) => v.id === form.gameVersionId);
  const coverLabel =
    form.coverSourcePath === undefined ? "" : form.coverSourcePath === "" ? t("remove") : form.coverSourcePath;

  return (
    <form
      className="form settings-tab"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <Field label={t("name")}>
        <input className="input" value={form.name} onChange={(e) => set("name", e.target.value)} />
      </Field>
      <Field label={t("description")}>
        <textarea className="input textarea" value={form.description} onChange={(e) => set("description", e.target.value)} />
      </Field>
      <div className="form__row">
        <Field label={t("game_version")}>
          <select className="input select" value={form.gameVersionId} onChange={(e) => set("gameVersionId", e.target.value)}>
            {!versionKnown && <option value={form.gameVersionId}>{form.gameVersionId || t("unknown")}</option>}
            {versions.map((v) => (
              <option key={v.id} value={v.id}>
                {v.name}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t("game_client")} hint={t("game_client_description")}>
          <select className="input select" value={form.gameClient} onChange={(e) => set("gameClient", e.target.value)}>
            <option value="vanilla">{t("vanilla")}</option>
            <option value="optimum">Optimum</option>
          </select>
        </Field>
      </div>
      {form.gameClient === "optimum" && <OptimumStatus versionId={form.gameVersionId} />}
      <Field label={t("launch_account")}>
        <select className="input select" value={form.defaultAccountId} onChange={(e) => set("defaultAccountId", e.target.value)}>
          <option value="">{t("global_default")}</option>
          {accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {a.displayName || a.username}
            </option>
          ))}
        </select>
      </Field>
      <div className="field">
        <span className="field__label">{t("instance_cover")}</span>
        <div className="cover-field">
          <Button size="sm" icon={<ImagePlus size={14} aria-hidden />} onClick={() => void chooseCover()}>
            {t("browse")}
          </Button>
          <Button
            size="sm"
            variant="ghost"
            icon={<Trash2 size={14} aria-hidden />}
            disabled={!instance.coverUrl && form.coverSourcePath === undefined}
            onClick={() => set("coverSourcePath", "")}
          >
            {t("remove")}
          </Button>
          {coverLabel && (
            <span className="cover-field__chosen" data-testid="chosen-cover">
              {coverLabel}
            </span>
          )}
        </div>
      </div>
      <fieldset className="form__group">
        <legend>{t("advanced_launch_configuration")}</legend>
        <Field label={t("launch_arguments")} hint={t("launch_arguments_hint")}>
          <input
            className="input input--mono"
            value={form.launchArguments}
            placeholder={t("optional_vintage_story_launch_arguments")}
            onChange={(e) => set("launchArguments", e.target.value)}
          />
        </Field>
        <Field label={t("environment_variables")} hint={t("environment_variables_hint")} error={environmentError}>
          <textarea
            className="input textarea input--mono"
            value={form.environmentVariables}
            aria-invalid={environmentError ? true : undefined}
            onChange={(e) => {
              set("environmentVariables", e.target.value);
              setEnvironmentError("");
            }}
          />
        </Field>
      </fieldset>
      <div className="form__footer">
        <span className="form__state" data-testid="form-state">
          {changed ? t("unsaved_changes") : t("all_changes_saved")}
        </span>
        <Button
          onClick={() => {
            setForm(formFromRecord(instance));
            setEnvironmentError("");
          }}
          disabled={saving}
        >
          {t("reset")}
        </Button>
        <Button type="submit" variant="primary" busy={saving} disabled={!changed}>
          {t("save_changes")}
        </Button>
      </div>
      <section className="danger-zone">
        <h3 className="danger-zone__title">{t("danger_zone")}</h3>
        <p>{t("instance_permanent_removal_warning")}</p>
        <Button variant="danger" icon={<Trash2 size={16} aria-hidden />} onClick={() => void actions.remove(instance)}>
          {t("delete_instance")}
        </Button>
      </section>
    </form>
  );
}
