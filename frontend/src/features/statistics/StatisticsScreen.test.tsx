// @vitest-environment jsdom
import { afterEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, fakeBackend, renderScreen, settle } = await import("../testkit");
const { StatisticsScreen } = await import("./StatisticsScreen");
import type { StatisticsDTO } from "../../api/types";

const played: StatisticsDTO = {
  totalPlaytimeSeconds: 5400,
  launchCount: 2,
  averageSessionSeconds: 2700,
  mostPlayedInstanceId: "w1",
  recentSessions: [
    { id: "s2", instanceId: "gone", versionId: "1.20.4", startedAt: "2026-12-31T09:00:00Z", durationSeconds: 600, crashed: true, recovered: false },
    { id: "s1", instanceId: "w1", versionId: "1.20.4", startedAt: "2026-12-30T09:00:00Z", durationSeconds: 4800, crashed: false, recovered: false },
  ],
};

afterEach(() => {
  document.body.innerHTML = "";
});

describe("statistics", () => {
  test("totals and sessions, a removed instance named so", async () => {
    fakeBackend({
      StatisticsController: { GetOverviewStatistics: played },
      InstanceController: { ListInstances: [{ id: "w1", name: "World" }] },
    });
    const { element } = await renderScreen(<StatisticsScreen />, { path: "/statistics" });
    await settle();
    const totals = [...element.querySelectorAll('[data-testid="statistic"] .stat__value')].map((e) => e.textContent);
    expect(totals).toEqual(["1h 30m", "2", "45m", "World"]);
    const rows = [...element.querySelectorAll('[data-testid="session-row"]')];
    expect(rows.map((r) => r.querySelector(".operation-row__title")?.textContent)).toEqual(["Removed instance", "World"]);
    expect(rows[0].textContent).toContain("Crashed");
    expect(rows[1].textContent).not.toContain("Crashed");
  });

  test("no sessions yet", async () => {
    fakeBackend({
      StatisticsController: { GetOverviewStatistics: { totalPlaytimeSeconds: 0, launchCount: 0, averageSessionSeconds: 0, recentSessions: [] } },
    });
    const { element } = await renderScreen(<StatisticsScreen />, { path: "/statistics" });
    await settle();
    expect(element.textContent).toContain("No sessions yet");
  });

  test("a failure offers a retry", async () => {
    fakeBackend({
      StatisticsController: {
        GetOverviewStatistics: () => {
          throw new Error("DATABASE: locked");
        },
      },
    });
    const { element } = await renderScreen(<StatisticsScreen />, { path: "/statistics" });
    await settle();
    expect(element.textContent).toContain("Could not load statistics");
    expect(byText(element, "button", "Retry")).toBeDefined();
  });
});
