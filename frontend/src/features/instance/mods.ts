// Facts about installed mods the mods tab needs.
import type { InstalledModDTO } from "../../api/types";

export { catalogModId } from "../mods";

// Mods whose name or file name contains the search text, any case.
export function searchMods(mods: readonly InstalledModDTO[], search: string): InstalledModDTO[] {
  const needle = search.trim().toLocaleLowerCase();
  if (!needle) return [...mods];
  return mods.filter(
    (m) => m.name.toLocaleLowerCase().includes(needle) || m.fileName.toLocaleLowerCase().includes(needle),
  );
}

export const updatePolicies = ["automatic", "compatible_only", "pinned"] as const;
