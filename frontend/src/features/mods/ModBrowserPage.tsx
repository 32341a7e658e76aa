import { useInfiniteQuery, useQuery, useQueryClient } from "@tanstack/react-query";
import { FilePlus2, Grid2x2, List, Package, Star, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useSearchParams } from "react-router";

import { backendCall, errorText } from "../../api/backend";
import {
  downloadedModsQuery,
  favoriteModsQuery,
  gameVersionsQuery,
  instancesQuery,
  modDetailsQuery,
  modSearchQuery,
  modTagsQuery,
  queryKeys,
} from "../../api/queries";
import type { DownloadedModDTO, InstanceDTO } from "../../api/types";
import { frontendLogger } from "../../log";
import { toastError, useToastStore } from "../../stores/toast";
import { Button } from "../../ui/Button";
import { ConfirmHost, useConfirmed } from "../../ui/confirm";
import { EmptyState } from "../../ui/EmptyState";
import { PageHeader } from "../../ui/PageHeader";
import { SearchField } from "../../ui/SearchField";
import { Tabs } from "../../ui/Tabs";
import { CreateInstanceDialog } from "../library";
import { BatchAddModsDialog, type BatchItem } from "./BatchAddModsDialog";
import {
  browserParams,
  browserState,
  defaultRelease,
  filterDownloaded,
  modViews,
  releaseCompatibility,
  searchQuery,
  updatedAfterFor,
  updatedChoices,
  versionSeries,
  type BrowserState,
  type ModView,
} from "./browse";
import { UnusedDownloadsButton, useFavoriteMods, useModLayout } from "./hooks";
import { downloadedCard, ModCard, sideLabel, summaryCard, type CardMod } from "./ModCard";
import { instanceVersion, ModInstallDialog } from "./ModInstallDialog";
import { ManageDownloadedModDialog } from "./ManageDownloadedModDialog";

const searchDelayMs = 400;

const viewLabels: Record<ModView, string> = { all: "all_mods", downloaded: "downloaded", favorites: "favorites" };

const sortLabels = [
  ["relevance", "relevance"],
  ["updated", "recently_updated"],
  ["newest", "newest"],
  ["downloads", "most_downloaded"],
  ["name_asc", "name_ascending"],
  ["name_desc", "name_descending"],
] as const;

type Dialog =
  | { kind: "install"; mod: { id: string; name: string }; versionId?: string; instanceId?: string }
  | { kind: "manage"; mod: DownloadedModDTO }
  | { kind: "batch"; items: BatchItem[] }
  | { kind: "create"; items: BatchItem[] };

// The address's state, and changes of it as new history entries (or, for
// typing, in place of the current one).
function useBrowserState() {
  const [params, setParams] = useSearchParams();
  const state = useMemo(() => browserState(params), [params]);
  const update = (change: Partial<BrowserState>, replace = false) =>
    setParams(browserParams({ ...state, ...change }), { replace });
  return { state, update };
}

// The search text follows the field 400 ms after the last key.
function useDebouncedText(value: string, commit: (text: string) => void) {
  const [draft, setDraft] = useState(value);
  const committed = useRef(value);
  useEffect(() => {
    committed.current = value;
    setDraft(value);
  }, [value]);
  useEffect(() => {
    if (draft === committed.current) return;
    const timer = setTimeout(() => commit(draft), searchDelayMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [draft]);
  return [draft, setDraft] as const;
}

// The instance the address names, when it is one of the instances; an
// unknown one is noted once and ignored.
function useBrowsedInstance(instanceId: string, instances: readonly InstanceDTO[] | undefined) {
  const warned = useRef("");
  const instance = instanceId ? instances?.find((i) => i.id === instanceId) : undefined;
  useEffect(() => {
    if (!instanceId || !instances || instance || warned.current === instanceId) return;
    warned.current = instanceId;
    frontendLogger.warn("mod browser: unknown instance ignored", { instanceId: instanceId.slice(0, 200) });
  }, [instanceId, instances, instance]);
  return instance;
}

// Each downloaded mod is checked for a newer release once while the page
// lives; every answer is the new downloaded list.
function useDownloadedUpdateChecks(mods: readonly DownloadedModDTO[] | undefined, active: boolean) {
  const client = useQueryClient();
  const checked = useRef(new Set<string>());
  useEffect(() => {
    if (!active || !mods) return;
    for (const modId of new Set(mods.map((m) => m.modId))) {
      if (checked.current.has(modId)) continue;
      checked.current.add(modId);
      backendCall("ModCatalogController", "CheckModUpdates", modId)
        .then((list) => client.setQueryData(queryKeys.downloadedMods, list))
        .catch(() => {});
    }
  }, [mods, active, client]);
}

function TagPicker({ chosen, onChange }: { chosen: string[]; onChange: (tags: string[]) => void }) {
  const { t } = useTranslation();
  const tags = useQuery(modTagsQuery).data ?? [];
  const [search, setSearch] = useState("");
  const needle = search.trim().toLocaleLowerCase();
  const listed = tags.filter((tag) => !needle || tag.name.toLocaleLowerCase().includes(needle));
  return (
    <details className="tag-picker">
      <summary className="btn btn--secondary btn--sm">{t("tags_count", { count: chosen.length })}</summary>
      <div className="tag-picker__panel">
        <SearchField label={t("search_tags")} value={search} onChange={setSearch} />
        {listed.length === 0 && <p className="note">{t("no_tags_found")}</p>}
        <ul className="plain-list tag-picker__list">
          {listed.map((tag) => (
            <li key={tag.name}>
              <label className="field--inline">
                <input
                  type="checkbox"
                  checked={chosen.includes(tag.name)}
                  onChange={(e) =>
                    onChange(e.target.checked ? [...chosen, tag.name] : chosen.filter((c) => c !== tag.name))
                  }
                />
                {tag.name} ({tag.count})
              </label>
            </li>
          ))}
        </ul>
      </div>
    </details>
  );
}

// The "updated" choice a stored time stands for.
function updatedChoiceOf(updatedAfter: string): string {
  if (!updatedAfter) return "";
  const days = Math.round((Date.now() - Date.parse(updatedAfter)) / (24 * 60 * 60 * 1000));
  return updatedChoices.reduce((best, c) => (Math.abs(c.days - days) < Math.abs(best.days - days) ? c : best)).key;
}

interface FilterProps {
  state: BrowserState;
  update: (change: Partial<BrowserState>) => void;
  instances: readonly InstanceDTO[];
}

function Filters({
  state,
  update,
  instances,
}: FilterProps) {
  const { t } = useTranslation();
  const versions = useQuery(gameVersionsQuery).data ?? [];
  const series = [...new Set(versions.map((v) => versionSeries(v.name || v.id)).filter(Boolean))];
  if (state.gameVersion && !series.includes(state.gameVersion)) series.unshift(state.gameVersion);
  const instanceKey = state.view === "downloaded" ? "installedInInstanceId" : "instanceId";
  const instanceValue = state.view === "downloaded" ? state.installedInInstanceId : state.instanceId;
  return (
    <div className="mod-filters" role="group" aria-label={t("filters_and_sorting")}>
      <select className="input select select--sm" aria-label={t("game_version_filter")} value={state.gameVersion} onChange={(e) => update({ gameVersion: e.target.value })}>
        <option value="">{t("all_versions")}</option>
        {series.map((s) => (
          <option key={s} value={s}>
            {s}
          </option>
        ))}
      </select>
      <select className="input select select--sm" aria-label={t("side_filter")} value={state.side} onChange={(e) => update({ side: e.target.value })}>
        <option value="">{t("all_sides")}</option>
        <option value="client">{t("client")}</option>
        <option value="server">{t("server")}</option>
        <option value="both">{t("client_and_server")}</option>
      </select>
      <select
        className="input select select--sm"
        aria-label={t("updated")}
        value={updatedChoiceOf(state.updatedAfter)}
        onChange={(e) => {
          const choice = updatedChoices.find((c) => c.key === e.target.value);
          update({ updatedAfter: choice ? updatedAfterFor(choice.days, new Date()) : "" });
        }}
      >
        <option value="">{t("any_time")}</option>
        {updatedChoices.map((c) => (
          <option key={c.key} value={c.key}>
            {t(c.key)}
          </option>
        ))}
      </select>
      <TagPicker chosen={state.tags} onChange={(tags) => update({ tags })} />
      <select className="input select select--sm" aria-label={t("instance_filter_label")} value={instanceValue} onChange={(e) => update({ [instanceKey]: e.target.value })}>
        <option value="">{t("all_instances")}</option>
        {instances.map((i) => (
          <option key={i.id} value={i.id}>
            {i.name}
          </option>
        ))}
      </select>
      <select className="input select select--sm" aria-label={t("sort_by")} value={state.sort} onChange={(e) => update({ sort: e.target.value as BrowserState["sort"] })}>
        {sortLabels.map(([value, key]) => (
          <option key={value} value={value}>
            {t(key)}
          </option>
        ))}
      </select>
    </div>
  );
}

function Chips({
  state,
  update,
  instances,
}: FilterProps) {
  const { t } = useTranslation();
  const chips: { key: string; label: string; clear: Partial<BrowserState> }[] = [];
  if (state.gameVersion) chips.push({ key: "version", label: `${t("game_version_filter")}: ${state.gameVersion}`, clear: { gameVersion: "" } });
  if (state.side) chips.push({ key: "side", label: `${t("side_filter")}: ${sideLabel(state.side, t)}`, clear: { side: "" } });
  for (const tag of state.tags)
    chips.push({ key: `tag:${tag}`, label: `${t("tag_filter")}: ${tag}`, clear: { tags: state.tags.filter((x) => x !== tag) } });
  const filtered = instances.find((i) => i.id === state.installedInInstanceId);
  if (state.view === "downloaded" && filtered)
    chips.push({ key: "instance", label: `${t("instance_filter")}: ${filtered.name}`, clear: { installedInInstanceId: "" } });
  if (state.updatedAfter) chips.push({ key: "updated", label: t("recently_updated"), clear: { updatedAfter: "" } });
  if (chips.length === 0) return null;
  return (
    <div className="chips" data-testid="filter-chips">
      {chips.map((chip) => (
        <button key={chip.key} type="button" className="chip" onClick={() => update(chip.clear)}>
          {chip.label}
          <X size={12} aria-hidden />
        </button>
      ))}
      <Button size="sm" variant="ghost" onClick={() => update({ gameVersion: "", side: "", tags: [], installedInInstanceId: "", updatedAfter: "" })}>
        {t("clear_filters")}
      </Button>
    </div>
  );
}

export function ModBrowserPage() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const notify = useToastStore((s) => s.notify);
  const confirmed = useConfirmed();
  const { state, update } = useBrowserState();
  const [draft, setDraft] = useDebouncedText(state.q, (q) => update({ q }, true));
  const [layout, setLayout] = useModLayout();
  const instances = useQuery(instancesQuery);
  const gameVersions = useQuery(gameVersionsQuery).data ?? [];
  const instance = useBrowsedInstance(state.instanceId, instances.data);
  const browsedVersion = instance && instanceVersion(instance, gameVersions);
  const query = searchQuery(state, instance);
  const search = useInfiniteQuery({
    ...modSearchQuery(query),
    enabled: state.view === "all" && (!state.instanceId || instances.isFetched),
  });
  const downloaded = useQuery(downloadedModsQuery);
  useDownloadedUpdateChecks(downloaded.data, state.view === "downloaded");
  const favorites = useFavoriteMods();
  const favoriteMods = useQuery({ ...favoriteModsQuery, enabled: state.view === "favorites" });
  const [selected, setSelected] = useState<Map<string, CardMod>>(new Map());
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const linkSearch = instance ? `?instanceId=${encodeURIComponent(instance.id)}` : "";

  const downloadedCopy = (modId: string) => downloaded.data?.find((d) => d.modId === modId);

  const card = (mod: CardMod) => (
    <ModCard
      key={`${mod.id}:${mod.downloaded?.versionId ?? ""}`}
      mod={mod}
      layout={layout}
      linkSearch={linkSearch}
      compatibility={browsedVersion ? releaseCompatibility(mod.gameVersions, browsedVersion) : undefined}
      favorite={favorites.ids.includes(mod.id)}
      selected={selected.has(mod.id)}
      onFavorite={() => void favorites.toggle(mod.id, !favorites.ids.includes(mod.id))}
      onInstall={() => setDialog({ kind: "install", mod, versionId: mod.downloaded?.versionId, instanceId: instance?.id })}
      onManage={mod.downloaded ? () => setDialog({ kind: "manage", mod: mod.downloaded! }) : undefined}
      onUpdate={mod.downloaded?.updateAvailable ? () => setDialog({ kind: "install", mod, instanceId: instance?.id }) : undefined}
      onRemove={state.view === "downloaded" && mod.downloaded ? () => removeDownloaded(mod.downloaded!) : undefined}
      onSelect={(on) => {
        const next = new Map(selected);
        if (on) next.set(mod.id, mod);
        else next.delete(mod.id);
        setSelected(next);
      }}
    />
  );

  const removeDownloaded = (mod: DownloadedModDTO) => {
    const users = mod.installedInstances.length;
    confirmed({
      title:
        users > 0
          ? t("delete_cached_installed_mod_confirmation", { name: mod.name, count: users })
          : t("delete_cached_mod_confirmation", { name: mod.name }),
      destructive: true,
      run: async () => {
        try {
          await backendCall("ModCatalogController", "RemoveDownloadedMod", mod.modId, mod.versionId);
          await client.invalidateQueries({ queryKey: queryKeys.downloadedMods });
          notify(t("downloaded_mod_removed"));
        } catch (err) {
          toastError(errorText(err));
        }
      },
    });
  };

  const upload = async () => {
    try {
      const paths = await backendCall("SettingsController", "SelectModFiles");
      if (!paths || paths.length === 0) return;
      const result = await backendCall("ModCatalogController", "UploadMods", paths);
      const parts = [
        result.linked.length && t("mods_linked_count", { count: result.linked.length }),
        result.notMatched.length && t("mods_not_matched_count", { count: result.notMatched.length }),
        result.skipped.length && t("mods_upload_skipped_count", { count: result.skipped.length }),
        result.failed.length && t("mods_link_failed_count", { count: result.failed.length }),
      ].filter(Boolean);
      notify(parts.length ? parts.join(" · ") : t("mod_uploaded_none"));
      void client.invalidateQueries({ queryKey: queryKeys.downloadedMods });
    } catch (err) {
      toastError(errorText(err));
    }
  };

  const addSelected = async () => {
    const items: BatchItem[] = [];
    for (const mod of selected.values()) {
      try {
        const details = await client.fetchQuery(modDetailsQuery(mod.id));
        const release = defaultRelease(details.versions, browsedVersion);
        if (release) items.push({ mod: { id: mod.id, name: mod.name }, release });
      } catch {
        // A mod whose details fail has no release to add.
      }
    }
    if (items.length === 0) return toastError(t("no_downloadable_mod_version"));
    setDialog({ kind: "batch", items });
  };

  let results;
  if (state.view === "all") {
    // A page without its list (an answer of another shape) shows nothing rather than failing.
    const items = search.data?.pages.flatMap((p) => p?.items ?? []) ?? [];
    results = (
      <>
        {search.isError && (
          <EmptyState
            title={t("could_not_load_mods")}
            description={errorText(search.error)}
            action={<Button onClick={() => void (items.length ? search.fetchNextPage() : search.refetch())}>{t("retry")}</Button>}
          />
        )}
        {search.isPending && !search.isError && <p className="note">{t("loading_mods")}</p>}
        {search.isSuccess && items.length === 0 && <EmptyState icon={<Package size={28} />} title={t("no_mods_found")} description={t("try_changing_mod_filters")} />}
        <div className={`mod-results mod-results--${layout}`}>{items.map((m) => card(summaryCard(m, downloadedCopy(m.id))))}</div>
        {search.hasNextPage && !search.isError && (
          <Button busy={search.isFetchingNextPage} onClick={() => void search.fetchNextPage()}>
            {t("load_more")}
          </Button>
        )}
      </>
    );
  } else if (state.view === "downloaded") {
    const listed = filterDownloaded(downloaded.data ?? [], state);
    results = downloaded.isError ? (
      <EmptyState title={t("could_not_load_mods")} description={errorText(downloaded.error)} action={<Button onClick={() => void downloaded.refetch()}>{t("retry")}</Button>} />
    ) : downloaded.isPending ? (
      <p className="note">{t("loading_mods")}</p>
    ) : listed.length === 0 ? (
      <EmptyState icon={<Package size={28} />} title={t("no_downloaded_mods")} description={t("downloaded_mods_empty_description")} />
    ) : (
      <div className={`mod-results mod-results--${layout}`}>{listed.map((m) => card(downloadedCard(m)))}</div>
    );
  } else {
    const known = favoriteMods.data ?? [];
    const lost = favorites.ids.filter((id) => !known.some((m) => m.id === id));
    results = favoriteMods.isError ? (
      <EmptyState title={t("could_not_load_mods")} description={errorText(favoriteMods.error)} action={<Button onClick={() => void favoriteMods.refetch()}>{t("retry")}</Button>} />
    ) : favoriteMods.isPending ? (
      <p className="note">{t("loading_mods")}</p>
    ) : known.length === 0 && lost.length === 0 ? (
      <EmptyState icon={<Star size={28} />} title={t("no_favorite_mods")} description={t("favorite_mods_empty_description")} />
    ) : (
      <div className={`mod-results mod-results--${layout}`}>
        {known.map((m) => card(summaryCard(m, downloadedCopy(m.id))))}
        {lost.map((id) => (
          <article key={id} className={`mod-card mod-card--${layout} mod-card--unavailable`} data-testid="mod-card-unavailable">
            <div className="mod-card__body">
              <h2 className="mod-card__name">{t("favorite_mod_unavailable")}</h2>
              <p className="mod-card__summary">
                {t("favorite_mod_unavailable_description")} ({id})
              </p>
            </div>
            <div className="mod-card__actions">
              <Button size="sm" onClick={() => void favorites.toggle(id, false)}>
                {t("remove_from_favorites")}
              </Button>
            </div>
          </article>
        ))}
      </div>
    );
  }

  return (
    <div className="mod-browser" data-testid="mod-browser">
      <PageHeader
        title={t("mod_browser")}
        description={t("mods_description")}
        actions={
          state.view === "downloaded" && (
            <>
              <UnusedDownloadsButton alwaysAsk icon={<Trash2 size={16} aria-hidden />} />
              <Button icon={<FilePlus2 size={16} aria-hidden />} onClick={() => void upload()}>
                {t("upload_mods")}
              </Button>
            </>
          )
        }
      />
      {instance && (
        <div className="note mod-browser__banner" data-testid="browsing-for">
          <span>
            {t("browsing_for", { name: instance.name })} · {browsedVersion?.name}
          </span>
          <Button size="sm" variant="ghost" onClick={() => update({ instanceId: "", compatible: false })}>
            {t("clear_instance_context")}
          </Button>
        </div>
      )}
      <div className="mod-browser__toolbar">
        <SearchField label={t("search_mods")} placeholder={t("search_mods_placeholder")} value={draft} onChange={setDraft} />
        <div className="segmented" role="group" aria-label={t("results_layout")}>
          <button type="button" className="icon-button" aria-pressed={layout === "grid"} aria-label={t("grid_view")} onClick={() => setLayout("grid")}>
            <Grid2x2 size={16} aria-hidden />
          </button>
          <button type="button" className="icon-button" aria-pressed={layout === "list"} aria-label={t("list_view")} onClick={() => setLayout("list")}>
            <List size={16} aria-hidden />
          </button>
        </div>
      </div>
      <Filters state={state} update={update} instances={instances.data ?? []} />
      <Chips state={state} update={update} instances={instances.data ?? []} />
      <Tabs
        label={t("mods")}
        idPrefix="mod-views"
        tabs={modViews}
        current={state.view}
        onSelect={(view) => update({ view })}
        tabLabel={(view) => t(viewLabels[view])}
        panelClassName="mod-browser__results"
      >
        {results}
      </Tabs>
      {selected.size > 0 && (
        <div className="selection-bar" role="region" aria-label={t("selected_mods")}>
          <span>{t("selected_mods_count", { count: selected.size })}</span>
          <Button onClick={() => setSelected(new Map())}>{t("cancel")}</Button>
          <Button variant="primary" onClick={() => void addSelected()}>
            {t("add_mods_or_create_instance")}
          </Button>
        </div>
      )}
      {dialog?.kind === "install" && (
        <ModInstallDialog
          mod={dialog.mod}
          versionId={dialog.versionId}
          preferredInstanceId={dialog.instanceId}
          onClose={() => setDialog(null)}
        />
      )}
      {dialog?.kind === "manage" && (
        <ManageDownloadedModDialog
          mod={dialog.mod}
          onClose={() => setDialog(null)}
          onAddTo={(instanceId) =>
            setDialog({ kind: "install", mod: { id: dialog.mod.modId, name: dialog.mod.name }, versionId: dialog.mod.versionId, instanceId })
          }
        />
      )}
      {dialog?.kind === "batch" && (
        <BatchAddModsDialog
          items={dialog.items}
          onClose={() => {
            setDialog(null);
            setSelected(new Map());
          }}
          onCreateInstance={() => setDialog({ kind: "create", items: dialog.items })}
        />
      )}
      {dialog?.kind === "create" && <CreateInstanceDialog onClose={() => setDialog({ kind: "batch", items: dialog.items })} />}
      <ConfirmHost />
    </div>
  );
}
