import { ArrowRight } from "lucide-react";
import { useTranslation } from "react-i18next";

import { changeRows, type ConfigurationChanges } from "./changes";

const labels = {
  gameVersion: "vintage_story",
  updated: "changes_updated",
  added: "changes_added",
  removed: "changes_removed",
} as const;

export function ChangeList({ changes }: { changes?: ConfigurationChanges }) {
  const { t } = useTranslation();
  const rows = changeRows(changes);
  if (rows.length === 0) return null;
  return (
    <ul className="change-list" data-testid="change-list">
      {rows.map((row, index) => (
        <li key={index} className={`change-list__row change-list__row--${row.kind}`}>
          <span className="change-list__kind">{t(labels[row.kind])}</span>
          {row.name && <span className="change-list__name">{row.name}</span>}
          <span className="change-list__versions">
            {row.from && <span>{row.from}</span>}
            {row.from && row.to && <ArrowRight size={12} aria-label="→" />}
            {row.to && <span>{row.to}</span>}
          </span>
        </li>
      ))}
    </ul>
  );
}
