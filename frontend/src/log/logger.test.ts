import { describe, expect, test, vi } from "vitest";

import { batchDelayMs, createLogger, truncateMessage, type LogLine } from "./logger";

function harness() {
  let now = 0;
  const sent: LogLine[] = [];
  const timers: { fn: () => void; at: number }[] = [];
  const logger = createLogger({
    send: async (line) => {
      sent.push(line);
    },
    now: () => now,
    setTimer: (fn, ms) => {
      const timer = { fn, at: now + ms };
      timers.push(timer);
      return timer;
    },
    clearTimer: (handle) => {
      const i = timers.indexOf(handle as (typeof timers)[number]);
      if (i >= 0) timers.splice(i, 1);
    },
  });
  const advance = async (ms: number) => {
    now += ms;
    for (const timer of timers.filter((t) => t.at <= now)) {
      timers.splice(timers.indexOf(timer), 1);
      timer.fn();
    }
    await Promise.resolve();
    await new Promise((r) => setImmediate(r));
  };
  return { logger, sent, advance };
}

describe("frontendLogger", () => {
  test("identical warnings within 30 s send one line, then a summary at their level", async () => {
    const { logger, sent, advance } = harness();
    for (let i = 0; i < 100; i++) {
      logger.warn("disk almost full", { b: "2", a: "1" });
      await advance(100);
    }
    logger.info("something else");
    await advance(batchDelayMs);
    expect(sent.map((l) => [l.level, l.message])).toEqual([
      ["warn", "disk almost full"],
      ["warn", "Suppressed 99 repeated log lines"],
      ["info", "something else"],
    ]);
  });

  test("one repeat is said in the singular; the same line after 30 s starts anew", async () => {
    const { logger, sent, advance } = harness();
    logger.error("boom");
    logger.error("boom");
    await advance(30_000);
    logger.error("boom");
    await advance(batchDelayMs);
    expect(sent.map((l) => l.message)).toEqual(["boom", "Suppressed 1 repeated log line", "boom"]);
  });

  test("debug lines are dropped", async () => {
    const { logger, sent, advance } = harness();
    logger.debug("noise");
    await advance(batchDelayMs);
    expect(sent).toEqual([]);
  });

  test("50 lines go at once; a single line waits 500 ms", async () => {
    const { logger, sent, advance } = harness();
    for (let i = 0; i < 50; i++) logger.info(`line ${i}`);
    await advance(0);
    expect(sent).toHaveLength(50);
    logger.info("alone");
    await advance(batchDelayMs - 1);
    expect(sent).toHaveLength(50);
    await advance(1);
    expect(sent).toHaveLength(51);
  });

  test("a failed send goes to the console", async () => {
    const warn = vi.fn();
    const logger = createLogger({ send: () => Promise.reject(new Error("no")), console: { warn } });
    logger.error("lost", { k: "v" });
    await logger.flush();
    expect(warn).toHaveBeenCalledWith("[launcher] lost", { k: "v" });
  });
});

describe("frontendLogger order", () => {
  test("a flush while a batch is still being sent waits for it, so the lines keep their order", async () => {
    const sent: string[] = [];
    const answers: (() => void)[] = [];
    const logger = createLogger({
      send: (line) => {
        sent.push(line.message);
        return new Promise((resolve) => answers.push(() => resolve(undefined)));
      },
    });
    logger.info("one");
    logger.info("two");
    const first = logger.flush();
    logger.info("three");
    const second = logger.flush();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent).toEqual(["one"]);
    for (let round = 0; round < 10 && (sent.length < 3 || answers.length > 0); round++) {
      answers.shift()?.();
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    await Promise.all([first, second]);
    expect(sent).toEqual(["one", "two", "three"]);
  });
});

describe("truncateMessage", () => {
  test.each([
    ["short text stays", "abc", "abc"],
    ["a long text is cut to 4000", "a".repeat(5000), "a".repeat(4000)],
    ["an emoji across the cut is left out whole", "a".repeat(3999) + "😀" + "b".repeat(1000), "a".repeat(3999)],
    ["an emoji ending at the cut stays", "a".repeat(3998) + "😀" + "b", "a".repeat(3998) + "😀"],
  ])("%s", (_name, input, expected) => {
    const out = truncateMessage(input);
    expect(out).toBe(expected);
    expect(out.isWellFormed()).toBe(true);
  });
});
