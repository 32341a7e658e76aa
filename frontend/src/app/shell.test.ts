import { describe, expect, test } from "vitest";

import { createQueryClient, queryKeys } from "../api/queries";
import type { OperationDTO } from "../api/types";
import { clampUiScale } from "./AppShell";
import { stepForEvent, stepForKey, stepForMouseButton } from "./navigation";
import { anyRunning, applyOperationEvent } from "./operationEvents";

function op(id: string, status: string, extra: Partial<OperationDTO> = {}): OperationDTO {
  return { id, status, type: "t", title: id, progress: 0, currentBytes: 0, totalBytes: 0, bytesPerSecond: 0, createdAt: "", ...extra };
}

describe("operation events", () => {
  test("merge by id, put unknown ones first, ignore removals of unknown ids", () => {
    const client = createQueryClient();
    client.setQueryData(queryKeys.operations, [op("a", "queued", { title: "A" })]);
    applyOperationEvent(client, "operation:progress", { id: "a", status: "running", progress: 0.5 });
    applyOperationEvent(client, "operation:created", { id: "b", status: "running" });
    const before = client.getQueryData<OperationDTO[]>(queryKeys.operations);
    applyOperationEvent(client, "operation:removed", { id: "nope" });
    expect(client.getQueryData(queryKeys.operations)).toBe(before);
    expect(before!.map((o) => [o.id, o.status, o.title, o.progress])).toEqual([
      ["b", "running", undefined, undefined],
      ["a", "running", "A", 0.5],
    ]);
    expect(anyRunning(before)).toBe(true);
    applyOperationEvent(client, "operation:completed", { id: "b", status: "completed" });
    applyOperationEvent(client, "operation:removed", { id: "a" });
    const after = client.getQueryData<OperationDTO[]>(queryKeys.operations)!;
    expect(after.map((o) => o.id)).toEqual(["b"]);
    expect(anyRunning(after)).toBe(false);
  });

  test("an event before the first read starts the list", () => {
    const client = createQueryClient();
    applyOperationEvent(client, "operation:created", { id: "x", status: "running" });
    expect(client.getQueryData<OperationDTO[]>(queryKeys.operations)!.map((o) => o.id)).toEqual(["x"]);
    applyOperationEvent(client, "operation:created", { nope: 1 });
    expect(client.getQueryData<OperationDTO[]>(queryKeys.operations)).toHaveLength(1);
  });
});

describe("interface scale", () => {
  test.each([
    [2, 1.5],
    [0.5, 0.75],
    [1.25, 1.25],
    [undefined, 1],
    [Number.NaN, 1],
  ])("%s is applied as %s", (value, expected) => {
    expect(clampUiScale(value)).toBe(expected);
  });
});

describe("history steps", () => {
  const key = (k: string, mods: Partial<Record<"altKey" | "ctrlKey" | "metaKey" | "shiftKey", boolean>>) => ({
    key: k,
    altKey: false,
    ctrlKey: false,
    metaKey: false,
    shiftKey: false,
    ...mods,
  });
  test("buttons, keys and window events", () => {
    expect([3, 4, 0, 1].map(stepForMouseButton)).toEqual([-1, 1, null, null]);
    expect(stepForKey(key("ArrowLeft", { altKey: true }))).toBe(-1);
    expect(stepForKey(key("ArrowRight", { altKey: true }))).toBe(1);
    expect(stepForKey(key("ArrowLeft", { altKey: true, shiftKey: true }))).toBeNull();
    expect(stepForKey(key("ArrowLeft", {}))).toBeNull();
    expect([-1, 1, 0, "x"].map(stepForEvent)).toEqual([-1, 1, null, null]);
  });
});
