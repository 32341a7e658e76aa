// @vitest-environment jsdom
import { afterEach, expect, test, vi } from "vitest";

vi.mock("../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { fakeBackend, renderScreen, settle } = await import("../features/testkit");
const { AppShell } = await import("./AppShell");

let unmount: (() => void) | undefined;
afterEach(() => unmount?.());

test("a failing shell list leaves the shell up instead of reloading it without end", async () => {
  const backend = fakeBackend({
    AccountController: { ListAccounts: [] },
    InstanceController: {
      ListInstances: () => {
        throw new Error("INTERNAL_ERROR: the database is locked");
      },
    },
    GameVersionController: { ListInstalledVersions: [] },
    OperationController: { ListOperations: [] },
    StatisticsController: { GetOverviewStatistics: {} },
    SettingsController: { GetSettings: { language: "en", uiScale: 1 } },
  });
  const screen = await renderScreen(<AppShell />);
  unmount = screen.unmount;
  await settle(40);
  expect(screen.element.textContent).not.toContain("Loading Kestrune…");
  expect(screen.element.textContent).toContain("the database is locked");
  // The first read and the library's own, not one per render.
  expect(backend.of("ListInstances").length).toBeLessThanOrEqual(3);
});
