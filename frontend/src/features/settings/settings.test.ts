import { describe, expect, test } from "vitest";

import { settingsRecord } from "../testkit";
import {
  candidateRecord,
  formAfterSave,
  formFromSettings,
  moveProgress,
  moveStart,
  requestRecord,
  scaleChoice,
  settingsDiffer,
} from "./settings";

const stored = settingsRecord({
  globalLaunchArguments: ["--name=a b", "-x"],
  globalEnvironmentVariables: { B: "2", A: "multi\nline" },
});

describe("the edited copy", () => {
  test("untouched texts send the stored list and map as they are", () => {
    const form = formFromSettings(stored);
    form.record.closeToTray = false;
    const { record, invalidEnvironmentLine } = candidateRecord(form, stored);
    expect(invalidEnvironmentLine).toBeUndefined();
    expect(record.globalLaunchArguments).toEqual(["--name=a b", "-x"]);
    expect(record.globalEnvironmentVariables).toEqual({ A: "multi\nline", B: "2" });
    expect(settingsDiffer(record, stored)).toBe(true);
  });

  test.each([
    ["edited arguments are split at runs of blanks", { argumentsText: "  --a   --b " }, { globalLaunchArguments: ["--a", "--b"] }],
    ["a blank arguments text sends none", { argumentsText: "   " }, { globalLaunchArguments: [] }],
    ["edited variables are parsed", { environmentText: "X=1\n\nY = 2" }, { globalEnvironmentVariables: { X: "1", Y: " 2" } }],
  ])("%s", (_name, texts, expected) => {
    const form = { ...formFromSettings(stored), ...texts };
    expect(candidateRecord(form, stored).record).toMatchObject(expected);
  });

  test("an invalid variable line is reported and the stored variables are sent", () => {
    const form = { ...formFromSettings(stored), environmentText: "X=1\n=nameless" };
    const candidate = candidateRecord(form, stored);
    expect(candidate.invalidEnvironmentLine).toBe(2);
    expect(candidate.record.globalEnvironmentVariables).toBe(stored.globalEnvironmentVariables);
  });

  test("differences are found in every field, maps in any order", () => {
    expect(settingsDiffer({ ...stored, globalEnvironmentVariables: { A: "multi\nline", B: "2" } }, stored)).toBe(false);
    for (const change of [
      { language: "ru" },
      { uiScale: 1.25 },
      { optimumPath: "/opt" },
      { globalLaunchArguments: ["--name=a", "b", "-x"] },
      { globalEnvironmentVariables: { A: "multi\nline" } },
    ]) {
      expect(settingsDiffer({ ...stored, ...change }, stored), JSON.stringify(change)).toBe(true);
    }
  });

  test("the request carries a normalised language", () => {
    expect(requestRecord({ ...stored, language: " pt_BR " }).language).toBe("pt");
  });

  test("a saved answer keeps texts that already read as it", () => {
    const typed = { ...formFromSettings(stored), argumentsText: "--name=a b  -x", environmentText: "Z=1" };
    const answer = { ...stored, globalLaunchArguments: ["--name=a", "b", "-x"], globalEnvironmentVariables: { Z: "1" } };
    const after = formAfterSave(typed, answer);
    expect(after.argumentsText).toBe("--name=a b  -x");
    expect(after.environmentText).toBe("Z=1");
    const normalised = formAfterSave({ ...typed, environmentText: "Z=2" }, answer);
    expect(normalised.environmentText).toBe("Z=1");
  });

  test.each([
    [undefined, 1],
    [1.5, 1.5],
    [1.3, 1.25],
    [2, 1.5],
    [0.5, 0.75],
  ])("a stored scale of %s is offered as %s", (value, choice) => {
    expect(scaleChoice(value)).toBe(choice);
  });
});

describe("data-folder progress", () => {
  test("events move the bar; missing fields keep what was shown", () => {
    const moving = moveProgress({ phase: "moving", copiedBytes: 50, totalBytes: 200, progress: 0.25 }, moveStart);
    expect(moving).toEqual({ phase: "moving", copiedBytes: 50, totalBytes: 200, progress: 0.25 });
    expect(moveProgress({ progress: 7 }, moving)).toEqual({ ...moving, progress: 1 });
    expect(moveProgress(null, moving)).toEqual(moving);
    expect(moveProgress({ phase: "relaunching", copiedBytes: 0, totalBytes: 0, progress: 1 }, moving).phase).toBe("relaunching");
  });
});
