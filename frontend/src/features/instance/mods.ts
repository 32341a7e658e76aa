// Facts about installed mods the mods tab needs.
import type { InstalledModDTO } from "../../api/types";

// The catalog mod id of a mod bound to the mod database ("moddb:" mod id
// ":" release id), or "" for a local mod.
export function catalogModId(source: string): string {
  const parts = source.split(":");
  return parts.length === 3 && parts[0] === "moddb" && parts[1] && parts[2] ? parts[1] : "";
}

// Mods whose name or file name contains the search text, any case.
export function searchMods(mods: readonly InstalledModDTO[], search: string): InstalledModDTO[] {
  const needle = search.trim().toLocaleLowerCase();
  if (!needle) return [...mods];
  return mods.filter(
    (m) => m.name.toLocaleLowerCase().includes(needle) || m.fileName.toLocaleLowerCase().includes(needle),
  );
}

export const updatePolicies = ["automatic", "compatible_only", "pinned"] as const;
