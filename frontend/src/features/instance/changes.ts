// The rows of a change list (the last-known-good panel and the recovery
// dialog).
export interface ModChange {
  name: string;
  from?: string;
  to?: string;
}

export interface ConfigurationChanges {
  gameVersionFrom?: string;
  gameVersionTo?: string;
  updated?: ModChange[];
  added?: ModChange[];
  removed?: ModChange[];
}

export type ChangeKind = "gameVersion" | "updated" | "added" | "removed";

export interface ChangeRow {
  kind: ChangeKind;
  // "" for the game-version row, whose label is the game's name.
  name: string;
  from?: string;
  to?: string;
}

export function changeRows(changes: ConfigurationChanges | undefined): ChangeRow[] {
  if (!changes) return [];
  const rows: ChangeRow[] = [];
  if (changes.gameVersionFrom && changes.gameVersionTo) {
    rows.push({ kind: "gameVersion", name: "", from: changes.gameVersionFrom, to: changes.gameVersionTo });
  }
  for (const change of changes.updated ?? []) {
    rows.push({ kind: "updated", name: change.name, from: change.from, to: change.to });
  }
  for (const change of changes.added ?? []) {
    rows.push({ kind: "added", name: change.name, to: change.to });
  }
  for (const change of changes.removed ?? []) {
    rows.push({ kind: "removed", name: change.name, from: change.from });
  }
  return rows;
}
