import { Check, Download, Package, RefreshCw, Settings2, Trash2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Link } from "react-router";

import type { DownloadedModDTO, ModSummaryDTO } from "../../api/types";
import { formatCompactNumber, formatRelativeTime } from "../../i18n/format";
import { Button } from "../../ui/Button";
import { StatusBadge } from "../../ui/StatusBadge";
import type { Compatibility } from "./browse";
import { FavoriteButton } from "./hooks";

// What a card shows, from a catalog entry or a downloaded release.
export interface CardMod {
  id: string;
  name: string;
  authorName: string;
  summary: string;
  imageUrl?: string;
  side: string;
  downloads?: number;
  updatedAt?: string;
  gameVersions: string[];
  isDownloaded: boolean;
  isInstalled: boolean;
  updateAvailable: boolean;
  downloaded?: DownloadedModDTO;
}

export function summaryCard(mod: ModSummaryDTO, downloaded?: DownloadedModDTO): CardMod {
  return { ...mod, isDownloaded: mod.isDownloaded || Boolean(downloaded), downloaded };
}

export function downloadedCard(mod: DownloadedModDTO): CardMod {
  return {
    id: mod.modId,
    name: mod.name,
    authorName: mod.authorName,
    summary: mod.downloadedVersion,
    imageUrl: mod.imageUrl,
    side: mod.side,
    gameVersions: mod.gameVersions,
    isDownloaded: true,
    isInstalled: mod.installedInstances.length > 0,
    updateAvailable: mod.updateAvailable,
    downloaded: mod,
  };
}

// Only https pictures load: the page's policy refuses the rest.
export function remoteImage(url: string | undefined): string | undefined {
  return url && /^https:\/\//i.test(url) ? url : undefined;
}

const sideKeys: Record<string, string> = {
  client: "client",
  server: "server",
  both: "client_and_server",
  unknown: "unknown_side",
};

export function sideLabel(side: string, t: (key: string) => string) {
  return sideKeys[side] ? t(sideKeys[side]) : side;
}

export function ModCard({
  mod,
  layout,
  compatibility,
  favorite,
  selected,
  onFavorite,
  onInstall,
  onManage,
  onUpdate,
  onRemove,
  onSelect,
  linkSearch,
}: {
  mod: CardMod;
  layout: "grid" | "list";
  compatibility?: Compatibility;
  favorite: boolean;
  selected: boolean;
  onFavorite: () => void;
  onInstall: () => void;
  onManage?: () => void;
  onUpdate?: () => void;
  onRemove?: () => void;
  onSelect: (selected: boolean) => void;
  linkSearch: string;
}) {
  const { t, i18n } = useTranslation();
  const image = remoteImage(mod.imageUrl);
  const status = mod.isInstalled ? "installed" : mod.isDownloaded ? "downloaded" : "";
  return (
    <article className={`mod-card mod-card--${layout}${selected ? " mod-card--selected" : ""}`} data-testid="mod-card">
      <div className="mod-card__cover">
        {image ? <img src={image} alt="" loading="lazy" /> : <Package size={28} aria-hidden />}
      </div>
      <div className="mod-card__body">
        <h2 className="mod-card__name">
          <Link to={{ pathname: `/mods/${encodeURIComponent(mod.id)}`, search: linkSearch }}>{mod.name}</Link>
        </h2>
        <p className="mod-card__author">{t("by_author", { author: mod.authorName })}</p>
        {mod.summary && <p className="mod-card__summary">{mod.summary}</p>}
        <p className="mod-card__meta">
          {mod.downloads !== undefined && (
            <span>
              {t("downloads_count", { count: mod.downloads, formatted: formatCompactNumber(mod.downloads, i18n.language) })}
            </span>
          )}
          {mod.updatedAt && <span>{t("updated_relative", { time: formatRelativeTime(mod.updatedAt, i18n.language) })}</span>}
          <span>{sideLabel(mod.side, t)}</span>
          {compatibility && <StatusBadge status={compatibility === "unknown" ? "unknown_compatibility" : compatibility} />}
          {status && <StatusBadge status={status} />}
          {selected && <StatusBadge status="selected" />}
        </p>
      </div>
      <div className="mod-card__actions">
        <FavoriteButton favorite={favorite} onToggle={onFavorite} />
        <Button size="sm" variant="primary" icon={<Download size={14} aria-hidden />} onClick={onInstall}>
          {mod.isDownloaded ? t("install") : t("download")}
        </Button>
        {onManage && (
          <Button size="sm" icon={<Settings2 size={14} aria-hidden />} onClick={onManage}>
            {t("manage")}
          </Button>
        )}
        {onUpdate && (
          <Button size="sm" icon={<RefreshCw size={14} aria-hidden />} onClick={onUpdate}>
            {t("update")}
          </Button>
        )}
        {onRemove && (
          <button type="button" className="icon-button" aria-label={t("remove")} onClick={onRemove}>
            <Trash2 size={16} aria-hidden />
          </button>
        )}
        <label className="mod-card__select">
          <input type="checkbox" checked={selected} onChange={(e) => onSelect(e.target.checked)} aria-label={t("select_mod")} />
          {selected && <Check size={12} aria-hidden />}
        </label>
      </div>
    </article>
  );
}
