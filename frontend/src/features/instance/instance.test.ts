import { describe, expect, test } from "vitest";

import type { InstalledModDTO, InstanceDTO } from "../../api/types";
import { useRecoveryStore } from "../../stores/recovery";
import { changeRows } from "./changes";
import { catalogModId, searchMods } from "./mods";
import {
  environmentText,
  formChanged,
  formFromRecord,
  parseEnvironment,
  saveRequest,
  splitArguments,
} from "./form";

function record(extra: Partial<InstanceDTO> = {}): InstanceDTO {
  return {
    id: "i1",
    name: "World",
    description: "",
    gameVersionId: "1.20.0",
    gameClient: "vanilla",
    directory: "/data/instances/world",
    status: "ready",
    launchArguments: [],
    environmentVariables: {},
    isPinned: false,
    createdAt: "2026-01-01T00:00:00Z",
    enabledModCount: 0,
    totalModCount: 0,
    playtimeSeconds: 0,
    ...extra,
  };
}

describe("launch arguments", () => {
  test.each([
    ["  -a   -b ", ["-a", "-b"]],
    ["   ", []],
    ["", []],
    ["--tracelog\t-x", ["--tracelog", "-x"]],
  ])("%j splits into %j", (text, list) => {
    expect(splitArguments(text)).toEqual(list);
  });
});

describe("environment lines", () => {
  test.each([
    ["A=1\n\nB= two ", { ok: true, variables: { A: "1", B: " two " } }],
    ["A=1\n\n=x", { ok: false, line: 3 }],
    ["NOEQUALS", { ok: false, line: 1 }],
    ["A=1\n   =x", { ok: false, line: 2 }],
    [" K =a=b", { ok: true, variables: { K: "a=b" } }],
    ["A=\r\nB=2", { ok: true, variables: { A: "", B: "2" } }],
    ["", { ok: true, variables: {} }],
  ])("%j", (text, result) => {
    expect(parseEnvironment(text)).toEqual(result);
  });

  test("the text lists variables sorted by name", () => {
    expect(environmentText({ b: "2", A: "1", a: "x" })).toBe("A=1\na=x\nb=2");
  });
});

describe("saving the settings form", () => {
  test("an unchanged arguments text keeps the stored list, one argument with a blank included", () => {
    const instance = record({ launchArguments: ["-c", "my server"] });
    const form = { ...formFromRecord(instance), name: "Renamed" };
    const result = saveRequest(form, instance);
    expect(result.ok && result.request.launchArguments).toEqual(["-c", "my server"]);
    expect(result.ok && result.request.name).toBe("Renamed");
    const edited = saveRequest({ ...form, launchArguments: "-c my server  -x" }, instance);
    expect(edited.ok && edited.request.launchArguments).toEqual(["-c", "my", "server", "-x"]);
  });

  test("an unchanged variables text keeps the stored map, even with a line feed in a value", () => {
    const instance = record({ environmentVariables: { MULTI: "one\ntwo", PLAIN: "x" } });
    const form = formFromRecord(instance);
    const result = saveRequest(form, instance);
    expect(result.ok && result.request.environmentVariables).toEqual({ MULTI: "one\ntwo", PLAIN: "x" });
    expect(saveRequest({ ...form, environmentVariables: "PLAIN=x\n\n=x" }, instance)).toEqual({
      ok: false,
      invalidEnvironmentLine: 3,
    });
  });

  test("the request carries the account and the cover only when set", () => {
    const instance = record({ defaultAccountId: "acc" });
    const form = formFromRecord(instance);
    expect(formChanged(form, instance)).toBe(false);
    const cleared = saveRequest({ ...form, defaultAccountId: "" }, instance);
    expect(cleared.ok && "defaultAccountId" in cleared.request).toBe(false);
    expect(cleared.ok && "coverSourcePath" in cleared.request).toBe(false);
    const removed = saveRequest({ ...form, coverSourcePath: "" }, instance);
    expect(removed.ok && removed.request.coverSourcePath).toBe("");
    expect(formChanged({ ...form, coverSourcePath: "" }, instance)).toBe(true);
    expect(formChanged({ ...form, launchArguments: "-x" }, instance)).toBe(true);
  });
});

describe("change rows", () => {
  test("game version first, then updated, added and removed mods", () => {
    expect(
      changeRows({
        gameVersionFrom: "1.20.0",
        gameVersionTo: "1.21.0",
        updated: [{ name: "Carry", from: "1.0", to: "1.1" }],
        added: [{ name: "New", to: "2.0" }],
        removed: [{ name: "Old", from: "0.9" }],
      }),
    ).toEqual([
      { kind: "gameVersion", name: "", from: "1.20.0", to: "1.21.0" },
      { kind: "updated", name: "Carry", from: "1.0", to: "1.1" },
      { kind: "added", name: "New", to: "2.0" },
      { kind: "removed", name: "Old", from: "0.9" },
    ]);
    expect(changeRows({ gameVersionFrom: "1.20.0", updated: [], added: [], removed: [] })).toEqual([]);
    expect(changeRows(undefined)).toEqual([]);
  });
});

describe("recovery suggestions", () => {
  const suggestion = (stateSignature: string, instanceId = "i1") => ({
    instanceId,
    recordedAt: "2026-01-01T00:00:00Z",
    snapshotExists: false,
    changes: { updated: [], added: [], removed: [] },
    stateSignature,
  });

  test("a kept state is not suggested again; another state is", () => {
    const store = useRecoveryStore;
    store.getState().show(suggestion("s1"));
    store.getState().setRestoring(true);
    store.getState().acknowledge();
    expect(store.getState().suggestion?.stateSignature).toBe("s1");
    store.getState().setRestoring(false);
    store.getState().acknowledge();
    expect(store.getState().suggestion).toBeUndefined();
    store.getState().show(suggestion("s1"));
    expect(store.getState().suggestion).toBeUndefined();
    store.getState().show(suggestion("s1", "other"));
    expect(store.getState().suggestion?.instanceId).toBe("other");
    store.getState().show(suggestion("s2"));
    expect(store.getState().suggestion?.stateSignature).toBe("s2");
  });
});

describe("installed mods", () => {
  test.each([
    ["moddb:123:456", "123"],
    ["moddb:123", ""],
    ["moddb::456", ""],
    ["local", ""],
    ["moddb:1:2:3", ""],
  ])("%s is catalog mod %j", (source, id) => {
    expect(catalogModId(source)).toBe(id);
  });

  test("the search looks at names and file names", () => {
    const mod = (name: string, fileName: string) => ({ name, fileName }) as InstalledModDTO;
    const mods = [mod("Carry On", "carryon.zip"), mod("Prospect", "ProspectTogether.ZIP")];
    expect(searchMods(mods, "TOGETHER").map((m) => m.name)).toEqual(["Prospect"]);
    expect(searchMods(mods, "carry").map((m) => m.name)).toEqual(["Carry On"]);
    expect(searchMods(mods, "  ")).toHaveLength(2);
  });
});
