import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";

import { shellQueries } from "../api/queries";
import { useAppStore } from "../stores/app";
import { useSupportStore } from "../stores/support";
import { Button } from "../ui/Button";

export function FatalBanner() {
  const { t } = useTranslation();
  const fatalError = useAppStore((s) => s.fatalError);
  const setFatalError = useAppStore((s) => s.setFatalError);
  const showSupport = useSupportStore((s) => s.show);
  const client = useQueryClient();
  if (!fatalError) return null;
  const retry = () => {
    setFatalError("");
    for (const query of shellQueries) void client.refetchQueries({ queryKey: query.queryKey });
  };
  return (
    <div className="fatal-banner" role="alert">
      <div>
        <strong>{t("could_not_connect_to_core")}</strong>
        <p>{fatalError}</p>
      </div>
      <div className="fatal-banner__actions">
        <Button variant="primary" size="sm" onClick={retry}>
          {t("retry")}
        </Button>
        <Button size="sm" onClick={showSupport}>
          {t("report_a_problem")}
        </Button>
      </div>
    </div>
  );
}
