// The library's order: the search over names, pinned instances first,
// then the chosen sort key, ties by name and then id.
import type { GameVersionDTO, InstanceDTO } from "../../api/types";

export const sortKeys = ["lastPlayed", "name", "playtime", "gameVersion", "createdAt"] as const;
export type SortKey = (typeof sortKeys)[number];

// Any stored text that is not a known key sorts by last played.
export function normalizeSortKey(value: unknown): SortKey {
  return sortKeys.find((key) => key === value) ?? "lastPlayed";
}

interface ParsedVersion {
  numbers: number[];
  suffix: string;
}

const dottedNumbers = /(\d+(?:\.\d+)*)(.*)$/s;

// The first run of dotted numbers in a name and what follows it; null for
// a name without digits.
function parseVersionName(name: string): ParsedVersion | null {
  const match = dottedNumbers.exec(name);
  if (!match) return null;
  return { numbers: match[1].split(".").map(Number), suffix: match[2].trim() };
}

// Build metadata ("+…") does not make a release a pre-release.
function isPreRelease(version: ParsedVersion): boolean {
  return version.suffix !== "" && !version.suffix.startsWith("+");
}

const textOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });

// Ascending order of version names (older first): dotted numbers part by
// part with a missing part as 0; at equal numbers a pre-release is older;
// names with numbers are newer than names without, which compare as text.
export function compareVersionNames(a: string, b: string): number {
  const left = parseVersionName(a);
  const right = parseVersionName(b);
  if (!left || !right) {
    if (left) return 1;
    if (right) return -1;
    return textOrder.compare(a, b);
  }
  const parts = Math.max(left.numbers.length, right.numbers.length);
  for (let i = 0; i < parts; i++) {
    const diff = (left.numbers[i] ?? 0) - (right.numbers[i] ?? 0);
    if (diff !== 0) return diff < 0 ? -1 : 1;
  }
  const leftPre = isPreRelease(left);
  const rightPre = isPreRelease(right);
  if (leftPre !== rightPre) return leftPre ? -1 : 1;
  return leftPre ? textOrder.compare(left.suffix, right.suffix) : 0;
}

// The version preselected for a new instance: the newest stable one by
// its name, a stable version winning over other channels; "" for none.
export function newestStableVersionId(versions: readonly GameVersionDTO[]): string {
  let best: GameVersionDTO | undefined;
  for (const version of versions) {
    if (!best) {
      best = version;
      continue;
    }
    const stable = version.channel === "stable";
    const bestStable = best.channel === "stable";
    if (stable !== bestStable) {
      if (stable) best = version;
      continue;
    }
    if (compareVersionNames(version.name, best.name) > 0) best = version;
  }
  return best?.id ?? "";
}

function time(value: string | undefined): number | null {
  if (!value) return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : ms;
}

// Newest first; instances without a time go last.
function newestFirst(a: number | null, b: number | null): number {
  if (a === b) return 0;
  if (a === null) return 1;
  if (b === null) return -1;
  return b - a;
}

export interface OrderOptions {
  sort: SortKey;
  search?: string;
  versions?: readonly GameVersionDTO[];
  collator?: Intl.Collator;
}

// The instances the library lists, in the order it lists them.
export function orderInstances(
  instances: readonly InstanceDTO[],
  { sort, search = "", versions = [], collator = new Intl.Collator() }: OrderOptions,
): InstanceDTO[] {
  const needle = search.trim().toLocaleLowerCase();
  const versionNames = new Map(versions.map((v) => [v.id, v.name]));
  const versionName = (instance: InstanceDTO) =>
    instance.gameVersionId ? (versionNames.get(instance.gameVersionId) ?? instance.gameVersionId) : "";

  const byKey = (a: InstanceDTO, b: InstanceDTO): number => {
    switch (sort) {
      case "lastPlayed":
        return newestFirst(time(a.lastPlayedAt), time(b.lastPlayedAt));
      case "playtime":
        return (b.playtimeSeconds ?? 0) - (a.playtimeSeconds ?? 0);
      case "createdAt":
        return newestFirst(time(a.createdAt), time(b.createdAt));
      case "gameVersion": {
        const left = versionName(a);
        const right = versionName(b);
        if (!left || !right) return left === right ? 0 : left ? -1 : 1;
        return compareVersionNames(right, left);
      }
      case "name":
        return 0;
    }
  };

  return instances
    .filter((instance) => !needle || instance.name.toLocaleLowerCase().includes(needle))
    .sort(
      (a, b) =>
        Number(b.isPinned) - Number(a.isPinned) ||
        byKey(a, b) ||
        collator.compare(a.name, b.name) ||
        (a.id < b.id ? -1 : a.id > b.id ? 1 : 0),
    );
}
