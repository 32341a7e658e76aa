// The versions screen's lists: the official catalog filtered by channel and
// name, shown a page at a time, and the check of a local install's id.
import type { AvailableGameVersionDTO, GameVersionDTO, OperationDTO } from "../../runtime/protocol";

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

// By the installed list, which is polled: the catalog is read once, so its
// own flag does not follow installs and removals.
export function isInstalled(entry: AvailableGameVersionDTO, installed: readonly GameVersionDTO[]): boolean {
  return installed.some((v) => v.id === entry.id);
}

// The operations that download or install a game version, by the version's
// id, while they are queued or running.
const versionOperationTypes = new Set(["game_version_download", "game_version_install"]);

export function activeVersionInstalls(operations: readonly OperationDTO[] | undefined): Map<string, OperationDTO> {
  const active = new Map<string, OperationDTO>();
  for (const op of operations ?? []) {
    if (!op.resourceId || !versionOperationTypes.has(op.type)) continue;
    if (op.status === "queued" || op.status === "running") active.set(op.resourceId, op);
  }
  return active;
}

// The operation list with `started` in it: an event may have brought it
// (with newer progress) before the call that started it answered.
export function withOperation(list: OperationDTO[] | undefined, started: OperationDTO): OperationDTO[] {
  const current = list ?? [];
  return current.some((op) => op.id === started.id) ? current : [started, ...current];
}
