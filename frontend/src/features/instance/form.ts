// The settings form of an instance: its fields from the record, whether
// they changed, and what a save sends.
import type { InstanceDTO, UpdateInstanceRequest } from "../../api/types";

// Runs of blanks separate arguments; an all-blank text has none.
export function splitArguments(text: string): string[] {
  const trimmed = text.trim();
  return trimmed ? trimmed.split(/\s+/) : [];
}

export function joinArguments(list: readonly string[]): string {
  return list.join(" ");
}

// One "KEY=VALUE" line per variable, sorted by name.
export function environmentText(variables: Readonly<Record<string, string>>): string {
  return Object.keys(variables)
    .sort()
    .map((name) => `${name}=${variables[name]}`)
    .join("\n");
}

export type EnvironmentParse =
  | { ok: true; variables: Record<string, string> }
  | { ok: false; line: number };

// Blank lines are skipped but counted (lines count from 1). A line needs a
// name before its first "=", the value is the rest, untrimmed.
export function parseEnvironment(text: string): EnvironmentParse {
  const variables: Record<string, string> = {};
  const lines = text.split(/\r?\n/);
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.trim() === "") continue;
    const equals = line.indexOf("=");
    const name = equals > 0 ? line.slice(0, equals).trim() : "";
    if (!name) return { ok: false, line: i + 1 };
    variables[name] = line.slice(equals + 1);
  }
  return { ok: true, variables };
}

export interface InstanceForm {
  name: string;
  description: string;
  gameVersionId: string;
  gameClient: string;
  defaultAccountId: string;
  launchArguments: string;
  environmentVariables: string;
  // undefined until a cover is chosen; "" removes the cover.
  coverSourcePath?: string;
}

export function formFromRecord(instance: InstanceDTO): InstanceForm {
  return {
    name: instance.name,
    description: instance.description,
    gameVersionId: instance.gameVersionId,
    gameClient: instance.gameClient || "vanilla",
    defaultAccountId: instance.defaultAccountId ?? "",
    launchArguments: joinArguments(instance.launchArguments ?? []),
    environmentVariables: environmentText(instance.environmentVariables ?? {}),
  };
}

export function formChanged(form: InstanceForm, instance: InstanceDTO): boolean {
  const stored = formFromRecord(instance);
  return (
    form.coverSourcePath !== undefined ||
    (Object.keys(stored) as (keyof InstanceForm)[]).some((field) => form[field] !== stored[field])
  );
}

export type SaveRequest =
  | { ok: true; request: UpdateInstanceRequest }
  | { ok: false; invalidEnvironmentLine: number };

// What a save sends. Text the user left as it was sends the record's own
// values: re-splitting the joined arguments would regroup an argument
// holding a blank, and re-parsing the joined variables would refuse a
// value holding a line feed.
export function saveRequest(form: InstanceForm, instance: InstanceDTO): SaveRequest {
  const storedVariables = instance.environmentVariables ?? {};
  let environmentVariables: Record<string, string>;
  if (form.environmentVariables === environmentText(storedVariables)) {
    environmentVariables = storedVariables;
  } else {
    const parsed = parseEnvironment(form.environmentVariables);
    if (!parsed.ok) return { ok: false, invalidEnvironmentLine: parsed.line };
    environmentVariables = parsed.variables;
  }
  const storedArguments = instance.launchArguments ?? [];
  const launchArguments =
    form.launchArguments === joinArguments(storedArguments)
      ? storedArguments
      : splitArguments(form.launchArguments);
  const request: UpdateInstanceRequest = {
    id: instance.id,
    name: form.name,
    description: form.description,
    gameVersionId: form.gameVersionId,
    gameClient: form.gameClient,
    launchArguments,
    environmentVariables,
  };
  if (form.defaultAccountId) request.defaultAccountId = form.defaultAccountId;
  if (form.coverSourcePath !== undefined) request.coverSourcePath = form.coverSourcePath;
  return { ok: true, request };
}
