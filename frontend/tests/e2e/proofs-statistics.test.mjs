// The statistics screen after a play session of the fake game, launched
// from the library through the container's own launch controller: the
// totals, the one launch and its row; then the same record once its
// instance is gone. No policy violation on the way.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { assertNothingSerious, callOk as call, eventually, fakeGameFolder, instanceRequest, startHarness } from "./harness.mjs";

let harness;
let game;

before(async () => {
  harness = await startHarness();
  // The fake game: it runs a few seconds and ends well. The session's
  // clock starts once the process runs, so on a loaded machine a shorter
  // game could count 0 seconds, and an instance never played for a second
  // is not the most played.
  game = fakeGameFolder("sleep 3\nexit 0\n");
});

after(async () => {
  await harness?.stop();
});

const statValue = (page, label) =>
  page.getByTestId("statistic").filter({ hasText: label }).locator(".stat__value");
const minutes = (seconds) => `${Math.floor(seconds / 60)}m`;

test("a play session of the fake game shows in the totals and as a row; once its instance is gone the row says so", async () => {
  let session = await harness.open({ hash: "#/library" });
  let { page } = session;
  await page.locator(".sidebar").waitFor();
  await call(page, "GameVersionController", "InstallLocalVersion", { id: "1.21.3", name: "1.21.3", sourcePath: game });
  await eventually(
    () => call(page, "GameVersionController", "ListInstalledVersions"),
    (list) => list.length === 1,
  );
  const instance = await call(page, "InstanceController", "CreateInstance", instanceRequest("Lantern", { gameVersionId: "1.21.3" }));

  await page.getByRole("link", { name: "Statistics" }).click();
  await page.getByText("No sessions yet").waitFor();

  // Without an account the launch asks first, naming the warning.
  await page.getByRole("link", { name: "Library" }).click();
  const card = page.getByTestId("instance-card").filter({ hasText: "Lantern" });
  await card.getByRole("button", { name: "Play" }).click();
  const ask = page.getByRole("dialog").filter({ hasText: "Launch anyway?" });
  await ask.waitFor();
  assert.equal(
    (await ask.locator(".dialog__message").textContent()).trim(),
    "No account is selected. The game will start without authentication data.",
  );
  await ask.getByRole("button", { name: "Play" }).click();
  await page.getByRole("status").filter({ hasText: "Started “Lantern”" }).waitFor();
  const stats = await eventually(
    () => call(page, "StatisticsController", "GetOverviewStatistics"),
    (s) => s.recentSessions.length === 1 && s.recentSessions[0].endedAt !== undefined,
  );
  assert.equal(stats.launchCount, 1);
  assert.equal(stats.mostPlayedInstanceId, instance.id);
  const [played] = stats.recentSessions;
  assert.equal(played.instanceId, instance.id);
  assert.equal(played.exitCode, 0);
  assert.equal(played.crashed, false);
  assert.ok(played.durationSeconds >= 1, JSON.stringify(played));
  await card.getByRole("button", { name: "Play" }).waitFor();

  await page.getByRole("link", { name: "Statistics" }).click();
  // The screen re-reads the statistics on its own: the launch is awaited.
  await statValue(page, "Launches").getByText("1", { exact: true }).waitFor();
  assert.equal(await statValue(page, "Total playtime").textContent(), minutes(stats.totalPlaytimeSeconds));
  assert.equal(await statValue(page, "Average session").textContent(), minutes(stats.averageSessionSeconds));
  assert.equal(await statValue(page, "Most played instance").textContent(), "Lantern");
  const rows = page.getByTestId("session-row");
  assert.equal(await rows.count(), 1);
  const row = rows.first();
  assert.equal(await row.locator(".operation-row__title").textContent(), "Lantern");
  assert.equal(await row.locator("time").getAttribute("datetime"), played.startedAt);
  assert.ok((await row.textContent()).includes(minutes(played.durationSeconds)));
  assert.equal(await row.getByText("Crashed").count(), 0);
  await assertNothingSerious(session, "statistics with a session");
  await session.screenshot("statistics-session");
  assert.deepEqual(session.violations, []);

  // The instance goes, and its sessions with it.
  await page.getByRole("link", { name: "Library" }).click();
  await card.getByRole("button", { name: "Instance actions" }).click();
  await page.getByRole("menuitem", { name: "Delete instance" }).click();
  await page.getByRole("dialog").getByRole("button", { name: "Delete" }).click();
  await page.getByRole("status").filter({ hasText: "Instance deleted" }).waitFor();
  const after = await eventually(
    () => call(page, "StatisticsController", "GetOverviewStatistics"),
    (s) => s.launchCount === 0,
  );
  assert.deepEqual(after.recentSessions, []);
  await page.getByRole("link", { name: "Statistics" }).click();
  await page.getByText("No sessions yet").waitFor();
  assert.deepEqual(session.violations, []);
  await session.close();

  // A record read before the instance went (the screen re-reads the
  // instances and the statistics each on its own) names it as removed.
  session = await harness.open({
    hash: "#/statistics",
    standIns: { StatisticsController: { GetOverviewStatistics: stats } },
  });
  ({ page } = session);
  await page.getByTestId("session-row").getByText("Removed instance").waitFor();
  assert.equal(await statValue(page, "Most played instance").textContent(), "Removed instance");
  assert.equal(await statValue(page, "Launches").textContent(), "1");
  assert.equal(await page.getByText("Lantern").count(), 0);
  await assertNothingSerious(session, "statistics with a removed instance");
  assert.deepEqual(session.violations, []);
  await session.close();
});
