import { useQuery, useQueryClient } from "@tanstack/react-query";
import { ArrowLeft, ChevronLeft, ChevronRight, Download, ExternalLink, Package } from "lucide-react";
import { lazy, Suspense, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useNavigate, useParams, useSearchParams } from "react-router";

import { errorCode } from "../../api/backend";
import {
  downloadedModsQuery,
  gameVersionsQuery,
  instancesQuery,
  modDetailsQuery,
  queryKeys,
} from "../../api/queries";
import type { ModDetailsDTO, ModScreenshotDTO } from "../../api/types";
import { formatCompactNumber, formatDate, formatRelativeTime } from "../../i18n/format";
import { useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { ConfirmHost } from "../../ui/confirm";
import { EmptyState } from "../../ui/EmptyState";
import { LoadFailed } from "../../ui/LoadFailed";
import { compatibilityKeys, releaseCompatibility } from "./browse";
import { FavoriteButton, useFavoriteMods, useOpenExternalLink } from "./hooks";
import { remoteImage, sideLabel } from "./ModCard";
import { instanceVersion, ModInstallDialog } from "./ModInstallDialog";

// The Markdown renderer weighs a third of the page's script: it loads
// with the first description shown.
const Markdown = lazy(() => import("../../ui/Markdown").then((m) => ({ default: m.Markdown })));

const webAddress = (url: string | undefined) => (url && /^https?:\/\//i.test(url) ? url : undefined);

// The screenshot after `index` going `step`, round the ends.
export function wrapIndex(index: number, step: number, count: number): number {
  return count === 0 ? 0 : (((index + step) % count) + count) % count;
}

function Screenshots({ shots, name }: { shots: ModScreenshotDTO[]; name: string }) {
  const { t } = useTranslation();
  const [index, setIndex] = useState(0);
  const visible = shots.filter((s) => remoteImage(s.url));
  if (visible.length === 0) return null;
  const shot = visible[Math.min(index, visible.length - 1)];
  const go = (step: number) => setIndex((i) => wrapIndex(i, step, visible.length));
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "ArrowLeft") go(-1);
    else if (event.key === "ArrowRight") go(1);
    else return;
    event.preventDefault();
  };
  return (
    <section className="panel screenshot-viewer" aria-label={t("screenshot_viewer")} tabIndex={0} onKeyDown={onKeyDown} data-testid="screenshots">
      <h2 className="panel__title">{t("screenshots")}</h2>
      <figure>
        <img src={shot.url} alt={shot.caption || t("screenshot_alt", { name })} />
        {shot.caption && <figcaption>{shot.caption}</figcaption>}
      </figure>
      {visible.length > 1 && (
        <div className="screenshot-viewer__nav">
          <button type="button" className="icon-button" aria-label={t("previous_screenshot")} onClick={() => go(-1)}>
            <ChevronLeft size={18} aria-hidden />
          </button>
          <span>
            {visible.indexOf(shot) + 1} / {visible.length}
          </span>
          <button type="button" className="icon-button" aria-label={t("next_screenshot")} onClick={() => go(1)}>
            <ChevronRight size={18} aria-hidden />
          </button>
        </div>
      )}
    </section>
  );
}

function Details({ mod, preferredInstanceId }: { mod: ModDetailsDTO; preferredInstanceId: string }) {
  const { t, i18n } = useTranslation();
  const client = useQueryClient();
  const openExternal = useOpenExternalLink();
  const instances = useQuery(instancesQuery).data ?? [];
  const gameVersions = useQuery(gameVersionsQuery).data ?? [];
  const downloaded = useQuery(downloadedModsQuery).data ?? [];
  const favorites = useFavoriteMods();
  const [install, setInstall] = useState<{ versionId?: string } | null>(null);
  const preferred = instances.find((i) => i.id === preferredInstanceId);
  const version = preferred && instanceVersion(preferred, gameVersions);
  const installedIn = [
    ...new Map(
      downloaded
        .filter((d) => d.modId === mod.id)
        .flatMap((d) => d.installedInstances)
        .map((i) => [i.instanceId, i]),
    ).values(),
  ];
  const favorite = favorites.ids.includes(mod.id);
  const image = remoteImage(mod.imageUrl);
  const website = webAddress(mod.websiteUrl);
  const source = webAddress(mod.sourceUrl);

  return (
    <>
      <header className="mod-details__header">
        <div className="mod-details__cover">{image ? <img src={image} alt="" /> : <Package size={40} aria-hidden />}</div>
        <div className="mod-details__heading">
          <h1 className="page-header__title">{mod.name}</h1>
          <p className="page-header__description">{t("by_author", { author: mod.authorName })}</p>
          {mod.summary && <p>{mod.summary}</p>}
        </div>
        <div className="page-header__actions">
          <FavoriteButton favorite={favorite} size={18} onToggle={() => void favorites.toggle(mod.id, !favorite)} />
          {website && (
            <Button icon={<ExternalLink size={16} aria-hidden />} onClick={() => openExternal(website)}>
              {t("website_external")}
            </Button>
          )}
          {source && (
            <Button icon={<ExternalLink size={16} aria-hidden />} onClick={() => openExternal(source)}>
              {t("source_code_external")}
            </Button>
          )}
          <Button variant="primary" icon={<Download size={16} aria-hidden />} onClick={() => setInstall({})}>
            {mod.isDownloaded ? t("install") : t("download")}
          </Button>
        </div>
      </header>
      <div className="mod-details__layout">
        <div className="mod-details__main">
          <section className="panel" aria-label={t("description")}>
            <Suspense fallback={<p className="note">{t("loading_mods")}</p>}>
              <Markdown onOpenLink={openExternal}>{mod.description}</Markdown>
            </Suspense>
          </section>
          <Screenshots shots={mod.screenshots} name={mod.name} />
        </div>
        <div className="mod-details__side">
          <section className="panel">
            <h2 className="panel__title">{t("information")}</h2>
            <dl className="facts">
              <dt>{t("downloads")}</dt>
              <dd>{formatCompactNumber(mod.downloads, i18n.language)}</dd>
              <dt>{t("side")}</dt>
              <dd>{sideLabel(mod.side, t)}</dd>
              {mod.updatedAt && (
                <>
                  <dt>{t("last_updated")}</dt>
                  <dd>{formatRelativeTime(mod.updatedAt, i18n.language)}</dd>
                </>
              )}
              {mod.license && (
                <>
                  <dt>{t("license")}</dt>
                  <dd>{mod.license}</dd>
                </>
              )}
            </dl>
          </section>
          {installedIn.length > 0 && (
            <section className="panel">
              <h2 className="panel__title">{t("installed_in")}</h2>
              <ul className="plain-list">
                {installedIn.map((i) => (
                  <li key={i.instanceId}>
                    {i.instanceName} · {i.version}
                  </li>
                ))}
              </ul>
            </section>
          )}
          <section className="panel">
            <h2 className="panel__title">{t("versions")}</h2>
            {mod.versions.length === 0 && <p className="note">{t("no_downloadable_mod_version")}</p>}
            <ul className="plain-list mod-versions" data-testid="mod-versions">
              {mod.versions.map((release) => (
                <li key={release.id} className="mod-versions__row">
                  <span className="mod-versions__name">{release.version}</span>
                  <span className="mod-row__meta">
                    {release.gameVersions.join(", ")}
                    {release.publishedAt && ` · ${formatDate(release.publishedAt, i18n.language)}`}
                  </span>
                  {version && (
                    <span className="compat">{t(compatibilityKeys[releaseCompatibility(release.gameVersions, version)])}</span>
                  )}
                  <Button size="sm" onClick={() => setInstall({ versionId: release.id })}>
                    {t("install")}
                  </Button>
                </li>
              ))}
            </ul>
          </section>
        </div>
      </div>
      {install && (
        <ModInstallDialog
          mod={mod}
          versionId={install.versionId}
          preferredInstanceId={preferred?.id}
          onClose={() => setInstall(null)}
          onCompleted={() => {
            void client.invalidateQueries({ queryKey: queryKeys.downloadedMods });
            useToastStore.getState().notify(t("mod_task_completed"));
          }}
        />
      )}
    </>
  );
}

export function ModDetailsPage() {
  const { t } = useTranslation();
  const { modId = "" } = useParams();
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const location = useLocation();
  const details = useQuery(modDetailsQuery(modId));
  const back = () => {
    if (location.key !== "default") void navigate(-1);
    else void navigate("/mods");
  };

  let body;
  if (details.isPending) body = <p className="note">{t("loading_mods")}</p>;
  else if (details.isError && errorCode(details.error) === "MOD_NOT_FOUND")
    body = <EmptyState icon={<Package size={28} />} title={t("mod_not_found")} />;
  else if (details.isError) body = <LoadFailed title={t("could_not_load_mod")} query={details} />;
  else body = <Details mod={details.data} preferredInstanceId={params.get("instanceId") ?? ""} />;

  return (
    <div className="mod-details" data-testid="mod-details">
      <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} aria-hidden />} onClick={back}>
        {t("back_to_mods")}
      </Button>
      {body}
      <ConfirmHost />
    </div>
  );
}
