// The settings screen's edited copy: the record with the launch arguments
// and environment variables as the texts being typed, whether it differs
// from the last saved record, and the record a save sends.
import type { SettingsDTO } from "../../api/types";
import { normalizeLanguage } from "../../i18n";
import { environmentText, parseEnvironment } from "../instance";
import { launchArguments } from "./autosave";

export const sections = [
  { id: "appearance", label: "appearance" },
  { id: "behavior", label: "behavior" },
  { id: "downloads", label: "downloads_and_game" },
  { id: "backups", label: "backups" },
  { id: "updates", label: "launcher_updates" },
  { id: "optimum", label: "optimum_installation" },
  { id: "data-folder", label: "data_folder" },
  { id: "privacy", label: "privacy" },
  { id: "support", label: "support" },
] as const;

export const parallelDownloadsLimits = { min: 1, max: 10 } as const;
export const snapshotRetentionLimits = { min: 1, max: 100 } as const;

export const uiScales = [
  { value: 0.75, label: "0.75×" },
  { value: 1, label: "default" },
  { value: 1.25, label: "1.25×" },
  { value: 1.5, label: "1.5×" },
] as const;

export const updateChannels = ["stable", "prerelease"] as const;

export interface SettingsForm {
  record: SettingsDTO;
  argumentsText: string;
  environmentText: string;
}

export function formFromSettings(record: SettingsDTO): SettingsForm {
  return {
    record: {
      ...record,
      globalLaunchArguments: record.globalLaunchArguments ?? [],
      globalEnvironmentVariables: record.globalEnvironmentVariables ?? {},
    },
    argumentsText: (record.globalLaunchArguments ?? []).join(" "),
    environmentText: environmentText(record.globalEnvironmentVariables ?? {}),
  };
}

const plainFields = [
  "language",
  "downloadsParallel",
  "confirmDeletion",
  "optimumPath",
  "checkForUpdates",
  "updateChannel",
  "skippedUpdateVersion",
  "richPresenceEnabled",
  "automaticSafetySnapshots",
  "automaticSnapshotRetention",
  "librarySort",
  "uiScale",
  "closeToTray",
] as const satisfies readonly (keyof SettingsDTO)[];

function sameList(a: readonly string[] = [], b: readonly string[] = []): boolean {
  return a.length === b.length && a.every((item, i) => item === b[i]);
}

function sameMap(a: Readonly<Record<string, string>> = {}, b: Readonly<Record<string, string>> = {}): boolean {
  const keys = Object.keys(a);
  return keys.length === Object.keys(b).length && keys.every((key) => Object.hasOwn(b, key) && a[key] === b[key]);
}

export function settingsDiffer(a: SettingsDTO, b: SettingsDTO): boolean {
  return (
    plainFields.some((field) => a[field] !== b[field]) ||
    !sameList(a.globalLaunchArguments, b.globalLaunchArguments) ||
    !sameMap(a.globalEnvironmentVariables, b.globalEnvironmentVariables)
  );
}

export interface Candidate {
  record: SettingsDTO;
  // The line of the environment text that does not read as KEY=VALUE;
  // the stored variables are sent meanwhile.
  invalidEnvironmentLine?: number;
}

// What the form would save. Texts left as the saved record shows them send
// that record's own values: re-splitting the arguments would regroup one
// holding a blank, re-parsing the variables would refuse a value holding a
// line feed.
export function candidateRecord(form: SettingsForm, saved: SettingsDTO): Candidate {
  const storedArguments = saved.globalLaunchArguments ?? [];
  const storedVariables = saved.globalEnvironmentVariables ?? {};
  const record: SettingsDTO = {
    ...form.record,
    globalLaunchArguments: launchArguments(form.argumentsText, storedArguments),
    globalEnvironmentVariables: storedVariables,
  };
  if (form.environmentText === environmentText(storedVariables)) return { record };
  const parsed = parseEnvironment(form.environmentText);
  if (!parsed.ok) return { record, invalidEnvironmentLine: parsed.line };
  return { record: { ...record, globalEnvironmentVariables: parsed.variables } };
}

// The record as UpdateSettings receives it.
export function requestRecord(record: SettingsDTO): SettingsDTO {
  return { ...record, language: normalizeLanguage(record.language) };
}

// The saved answer taken into the form; a text that already reads as the
// answer stays as typed (blanks and all), so a save never moves the text
// under the cursor.
export function formAfterSave(form: SettingsForm, answer: SettingsDTO): SettingsForm {
  const next = formFromSettings(answer);
  const argumentsKept = sameList(launchArguments(form.argumentsText, answer.globalLaunchArguments ?? []), answer.globalLaunchArguments);
  const parsed = parseEnvironment(form.environmentText);
  const environmentKept = parsed.ok && sameMap(parsed.variables, answer.globalEnvironmentVariables);
  return {
    record: next.record,
    argumentsText: argumentsKept ? form.argumentsText : next.argumentsText,
    environmentText: environmentKept ? form.environmentText : next.environmentText,
  };
}

// The scale offered closest to a stored one (1 when absent).
export function scaleChoice(value: number | undefined): number {
  const target = typeof value === "number" && Number.isFinite(value) ? value : 1;
  return uiScales.reduce((best, s) => (Math.abs(s.value - target) < Math.abs(best - target) ? s.value : best), 1 as number);
}

// The data-folder move as the section shows it.
export interface MoveState {
  phase: string;
  copiedBytes: number;
  totalBytes: number;
  progress: number;
}

export function moveProgress(payload: unknown, previous: MoveState): MoveState {
  const p = (payload ?? {}) as Partial<Record<keyof MoveState, unknown>>;
  const number = (value: unknown, fallback: number) =>
    typeof value === "number" && Number.isFinite(value) ? value : fallback;
  return {
    phase: typeof p.phase === "string" && p.phase ? p.phase : previous.phase,
    copiedBytes: number(p.copiedBytes, previous.copiedBytes),
    totalBytes: number(p.totalBytes, previous.totalBytes),
    progress: Math.min(1, Math.max(0, number(p.progress, previous.progress))),
  };
}

export const moveStart: MoveState = { phase: "preparing", copiedBytes: 0, totalBytes: 0, progress: 0 };
