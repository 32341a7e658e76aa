// The versions screen's lists: the official catalog filtered by channel and
// name, shown a page at a time, and the check of a local install's id.
import type { AvailableGameVersionDTO, GameVersionDTO } from "../../runtime/protocol";

export type ChannelFilter = "stable" | "unstable" | "all";

export const catalogPageSize = 20;

export function filterCatalog(
  entries: readonly AvailableGameVersionDTO[],
  channel: ChannelFilter,
  search: string,
): AvailableGameVersionDTO[] {
  const needle = search.trim().toLowerCase();
  return entries.filter(
    (entry) =>
      (channel === "all" || entry.channel === channel) &&
      (!needle || entry.name.toLowerCase().includes(needle) || entry.id.toLowerCase().includes(needle)),
  );
}

// The catalog is read again only when the set of installed ids changes,
// whatever their order.
export function installedIdsKey(installed: readonly GameVersionDTO[]): string {
  return [...new Set(installed.map((v) => v.id))].sort().join("\n");
}

// The installed version that a local install's typed id would collide
// with; ids compare after trimming.
export function installedWithId(
  installed: readonly GameVersionDTO[],
  typedId: string,
): GameVersionDTO | undefined {
  const id = typedId.trim();
  if (!id) return undefined;
  return installed.find((v) => v.id === id);
}

export function isInstalled(entry: AvailableGameVersionDTO, installed: readonly GameVersionDTO[]): boolean {
  return entry.installed || installed.some((v) => v.id === entry.id);
}
