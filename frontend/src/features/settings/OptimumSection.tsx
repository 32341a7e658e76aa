// Where Optimum is: its status for the configured path, detection in the
// known places and a chosen installation. Of detection and choosing, only
// the newest request's answer is applied.
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef } from "react";
import { useTranslation } from "react-i18next";

import { backendCall, errorText } from "../../api/backend";
import { optimumQuery, queryKeys } from "../../api/queries";
import type { OptimumStatusDTO } from "../../api/types";
import { toastError } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { createLatest } from "./autosave";
import { Row, Section } from "./Section";

type Outcome = { ok: true; status: OptimumStatusDTO | null } | { ok: false; error: unknown };

export function OptimumSection({ path, onPath }: { path: string; onPath: (path: string) => void }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const status = useQuery(optimumQuery);
  const latest = useRef(createLatest()).current;

  const run = (request: () => Promise<OptimumStatusDTO | null>) =>
    void latest<Outcome>(
      () => request().then((s) => ({ ok: true, status: s }), (error: unknown) => ({ ok: false, error })),
      (outcome) => {
        if (!outcome.ok) return toastError(errorText(outcome.error));
        if (!outcome.status) return;
        client.setQueryData(queryKeys.optimum, outcome.status);
        if (outcome.status.path && outcome.status.path !== path) onPath(outcome.status.path);
      },
    );

  const detect = () => run(() => backendCall("SettingsController", "DetectOptimum"));
  const browse = () =>
    run(async () => {
      const chosen = await backendCall("SettingsController", "SelectOptimumInstallation");
      if (!chosen) return null;
      return backendCall("SettingsController", "InspectOptimum", chosen);
    });
  const guide = async () => {
    try {
      await backendCall("SettingsController", "OpenOptimumInstallationGuide");
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const current = status.data as OptimumStatusDTO | undefined;
  return (
    <Section id="optimum" title={t("optimum_installation")} description={t("optimum_settings_description")}>
      <div className="optimum-status" data-testid="optimum-status">
        <Row label={t("optimum_installation")}>
          <span data-testid="optimum-path" className="settings-path">
            {current?.path || t("optimum_not_detected")}
          </span>
        </Row>
        {current?.gameVersion && (
          <Row label={t("optimum_vintage_story_version")}>
            <span>{current.gameVersion}</span>
          </Row>
        )}
        {current && (
          <p className={current.ready ? "note" : "note note--warning"} data-testid="optimum-ready">
            {current.ready ? t("optimum_ready") : current.message || t("optimum_missing")}
          </p>
        )}
        {status.isError && (
          <p className="note note--warning" role="alert">
            {errorText(status.error)}
          </p>
        )}
      </div>
      <div className="settings-section__actions">
        <Button onClick={detect}>{t("detect")}</Button>
        <Button onClick={browse}>{t("browse")}</Button>
        <Button variant="ghost" onClick={() => void guide()}>
          {t("optimum_installation_guide")}
        </Button>
      </div>
    </Section>
  );
}
