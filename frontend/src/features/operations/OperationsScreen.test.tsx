// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

// The terminal needs a real browser; the browser tests drive it.
vi.mock("../console/LogConsole", () => ({ default: () => null }));

const { byText, click, fakeBackend, renderScreen, settle } = await import("../testkit");
const { OperationsScreen } = await import("./OperationsScreen");
const { useToastStore } = await import("../../stores/toast");
const { useConfirmStore } = await import("../../ui/confirm");
import type { OperationDTO } from "../../api/types";

function op(id: string, status: string, extra: Partial<OperationDTO> = {}): OperationDTO {
  return { id, type: "game_install", title: `Title ${id}`, status, progress: 0, currentBytes: 0, totalBytes: 0, bytesPerSecond: 0, createdAt: "2026-12-31T10:00:00Z", ...extra };
}

const titles = (root: ParentNode, testId: string) =>
  [...root.querySelectorAll(`[data-testid="${testId}"] [data-testid="operation-title"]`)].map((e) => e.textContent);

beforeEach(() => {
  useToastStore.getState().dismiss();
  useConfirmStore.setState({ request: undefined, busy: false });
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("operations", () => {
  test("running work shows its progress and sizes; titles come from their keys", async () => {
    fakeBackend({
      OperationController: {
        ListOperations: [
          op("a", "running", { progress: 0.5, currentBytes: 512 * 1024, totalBytes: 1024 * 1024 }),
          op("b", "queued", { titleKey: "operation_restoring_mods_progress", titleParams: { done: "2", total: "5" } }),
          op("c", "completed"),
        ],
      },
    });
    const { element } = await renderScreen(<OperationsScreen />, { path: "/operations" });
    await settle();
    expect(titles(element, "active-operation")).toEqual(["Title a", "Restoring mods 2 / 5"]);
    expect(titles(element, "finished-operation")).toEqual(["Title c"]);
    expect(element.textContent).toContain("50%");
    expect(element.querySelector('[data-testid="operation-bytes"]')?.textContent).toBe("512.0 KB of 1.0 MB");
  });

  test("cancel stops the operation and says it was removed", async () => {
    let list = [op("a", "running")];
    const backend = fakeBackend({
      OperationController: {
        ListOperations: () => list,
        CancelOperation: () => {
          list = [];
        },
      },
    });
    const { element } = await renderScreen(<OperationsScreen />, { path: "/operations" });
    await settle();
    await click(byText(element, "button", "Cancel"));
    expect(backend.of("CancelOperation").map((c) => c.args)).toEqual([["a"]]);
    expect(useToastStore.getState().message).toBe("Operation cancelled and removed");
    expect(element.textContent).toContain("No operations");
  });

  test("a failed operation shows its error; clearing the history toasts the count", async () => {
    let list = [op("a", "failed", { errorMessage: "disk full" }), op("b", "cancelled")];
    const backend = fakeBackend({
      OperationController: {
        ListOperations: () => list,
        ClearOperationHistory: () => {
          list = [];
          return 2;
        },
      },
    });
    const { element } = await renderScreen(<OperationsScreen />, { path: "/operations" });
    await settle();
    expect(element.textContent).toContain("disk full");
    expect(element.textContent).toContain("No active operations");
    await click(byText(element, "button", "Clear history"));
    expect(backend.of("ClearOperationHistory")).toHaveLength(0);
    await click(byText(document.body, ".dialog button", "Clear history"));
    expect(backend.of("ClearOperationHistory")).toHaveLength(1);
    expect(useToastStore.getState().message).toBe("2 operations removed");
  });

  test("a list that cannot be read offers a retry", async () => {
    fakeBackend({
      OperationController: {
        ListOperations: () => {
          throw new Error("DATABASE: locked");
        },
      },
    });
    const { element } = await renderScreen(<OperationsScreen />, { path: "/operations" });
    await settle();
    expect(element.textContent).toContain("Could not load operations");
    expect(byText(element, "button", "Retry")).toBeDefined();
  });
});
