import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { createAutosave, createLatest, launchArguments, typedStep } from "./autosave";

interface Copy {
  language: string;
  scale: number;
}

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("autosave", () => {
  function setup(saved: Copy = { language: "en", scale: 1 }) {
    const sent: Copy[] = [];
    const answers: ReturnType<typeof deferred<Copy>>[] = [];
    const applied: Copy[] = [];
    const failures: unknown[] = [];
    const autosave = createAutosave<Copy>({
      differs: (copy) => copy.language !== saved.language || copy.scale !== saved.scale,
      save: (copy) => {
        sent.push(copy);
        const answer = deferred<Copy>();
        answers.push(answer);
        return answer.promise;
      },
      onSaved: (answer) => applied.push(answer),
      onFailed: (err) => failures.push(err),
    });
    return { autosave, sent, answers, applied, failures };
  }

  test("three edits within 400 ms save once, with the last copy", async () => {
    const { autosave, sent } = setup();
    autosave.change({ language: "d", scale: 1 });
    await vi.advanceTimersByTimeAsync(150);
    autosave.change({ language: "de", scale: 1 });
    await vi.advanceTimersByTimeAsync(150);
    autosave.change({ language: "de-", scale: 1 });
    await vi.advanceTimersByTimeAsync(399);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([{ language: "de-", scale: 1 }]);
  });

  test("a copy equal to the saved record is not sent", async () => {
    const { autosave, sent } = setup();
    autosave.change({ language: "en", scale: 1 });
    await vi.advanceTimersByTimeAsync(400);
    expect(sent).toEqual([]);
  });

  test("two quick saves run in order and the second answer wins, even when the first answers last", async () => {
    const { autosave, sent, answers, applied } = setup();
    autosave.change({ language: "en", scale: 1.25 });
    await vi.advanceTimersByTimeAsync(400);
    autosave.change({ language: "en", scale: 1.5 });
    await vi.advanceTimersByTimeAsync(400);
    // The second waits behind the first.
    expect(sent).toHaveLength(1);
    answers[0].resolve({ language: "en", scale: 1.25 });
    await vi.advanceTimersByTimeAsync(0);
    expect(sent).toHaveLength(2);
    answers[1].resolve({ language: "en", scale: 1.5 });
    await vi.advanceTimersByTimeAsync(0);
    expect(applied).toEqual([{ language: "en", scale: 1.5 }]);
  });

  test("only the newest failure is reported; an older one is dropped", async () => {
    const { autosave, answers, applied, failures } = setup();
    autosave.change({ language: "fr", scale: 1 });
    await vi.advanceTimersByTimeAsync(400);
    autosave.change({ language: "de", scale: 1 });
    await vi.advanceTimersByTimeAsync(400);
    answers[0].reject(new Error("first"));
    await vi.advanceTimersByTimeAsync(0);
    answers[1].reject(new Error("second"));
    await vi.advanceTimersByTimeAsync(0);
    expect(failures.map((e) => (e as Error).message)).toEqual(["second"]);
    expect(applied).toEqual([]);
  });
});

describe("createLatest", () => {
  test("an older answer that comes last is not applied", async () => {
    vi.useRealTimers();
    const run = createLatest();
    const applied: string[] = [];
    const slow = deferred<string>();
    const first = run(() => slow.promise, (a) => applied.push(a));
    await run(() => Promise.resolve("newer"), (a) => applied.push(a));
    slow.resolve("older");
    await first;
    expect(applied).toEqual(["newer"]);
  });
});

describe("launchArguments", () => {
  test.each([
    ["unchanged keeps the stored list", "--a b c", ["--a b", "c"], ["--a b", "c"]],
    ["edited text is split at blanks", " --debug   --x ", ["--a b"], ["--debug", "--x"]],
    ["empty", "   ", ["--x"], []],
  ])("%s", (_name, text, stored, sent) => {
    expect(launchArguments(text, stored)).toEqual(sent);
  });
});

describe("typedStep", () => {
  test.each([
    ["5", 1, 10, 5],
    ["0", 1, 10, 1],
    ["11", 1, 10, 10],
    ["250", 1, 100, 100],
    ["-3", 1, 100, 1],
    [" 7 ", 1, 10, 7],
    ["2.5", 1, 10, null],
    ["abc", 1, 10, null],
    ["", 1, 10, null],
  ])("%j in %i…%i is %s", (text, min, max, value) => {
    expect(typedStep(text, min, max)).toBe(value);
  });
});
