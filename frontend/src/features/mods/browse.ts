// The mod browser's state as the address carries it, the catalog search it
// asks for, and the rules that pick and judge releases for a game version.
import type { ModSearchQuery } from "../../api/queries";
import type { DownloadedModDTO, ModVersionDTO } from "../../api/types";

export const modViews = ["all", "downloaded", "favorites"] as const;
export type ModView = (typeof modViews)[number];

export const modSorts = ["relevance", "updated", "newest", "downloads", "name_asc", "name_desc"] as const;
export type ModSort = (typeof modSorts)[number];

export const modSides = ["client", "server", "both", "unknown"] as const;

export const modPageSize = 24;

export interface BrowserState {
  q: string;
  view: ModView;
  instanceId: string;
  installedInInstanceId: string;
  gameVersion: string;
  // "" for every side.
  side: string;
  // An RFC 3339 time, or "" for no date filter.
  updatedAfter: string;
  tags: string[];
  compatible: boolean;
  sort: ModSort;
}

function oneOf<T extends string>(values: readonly T[], value: string | null, fallback: T): T {
  return values.includes(value as T) ? (value as T) : fallback;
}

const rfc3339 = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(\.\d+)?(Z|[+-]\d{2}:\d{2})$/;

// A time the catalog accepts, or "": anything else would only make the
// search fail.
function validTime(value: string | null): string {
  if (!value || !rfc3339.test(value) || Number.isNaN(Date.parse(value))) return "";
  return value;
}

// Values outside the known ones fall back to the defaults; the instance is
// checked against the instances by the page.
export function browserState(params: URLSearchParams): BrowserState {
  return {
    q: params.get("q") ?? "",
    view: oneOf(modViews, params.get("view"), "all"),
    instanceId: params.get("instanceId") ?? "",
    installedInInstanceId: params.get("installedInInstanceId") ?? "",
    gameVersion: (params.get("gameVersion") ?? "").trim(),
    side: oneOf([...modSides, ""], params.get("side"), ""),
    updatedAfter: validTime(params.get("updatedAfter")),
    tags: params.getAll("tag").filter((tag) => tag.trim() !== ""),
    compatible: params.get("compatible") === "1",
    sort: oneOf(modSorts, params.get("sort"), "updated"),
  };
}

// The address's parameters for `state`, defaults left out.
export function browserParams(state: BrowserState): URLSearchParams {
  const params = new URLSearchParams();
  if (state.q) params.set("q", state.q);
  if (state.view !== "all") params.set("view", state.view);
  if (state.instanceId) params.set("instanceId", state.instanceId);
  if (state.installedInInstanceId) params.set("installedInInstanceId", state.installedInInstanceId);
  if (state.gameVersion) params.set("gameVersion", state.gameVersion);
  if (state.side) params.set("side", state.side);
  if (state.updatedAfter) params.set("updatedAfter", state.updatedAfter);
  for (const tag of state.tags) params.append("tag", tag);
  if (state.compatible) params.set("compatible", "1");
  if (state.sort !== "updated") params.set("sort", state.sort);
  return params;
}

function majorMinor(version: string): string {
  const match = /^v?(\d+)\.(\d+)/i.exec(version.trim());
  return match ? `${match[1]}.${match[2]}` : "";
}

// "1.21.5" → "1.21.x"; "" for a text without two leading numbers.
export function versionSeries(version: string): string {
  const series = majorMinor(version);
  return series ? `${series}.x` : "";
}

// The search for `state`, browsing for `instance` when one is given. Its
// fields keep the order of the shell's prefetched search, so the first
// unfiltered visit finds that search in the cache.
export function searchQuery(state: BrowserState, instance?: { id: string; gameVersionId: string }): ModSearchQuery {
  return {
    text: state.q.trim(),
    gameVersion: state.gameVersion || (instance ? versionSeries(instance.gameVersionId) : ""),
    side: state.side,
    updatedAfter: state.updatedAfter,
    tags: state.tags,
    compatibleOnly: state.compatible || Boolean(instance),
    instanceId: instance?.id ?? "",
    sort: state.sort,
    pageSize: modPageSize,
  };
}

export const updatedChoices = [
  { key: "last_7_days", days: 7 },
  { key: "last_30_days", days: 30 },
  { key: "last_3_months", days: 90 },
  { key: "last_year", days: 365 },
] as const;

// The "updated after" time of a choice: `now` minus its days, in UTC.
export function updatedAfterFor(days: number, now: Date): string {
  return new Date(now.getTime() - days * 24 * 60 * 60 * 1000).toISOString();
}

export type Compatibility = "compatible" | "possibly_compatible" | "incompatible" | "unknown";

export interface GameVersionRef {
  id: string;
  name: string;
}

// How a release's listed game versions fit `version`.
export function releaseCompatibility(gameVersions: readonly string[], version: GameVersionRef): Compatibility {
  if (gameVersions.length === 0) return "unknown";
  if (gameVersions.some((v) => v === version.name || v === version.id)) return "compatible";
  const series = majorMinor(version.name) || majorMinor(version.id);
  if (series && gameVersions.some((v) => majorMinor(v) === series)) return "possibly_compatible";
  return "incompatible";
}

export const compatibilityKeys: Record<Compatibility, string> = {
  compatible: "compatible",
  possibly_compatible: "possibly_compatible",
  incompatible: "incompatible",
  unknown: "unknown_compatibility",
};

const isStable = (release: ModVersionDTO) => release.releaseType.toLowerCase() === "stable";

// The release offered for `version`: the first stable one that lists it,
// else the first of its series, else the first stable one, else the first.
export function defaultRelease(releases: readonly ModVersionDTO[], version?: GameVersionRef): ModVersionDTO | undefined {
  if (version) {
    const exact = releases.find((r) => isStable(r) && releaseCompatibility(r.gameVersions, version) === "compatible");
    if (exact) return exact;
    const series = releases.find((r) =>
      ["compatible", "possibly_compatible"].includes(releaseCompatibility(r.gameVersions, version)),
    );
    if (series) return series;
  }
  return releases.find(isStable) ?? releases[0];
}

// The downloaded view: the mods the filters let through, by name for the
// name sorts, else newest download first.
export function filterDownloaded(mods: readonly DownloadedModDTO[], state: BrowserState): DownloadedModDTO[] {
  const needle = state.q.trim().toLocaleLowerCase();
  const series = state.gameVersion.replace(/\.x$/, "");
  const listed = mods.filter(
    (m) =>
      (!needle ||
        m.name.toLocaleLowerCase().includes(needle) ||
        m.authorName.toLocaleLowerCase().includes(needle) ||
        m.modId.toLocaleLowerCase().includes(needle)) &&
      (!state.side || m.side === state.side) &&
      (!series || m.gameVersions.some((v) => v === series || v.startsWith(`${series}.`))) &&
      state.tags.every((tag) => m.tags.includes(tag)) &&
      (!state.installedInInstanceId || m.installedInstances.some((i) => i.instanceId === state.installedInInstanceId)),
  );
  const byName = (a: DownloadedModDTO, b: DownloadedModDTO) => a.name.localeCompare(b.name);
  if (state.sort === "name_asc") return listed.sort(byName);
  if (state.sort === "name_desc") return listed.sort((a, b) => byName(b, a));
  return listed.sort((a, b) => Date.parse(b.downloadedAt) - Date.parse(a.downloadedAt));
}

// The catalog mod id of an installed mod bound to the mod database
// ("moddb:" mod id ":" release id), or "" for a local mod.
export function catalogModId(source: string): string {
  const parts = source.split(":");
  return parts.length === 3 && parts[0] === "moddb" && parts[1] && parts[2] ? parts[1] : "";
}
