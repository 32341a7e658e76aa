import { describe, expect, test } from "vitest";

import type { GameVersionDTO, InstanceDTO } from "../../api/types";
import { generatedCover, nameHash } from "./cover";
import { compareVersionNames, newestStableVersionId, normalizeSortKey, orderInstances } from "./ordering";
import { createSortChain } from "./sortChain";
import { FrameBatch, UpdateCheckQueue } from "./updateChecks";

function instance(id: string, extra: Partial<InstanceDTO> = {}): InstanceDTO {
  return {
    id,
    name: id,
    description: "",
    gameVersionId: "",
    gameClient: "vanilla",
    directory: "",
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

function version(id: string, name: string, channel = "stable"): GameVersionDTO {
  return { id, name, channel, platform: "linux", architecture: "x64", installationDir: "", executablePath: "", status: "installed", sizeBytes: 0, installedAt: "" };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (err: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("version names", () => {
  test.each([
    ["1.20.3", "1.20.10", -1],
    ["1.20", "1.20.0", 0],
    ["1.21", "1.20.9", 1],
    ["1.21.0-rc.1", "1.21.0", -1],
    ["1.21.0-rc.2", "1.21.0-rc.10", -1],
    ["1.21.0+build5", "1.21.0", 0],
    ["v1.19.8", "1.19.8", 0],
    ["Vintage Story 1.20.1", "1.20.0", 1],
    ["nightly", "1.0", -1],
    ["beta", "alpha", 1],
  ])("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareVersionNames(a, b)) || 0).toBe(sign);
    expect(Math.sign(compareVersionNames(b, a)) || 0).toBe(-sign || 0);
  });

  test("the newest stable version is preselected, stable winning over newer previews", () => {
    expect(newestStableVersionId([])).toBe("");
    expect(
      newestStableVersionId([
        version("a", "1.19.8"),
        version("b", "1.21.0-rc.1", "unstable"),
        version("c", "1.20.12"),
        version("d", "1.20.9"),
      ]),
    ).toBe("c");
    expect(newestStableVersionId([version("p", "1.21.0-pre.1", "unstable"), version("q", "1.21.0-pre.2", "unstable")])).toBe("q");
  });
});

describe("library order", () => {
  test("unknown sort keys fall back to last played", () => {
    expect(normalizeSortKey("playtime")).toBe("playtime");
    expect(normalizeSortKey("bogus")).toBe("lastPlayed");
    expect(normalizeSortKey(undefined)).toBe("lastPlayed");
  });

  const list = [
    instance("i1", { name: "beta", lastPlayedAt: "2026-03-01T00:00:00Z", playtimeSeconds: 50, gameVersionId: "v120", createdAt: "2026-01-03T00:00:00Z" }),
    instance("i2", { name: "Alpha", playtimeSeconds: 900, gameVersionId: "v121rc", createdAt: "2026-01-05T00:00:00Z" }),
    instance("i3", { name: "gamma", lastPlayedAt: "2026-04-01T00:00:00Z", playtimeSeconds: 10, gameVersionId: "", createdAt: "2026-01-01T00:00:00Z" }),
    instance("i4", { name: "delta", isPinned: true, gameVersionId: "v119" }),
    instance("i5", { name: "Alpha", playtimeSeconds: 900, gameVersionId: "1.21.0", createdAt: "2026-01-05T00:00:00Z" }),
  ];
  const versions = [version("v120", "1.20.0"), version("v121rc", "1.21.0-rc.1", "unstable"), version("v119", "1.19.8")];
  const collator = new Intl.Collator("en");

  test.each([
    ["lastPlayed", ["i4", "i3", "i1", "i2", "i5"]],
    ["name", ["i4", "i2", "i5", "i1", "i3"]],
    ["playtime", ["i4", "i2", "i5", "i1", "i3"]],
    // i5 has a version id that is no installed version: its id is its name.
    ["gameVersion", ["i4", "i5", "i2", "i1", "i3"]],
    ["createdAt", ["i4", "i2", "i5", "i1", "i3"]],
  ] as const)("by %s, pinned first, ties by name then id", (sort, ids) => {
    expect(orderInstances(list, { sort, versions, collator }).map((i) => i.id)).toEqual(ids);
  });

  test("the search matches names regardless of case", () => {
    expect(orderInstances(list, { sort: "name", search: " ALP ", collator }).map((i) => i.id)).toEqual(["i2", "i5"]);
    expect(orderInstances(list, { sort: "name", search: "zzz", collator })).toEqual([]);
  });
});

describe("sort changes", () => {
  test("three quick changes end on the third, one call at a time", async () => {
    const answers = [deferred<string>(), deferred<string>(), deferred<string>()];
    const sent: string[] = [];
    const applied: string[] = [];
    const change = createSortChain<string>({
      send: (key) => {
        sent.push(key);
        return answers[sent.length - 1].promise;
      },
      onAnswer: (answer) => applied.push(answer),
      onFailure: () => applied.push("failed"),
    });
    void change("name");
    void change("playtime");
    const last = change("createdAt");
    await settle();
    expect(sent).toEqual(["name"]);
    answers[0].resolve("name");
    await settle();
    expect(sent).toEqual(["name", "playtime"]);
    answers[1].reject(new Error("busy"));
    await settle();
    answers[2].resolve("createdAt");
    await last;
    expect(sent).toEqual(["name", "playtime", "createdAt"]);
    expect(applied).toEqual(["createdAt"]);
  });

  test("only a failure of the latest change is reported", async () => {
    const failures: unknown[] = [];
    const change = createSortChain<string>({
      send: (key) => (key === "bad" ? Promise.reject(new Error(key)) : Promise.resolve(key)),
      onAnswer: () => {},
      onFailure: (err) => failures.push(err),
    });
    void change("bad");
    await change("name");
    expect(failures).toEqual([]);
    await change("bad");
    expect(failures).toHaveLength(1);
  });
});

describe("update checks", () => {
  test("ten instances run at most three checks at once, each once, failures not retried", async () => {
    const waiting = new Map<string, ReturnType<typeof deferred<number>>>();
    let running = 0;
    let peak = 0;
    const runs: string[] = [];
    const results: [string, number][] = [];
    const queue = new UpdateCheckQueue<number>({
      run: (id) => {
        runs.push(id);
        running++;
        peak = Math.max(peak, running);
        const d = deferred<number>();
        waiting.set(id, d);
        return d.promise.finally(() => running--);
      },
      onResult: (id, result) => results.push([id, result]),
    });
    const ids = Array.from({ length: 10 }, (_, i) => `i${i}`);
    queue.request(ids);
    expect(runs).toEqual(["i0", "i1", "i2"]);
    queue.request(ids);
    for (let round = 0; waiting.size > 0 && round < 20; round++) {
      const [id, d] = [...waiting.entries()][0];
      waiting.delete(id);
      if (id === "i1") d.reject(new Error("catalog down"));
      else d.resolve(Number(id.slice(1)));
      await settle();
    }
    expect(peak).toBe(3);
    expect(runs).toEqual(ids);
    expect(results.map(([id]) => id)).not.toContain("i1");
    expect(results).toHaveLength(9);
    queue.request(["i1", "i10"]);
    expect(runs.slice(10)).toEqual(["i10"]);
  });

  test("a check that throws at once still frees its place", async () => {
    const runs: string[] = [];
    const queue = new UpdateCheckQueue<number>({
      run: (id) => {
        runs.push(id);
        throw new Error("no backend");
      },
      onResult: () => {},
      limit: 1,
    });
    queue.request(["a", "b"]);
    await settle();
    await settle();
    expect(runs).toEqual(["a", "b"]);
  });
});

describe("frame batch", () => {
  function batch() {
    const frames: (() => void)[] = [];
    const applied: Record<string, number>[] = [];
    const values = new FrameBatch<number>(
      (v) => applied.push(Object.fromEntries(v)),
      (flush) => frames.push(flush),
    );
    const nextFrame = () => frames.shift()!();
    return { values, frames, applied, nextFrame };
  }

  test("values added before a frame are handed on together at the frame, the last per key winning", () => {
    const { values, frames, applied, nextFrame } = batch();
    values.add("a", 1);
    values.add("b", 2);
    values.add("a", 3);
    expect(applied).toEqual([]);
    expect(frames).toHaveLength(1);
    nextFrame();
    expect(applied).toEqual([{ a: 3, b: 2 }]);
    values.add("c", 4);
    expect(frames).toHaveLength(1);
    nextFrame();
    expect(applied).toEqual([{ a: 3, b: 2 }, { c: 4 }]);
  });

  test("a flush hands on at once; a later value waits for the frame already asked for", () => {
    const { values, frames, applied, nextFrame } = batch();
    values.add("a", 1);
    values.flush();
    expect(applied).toEqual([{ a: 1 }]);
    values.add("b", 2);
    expect(frames).toHaveLength(1);
    expect(applied).toEqual([{ a: 1 }]);
    nextFrame();
    expect(applied).toEqual([{ a: 1 }, { b: 2 }]);
    values.flush();
    expect(applied).toHaveLength(2);
  });
});

describe("generated cover", () => {
  test("one name gives one picture; the picture holds no part of the name", () => {
    const hostile = '<img src=x onerror=alert(1)>"></svg><script>';
    expect(generatedCover(hostile)).toEqual(generatedCover(hostile));
    expect(generatedCover("Alpha")).not.toEqual(generatedCover("Beta"));
    expect(nameHash("")).toBe(0x811c9dc5);
    const text = JSON.stringify(generatedCover(hostile));
    for (const value of text.match(/"[^"]*"/g) ?? []) {
      expect(value).toMatch(/^"(hsl\(\d+ \d+% \d+%\)|sky|sun|x|y|r|colour|ridges|points)"$/);
    }
  });
});
