import { describe, expect, test } from "vitest";

import { createI18n } from "../../i18n";
import type { OperationDTO } from "../../api/types";
import { operationTitle, percent, sizesKnown, splitOperations } from "./operations";

const i18n = createI18n();
const translator = { t: (key: string, params?: Record<string, unknown>) => i18n.t(key, params), exists: (key: string) => i18n.exists(key) };

function op(id: string, status: string, extra: Partial<OperationDTO> = {}): OperationDTO {
  return { id, type: "game_install", title: id, status, progress: 0, currentBytes: 0, totalBytes: 0, bytesPerSecond: 0, createdAt: "", ...extra };
}

describe("operationTitle", () => {
  test.each([
    ["a known key with parameters", { title: "plain", titleKey: "operation_restoring_mods_progress", titleParams: { done: "2", total: "5" } }, "Restoring mods 2 / 5"],
    ["a known key without parameters", { title: "plain", titleKey: "operation_restoring_files" }, "Restoring files"],
    ["no key", { title: "Installing 1.20.4" }, "Installing 1.20.4"],
    ["an unknown key", { title: "plain", titleKey: "operation_from_the_future" }, "plain"],
    ["a key that is not an operation title", { title: "plain", titleKey: "delete" }, "plain"],
    ["a hostile parameter stays text", { title: "plain", titleKey: "operation_installing_mod", titleParams: { name: "<b>x</b>" } }, "Installing <b>x</b>"],
  ])("%s", (_name, fields, title) => {
    expect(operationTitle(fields, translator)).toBe(title);
  });
});

describe("progress", () => {
  test.each([
    [0, 0],
    [0.426, 43],
    [1, 100],
    [1.7, 100],
    [-0.2, 0],
    [Number.NaN, 0],
  ])("%d reads %i%%", (progress, shown) => {
    expect(percent(progress)).toBe(shown);
  });

  test("sizes are known only with a total", () => {
    expect(sizesKnown({ totalBytes: 0 })).toBe(false);
    expect(sizesKnown({ totalBytes: 10 })).toBe(true);
  });

  test("queued and running are active, the rest history, in list order", () => {
    const list = [op("a", "completed"), op("b", "running"), op("c", "queued"), op("d", "failed"), op("e", "cancelled")];
    const { active, finished } = splitOperations(list);
    expect(active.map((o) => o.id)).toEqual(["b", "c"]);
    expect(finished.map((o) => o.id)).toEqual(["a", "d", "e"]);
  });
});
