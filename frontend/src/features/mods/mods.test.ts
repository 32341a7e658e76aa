import { describe, expect, test } from "vitest";

import { defaultModSearch } from "../../api/queries";
import type { DownloadedModDTO, ModVersionDTO } from "../../api/types";
import { formatCompactNumber, formatRelativeTime } from "../../i18n/format";
import { batchOutcome, mergeDownloaded } from "./BatchAddModsDialog";
import {
  browserParams,
  browserState,
  defaultRelease,
  filterDownloaded,
  releaseCompatibility,
  searchQuery,
  updatedAfterFor,
  type BrowserState,
} from "./browse";
import { wrapIndex } from "./ModDetailsPage";
import { applyDownloadsChanged, applyTaskProgress, waitingTask } from "./task";

const state = (query: string) => browserState(new URLSearchParams(query));

describe("browser state from the address", () => {
  test.each([
    ["", { view: "all", sort: "updated", instanceId: "", tags: [], compatible: false, side: "", updatedAfter: "" }],
    ["sort=<script>&view=x", { view: "all", sort: "updated" }],
    ["sort=name_desc&view=favorites", { view: "favorites", sort: "name_desc" }],
    ["view=downloaded&sort=relevance", { view: "downloaded", sort: "relevance" }],
    ["tag=worldgen&tag=&tag=food", { tags: ["worldgen", "food"] }],
    ["compatible=1&instanceId=../x", { compatible: true, instanceId: "../x" }],
    ["compatible=true", { compatible: false }],
    ["side=both", { side: "both" }],
    ["side=everywhere", { side: "" }],
    ["updatedAfter=yesterday", { updatedAfter: "" }],
    ["updatedAfter=2026-01-01", { updatedAfter: "" }],
    ["updatedAfter=2026-01-01T00:00:00.5Z", { updatedAfter: "2026-01-01T00:00:00.5Z" }],
  ])("%j", (query, expected) => {
    expect(state(query)).toMatchObject(expected);
  });

  test("the parameters read back to the same state, defaults left out", () => {
    const full = state("q=stone&view=downloaded&instanceId=i1&gameVersion=1.21.x&tag=a&tag=b&compatible=1&sort=newest&side=client");
    expect(browserState(browserParams(full))).toEqual(full);
    expect(browserParams(state("sort=updated&view=all")).toString()).toBe("");
  });
});

describe("search query", () => {
  const instance = { id: "i1", gameVersionId: "1.21.5" };
  test.each<[string, string, typeof instance | undefined, object]>([
    ["nothing chosen is the shell's prefetched search", "", undefined, defaultModSearch],
    ["an instance searches its series, compatible only", "instanceId=i1", instance, { gameVersion: "1.21.x", compatibleOnly: true, instanceId: "i1", pageSize: 24 }],
    ["a chosen game version wins over the instance's", "gameVersion=1.20.x", instance, { gameVersion: "1.20.x" }],
    ["compatible without an instance", "compatible=1", undefined, { compatibleOnly: true, instanceId: "" }],
    ["text is trimmed, tags kept in order", "q=%20stone%20&tag=b&tag=a", undefined, { text: "stone", tags: ["b", "a"] }],
  ])("%s", (_, query, browsed, expected) => {
    expect(searchQuery(state(query), browsed)).toMatchObject(expected);
  });

  test("its fields keep the prefetched search's order", () => {
    expect(Object.keys(searchQuery(state("q=x"), { id: "i", gameVersionId: "1.2.3" }))).toEqual(Object.keys(defaultModSearch));
  });

  test("an instance version without two numbers gives no series", () => {
    expect(searchQuery(state(""), { id: "i", gameVersionId: "custom" }).gameVersion).toBe("");
  });
});

test.each([
  [7, "2026-03-08T12:00:00.000Z"],
  [30, "2026-02-13T12:00:00.000Z"],
  [90, "2025-12-15T12:00:00.000Z"],
  [365, "2025-03-15T12:00:00.000Z"],
])("updated within %i days means after %s", (days, expected) => {
  expect(updatedAfterFor(days, new Date("2026-03-15T12:00:00Z"))).toBe(expected);
});

const v1215 = { id: "1.21.5", name: "1.21.5" };

test.each<[string[], string]>([
  [[], "unknown"],
  [["1.21.5"], "compatible"],
  [["1.20.0", "1.21.5"], "compatible"],
  [["1.21.0"], "possibly_compatible"],
  [["1.2.15"], "incompatible"],
  [["1.20.11"], "incompatible"],
])("a release for %j is %s with 1.21.5", (versions, expected) => {
  expect(releaseCompatibility(versions, v1215)).toBe(expected);
});

function release(id: string, releaseType: string, gameVersions: string[]): ModVersionDTO {
  return { id, version: id, releaseType, gameVersions, fileName: `${id}.zip`, fileSize: 1 };
}

describe("default release", () => {
  test.each<[string, ModVersionDTO[], string | undefined]>([
    ["the first stable one that lists the version", [release("a", "beta", ["1.21.5"]), release("b", "stable", ["1.21.5"]), release("c", "stable", ["1.21.5"])], "b"],
    ["else the first of its series", [release("a", "stable", ["1.20.0"]), release("b", "beta", ["1.21.0"]), release("c", "stable", ["1.21.1"])], "b"],
    ["else the first stable one", [release("a", "alpha", ["1.19.0"]), release("b", "Stable", ["1.18.0"])], "b"],
    ["else the first", [release("a", "alpha", ["1.19.0"]), release("b", "beta", [])], "a"],
    ["none without releases", [], undefined],
  ])("%s", (_, releases, expected) => {
    expect(defaultRelease(releases, v1215)?.id).toBe(expected);
  });

  test("without a version the first stable one", () => {
    expect(defaultRelease([release("a", "beta", []), release("b", "stable", [])])?.id).toBe("b");
  });
});

function downloaded(modId: string, extra: Partial<DownloadedModDTO> = {}): DownloadedModDTO {
  return {
    modId,
    name: modId,
    authorName: "someone",
    side: "both",
    versionId: `${modId}-1`,
    downloadedVersion: "1.0.0",
    gameVersions: ["1.21.5"],
    tags: [],
    fileName: `${modId}.zip`,
    fileSize: 1,
    downloadedAt: "2026-01-01T00:00:00Z",
    installedInstances: [],
    updateAvailable: false,
    ...extra,
  };
}

describe("downloaded view", () => {
  const mods = [
    downloaded("carryon", { name: "Carry On", downloadedAt: "2026-01-03T00:00:00Z", tags: ["qol", "items"], side: "client" }),
    downloaded("stonepath", { name: "Stone Path", authorName: "Mason", downloadedAt: "2026-01-01T00:00:00Z", gameVersions: ["1.20.11"] }),
    downloaded("alchemy", {
      name: "Alchemy",
      downloadedAt: "2026-01-02T00:00:00Z",
      gameVersions: ["1.21"],
      installedInstances: [{ instanceId: "i1", instanceName: "World", version: "1.0.0", enabled: true }],
    }),
  ];
  const ids = (query: string) => filterDownloaded(mods, state(query) as BrowserState).map((m) => m.modId);
  test.each([
    ["", ["carryon", "alchemy", "stonepath"]],
    ["sort=name_asc", ["alchemy", "carryon", "stonepath"]],
    ["sort=name_desc", ["stonepath", "carryon", "alchemy"]],
    ["q=mason", ["stonepath"]],
    ["q=ALCH", ["alchemy"]],
    ["side=client", ["carryon"]],
    ["gameVersion=1.21.x", ["carryon", "alchemy"]],
    ["gameVersion=1.2.x", []],
    ["tag=qol&tag=items", ["carryon"]],
    ["tag=qol&tag=food", []],
    ["installedInInstanceId=i1", ["alchemy"]],
  ])("%j", (query, expected) => {
    expect(ids(query)).toEqual(expected);
  });
});

describe("following a mod task", () => {
  const progress = (taskId: string, modId: string, phase: string, value = 0.5) => ({
    taskId,
    modId,
    phase,
    downloadedBytes: 50,
    totalBytes: 100,
    progress: value,
    message: "",
  });

  test("the first event about the mod names the task; others are ignored", () => {
    let view = waitingTask;
    expect(view.progress).toBe(0.05);
    view = applyTaskProgress(view, "m1", progress("t-other", "m2", "downloading"));
    expect(view).toBe(waitingTask);
    view = applyTaskProgress(view, "m1", progress("t1", "m1", "preparing", 0));
    expect(view.taskId).toBe("t1");
    view = applyTaskProgress(view, "m1", progress("t1", "dep", "downloading", 0.4));
    expect(view).toMatchObject({ taskId: "t1", progress: 0.4, finished: false });
    const before = view;
    view = applyTaskProgress(view, "m1", progress("t2", "m1", "downloading", 0.9));
    expect(view).toBe(before);
    view = applyDownloadsChanged(view, "m1", { taskId: "t1", modId: "m1", downloadedDependencies: [{ modId: "dep", name: "Dep", version: "1" }] });
    expect(view.dependencies).toBe(1);
    view = applyTaskProgress(view, "m1", progress("t1", "m1", "complete", 1));
    expect(view).toMatchObject({ progress: 1, finished: true });
  });

  test("the downloads event can name the task too; an empty task id never does", () => {
    expect(applyDownloadsChanged(waitingTask, "m1", { taskId: "", modId: "m1", downloadedDependencies: [] })).toBe(waitingTask);
    expect(applyDownloadsChanged(waitingTask, "m1", { taskId: "t9", modId: "m1", downloadedDependencies: [] }).taskId).toBe("t9");
  });
});

describe("batch results", () => {
  const result = (installations: { installed: boolean; message: string }[]) => ({
    taskId: "t",
    downloaded: downloaded("m"),
    installations: installations.map((i) => ({ instanceId: "i1", instanceName: "World", ...i })),
  });
  test.each([
    [{ modId: "m", versionId: "v", result: result([]), error: "MOD_NOT_FOUND: gone" }, { ok: false, text: "gone" }],
    [{ modId: "m", versionId: "v", result: result([{ installed: false, message: "a" }, { installed: false, message: "b" }]) }, { ok: false, text: "a; b" }],
    [{ modId: "m", versionId: "v", result: result([{ installed: false, message: "" }]) }, { ok: false, key: "mod_install_failed" }],
    [{ modId: "m", versionId: "v", result: result([{ installed: true, message: "" }]) }, { ok: true, key: "mod_installed" }],
  ])("%#", (entry, expected) => {
    expect(batchOutcome(entry)).toEqual(expected);
  });

  test("the downloaded list takes each successful target's release, failures change nothing", () => {
    const fresh = downloaded("m", { downloadedVersion: "2.0.0" });
    const merged = mergeDownloaded([downloaded("m"), downloaded("x")], [
      { modId: "m", versionId: "m-1", result: { taskId: "t", downloaded: fresh, installations: [] } },
      { modId: "y", versionId: "y-1", result: { taskId: "", downloaded: downloaded("y"), installations: [] }, error: "failed" },
    ]);
    expect(merged.map((m) => [m.modId, m.downloadedVersion])).toEqual([["m", "2.0.0"], ["x", "1.0.0"]]);
  });
});

test.each([
  [0, 1, 3, 1],
  [2, 1, 3, 0],
  [0, -1, 3, 2],
  [0, 1, 0, 0],
])("screenshot %i stepping %i of %i shows %i", (index, step, count, expected) => {
  expect(wrapIndex(index, step, count)).toBe(expected);
});

describe("formats", () => {
  test.each([
    [950, "950"],
    [1234, "1.2K"],
    [2_500_000, "2.5M"],
  ])("%i downloads read %s", (value, expected) => {
    expect(formatCompactNumber(value, "en")).toBe(expected);
  });

  const now = new Date("2026-03-15T12:00:00Z");
  test.each([
    ["2026-03-15T11:59:30Z", "this minute"],
    ["2026-03-15T09:00:00Z", "3 hours ago"],
    ["2026-03-14T12:00:00Z", "yesterday"],
    ["2026-03-01T12:00:00Z", "2 weeks ago"],
    ["2025-03-01T12:00:00Z", "last year"],
    ["not a date", ""],
  ])("%s is %j", (value, expected) => {
    expect(formatRelativeTime(value, "en", now)).toBe(expected);
  });
});
