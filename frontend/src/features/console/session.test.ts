import { describe, expect, it } from "vitest";

import { openLogSession, type LineSink } from "./session";

function fakeSource(listing: () => Promise<string[]>) {
  const listeners = new Set<(payload: unknown) => void>();
  return {
    emit: (payload: unknown) => listeners.forEach((l) => l(payload)),
    listeners,
    source: {
      subscribe: (l: (payload: unknown) => void) => {
        listeners.add(l);
        return () => listeners.delete(l);
      },
      list: listing,
    },
  };
}

function recordingSink() {
  const written: string[] = [];
  let clears = 0;
  const sink: LineSink = {
    writeln: (line) => written.push(line),
    clear: () => {
      clears++;
      written.length = 0;
    },
  };
  return { sink, written, clears: () => clears };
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

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("openLogSession", () => {
  it("subscribes before listing and writes the listing, then appended lines in order", async () => {
    const listing = deferred<string[]>();
    const { emit, listeners, source } = fakeSource(() => {
      // Subscribed already when the listing is asked for.
      expect(listeners.size).toBe(1);
      return listing.promise;
    });
    const { sink, written } = recordingSink();
    const session = openLogSession(sink, source);
    emit("during listing");
    expect(written).toEqual([]);
    listing.resolve(["first", "second"]);
    await flush();
    emit("after");
    emit(7);
    expect(written).toEqual(["first", "second", "during listing", "after", ""]);
    expect(session.lines()).toEqual(written);
  });

  it("ignores a failed listing and still writes appended lines", async () => {
    const { emit, source } = fakeSource(() => Promise.reject(new Error("no logs")));
    const { sink, written } = recordingSink();
    openLogSession(sink, source);
    emit("held");
    await flush();
    emit("live");
    expect(written).toEqual(["held", "live"]);
  });

  it("forgets everything on clear, so copying afterwards gives nothing", async () => {
    const { emit, source } = fakeSource(() => Promise.resolve(["a", "b"]));
    const { sink, written, clears } = recordingSink();
    const session = openLogSession(sink, source);
    await flush();
    session.clear();
    expect(session.lines()).toEqual([]);
    expect(written).toEqual([]);
    expect(clears()).toBe(1);
    emit("c");
    expect(session.lines()).toEqual(["c"]);
  });

  it("clearing before the listing arrives drops the held lines, not the listing", async () => {
    const listing = deferred<string[]>();
    const { emit, source } = fakeSource(() => listing.promise);
    const { sink } = recordingSink();
    const session = openLogSession(sink, source);
    emit("held");
    session.clear();
    listing.resolve(["listed"]);
    await flush();
    expect(session.lines()).toEqual(["listed"]);
  });

  it("writes nothing after dispose and unsubscribes", async () => {
    const listing = deferred<string[]>();
    const { emit, listeners, source } = fakeSource(() => listing.promise);
    const { sink, written } = recordingSink();
    const session = openLogSession(sink, source);
    session.dispose();
    expect(listeners.size).toBe(0);
    emit("late");
    listing.resolve(["listed"]);
    await flush();
    expect(written).toEqual([]);
  });
});
