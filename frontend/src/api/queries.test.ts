// @vitest-environment jsdom
import { QueryObserver } from "@tanstack/react-query";
import { afterEach, describe, expect, test, vi } from "vitest";

let answers: (() => Promise<unknown>)[] = [];
let count = 0;
vi.mock("./backend", () => ({
  backendCall: () => {
    count++;
    const next = answers.shift();
    return next ? next() : Promise.resolve([]);
  },
}));

const { createQueryClient, operationsQuery, pollIntervalMs } = await import("./queries");

afterEach(() => {
  vi.useRealTimers();
  answers = [];
  count = 0;
});

describe("operations polling", () => {
  test("polls every 8 s while reads succeed and stops after a failed one", async () => {
    vi.useFakeTimers();
    const client = createQueryClient();
    answers = [() => Promise.resolve([]), () => Promise.reject(new Error("database is locked"))];
    const observer = new QueryObserver(client, operationsQuery);
    const off = observer.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    expect(count).toBe(1);
    await vi.advanceTimersByTimeAsync(pollIntervalMs);
    expect(count).toBe(2);
    expect(observer.getCurrentResult().isError).toBe(true);
    await vi.advanceTimersByTimeAsync(pollIntervalMs * 3);
    expect(count).toBe(2); // no retry, no further polling
    off();
    client.clear();
  });
});
