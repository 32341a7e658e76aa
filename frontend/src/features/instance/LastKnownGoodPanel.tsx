import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { useTranslation } from "react-i18next";

import { lastKnownGoodQuery } from "../../api/queries";
import { formatDateTime } from "../../i18n/format";
import { Button } from "../../ui/Button";
import { DialogFrame } from "../../ui/DialogFrame";
import { ChangeList } from "./ChangeList";

// Hidden while loading, when nothing is recorded, and when it cannot be
// read.
export function LastKnownGoodPanel({ instanceId }: { instanceId: string }) {
  const { t, i18n } = useTranslation();
  const status = useQuery(lastKnownGoodQuery(instanceId)).data;
  const [showChanges, setShowChanges] = useState(false);
  if (!status || !status.recordedAt) return null;
  const when = formatDateTime(status.recordedAt, t, i18n.language);
  return (
    <section className="panel" data-testid="last-known-good">
      <h3 className="panel__title">{t("last_known_good")}</h3>
      <p className="panel__meta">
        {[when, t("snapshot_game_version", { version: status.gameVersion }), t("mods_count", { count: status.modCount })].join(" · ")}
      </p>
      {status.matchesCurrent ? (
        <p>{t("last_known_good_matches")}</p>
      ) : (
        <p>
          {t("last_known_good_changes_count", { count: status.changeCount })}{" "}
          <Button size="sm" variant="ghost" onClick={() => setShowChanges(true)}>
            {t("view_changes")}
          </Button>
        </p>
      )}
      {showChanges && (
        <DialogFrame
          title={t("changes_since_title", { date: when })}
          description={t("last_successful_launch")}
          onClose={() => setShowChanges(false)}
        >
          <ChangeList changes={status.changes} />
        </DialogFrame>
      )}
    </section>
  );
}
