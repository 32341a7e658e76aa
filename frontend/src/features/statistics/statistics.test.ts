import { describe, expect, test } from "vitest";

import type { InstanceDTO } from "../../api/types";
import { instanceLabel } from "./statistics";

const world = { id: "w1", name: "World" } as InstanceDTO;

describe("instanceLabel", () => {
  test.each([
    ["an existing instance", "w1", [world], { kind: "name", text: "World" }],
    ["a removed instance", "gone", [world], { kind: "removed" }],
    ["an empty list", "w1", [], { kind: "removed" }],
    ["no list yet", "w1", undefined, { kind: "unknown", id: "w1" }],
  ])("%s", (_name, id, instances, label) => {
    expect(instanceLabel(id, instances)).toEqual(label);
  });
});
