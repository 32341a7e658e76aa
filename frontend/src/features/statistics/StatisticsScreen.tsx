// Play history: the totals over every instance and the recent sessions.
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";

import { instancesQuery, statisticsQuery } from "../../api/queries";
import { formatDateTime, formatDuration, formatNumber } from "../../i18n/format";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";
import { PageHeader } from "../../ui/PageHeader";
import { instanceLabel, sessionRows, type InstanceLabel } from "./statistics";

function Total({ label, value, note }: { label: string; value: string; note?: string }) {
  return (
    <div className="panel stat" data-testid="statistic">
      <p className="panel__meta">{label}</p>
      <p className="stat__value">{value}</p>
      {note && <p className="panel__meta">{note}</p>}
    </div>
  );
}

export function StatisticsScreen() {
  const { t, i18n } = useTranslation();
  const result = useQuery(statisticsQuery);
  const instances = useQuery(instancesQuery).data;
  const stats = result.data;
  const labelText = (label: InstanceLabel) =>
    label.kind === "name" ? label.text : label.kind === "removed" ? t("removed_instance") : label.id;

  let body;
  if (result.isPending) {
    body = <p className="panel__meta">{t("collecting_playtime")}</p>;
  } else if (!stats) {
    body = <LoadFailed title={t("could_not_load_statistics")} query={result} />;
  } else if (stats.launchCount === 0 && stats.recentSessions.length === 0) {
    body = <EmptyState title={t("no_session_history")} description={t("first_session_description")} />;
  } else {
    const mostPlayed = stats.mostPlayedInstanceId ? labelText(instanceLabel(stats.mostPlayedInstanceId, instances)) : "—";
    body = (
      <>
        <div className="stats-grid">
          <Total label={t("total_playtime")} value={formatDuration(stats.totalPlaytimeSeconds, t)} note={t("across_all_instances")} />
          <Total label={t("launches")} value={formatNumber(stats.launchCount, i18n.language)} note={t("game_sessions")} />
          <Total label={t("average_session")} value={formatDuration(stats.averageSessionSeconds, t)} note={t("per_launch")} />
          <Total label={t("most_played_instance")} value={mostPlayed} />
        </div>
        <section className="panel" aria-labelledby="recent-sessions-title">
          <h2 className="panel__title" id="recent-sessions-title">
            {t("recent_sessions")}
          </h2>
          <ul className="plain-list operation-list">
            {sessionRows(stats.recentSessions, instances).map(({ session, instance }) => (
              <li key={session.id} className="operation-row" data-testid="session-row">
                <span className="operation-row__title">{labelText(instance)}</span>
                <time className="panel__meta" dateTime={session.startedAt}>
                  {formatDateTime(session.startedAt, t, i18n.language)}
                </time>
                <span>{formatDuration(session.durationSeconds, t)}</span>
                {session.crashed && <span className="badge badge--failed">{t("crashed")}</span>}
              </li>
            ))}
          </ul>
        </section>
      </>
    );
  }

  return (
    <>
      <PageHeader eyebrow={t("journey_history")} title={t("statistics")} description={t("statistics_description")} />
      <div className="screen-stack">{body}</div>
    </>
  );
}
