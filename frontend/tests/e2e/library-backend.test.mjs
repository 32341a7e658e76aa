// The library against the container's own instance controller: instances
// created, pinned, edited and deleted through the page, and an existing
// game data folder found and imported. Skipped while the container does
// not bind the instance controller; controllers it does not bind yet
// answer from stand-ins.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { assertSettles, fakeGameFolder, startHarness, standInSettings, stockGameDataFolder } from "./harness.mjs";

let harness;

function standIns() {
  return {
    StatisticsController: {
      GetOverviewStatistics: { totalPlaytimeSeconds: 0, launchCount: 0, averageSessionSeconds: 0, recentSessions: [] },
    },
    SettingsController: { GetSettings: standInSettings },
    LauncherUpdateController: { CurrentVersion: "0.5.6" },
    NewsController: { Sync: { unreadCount: 0, items: [] } },
  };
}

const gameFolder = () => fakeGameFolder("exec sleep 120\n");

const installVersion = (page, id) =>
  page.evaluate(
    ([versionId, sourcePath]) =>
      window.GameVersionController.InstallLocalVersion({ id: versionId, name: versionId, sourcePath }),
    [id, gameFolder()],
  );

before(async () => {
  harness = await startHarness();
});

after(async () => {
  await harness?.stop();
});

// A controller the backend binds: present and frozen (an absent one would
// pass Object.isFrozen alone).
const isBound = (page, controller) =>
  page.evaluate((name) => typeof window[name] === "object" && Object.isFrozen(window[name]), controller);

async function openLibrary(t) {
  const session = await harness.open({ standIns: standIns(), hash: "#/library" });
  const { page } = session;
  await page.locator(".sidebar").waitFor();
  if (!(await isBound(page, "InstanceController"))) {
    await session.close();
    t.skip("the container does not bind the instance controller yet");
    return null;
  }
  return session;
}

const card = (page, name) => page.getByTestId("instance-card").filter({ has: page.getByTestId("instance-name").getByText(name, { exact: true }) });
const cardNames = (page) => page.getByTestId("instance-name").allTextContents();
// The library re-sorts once the backend has answered, so the order is
// awaited rather than read straight after the click.
const expectCardOrder = (page, names) => assertSettles(() => cardNames(page), names);

test("instances are created with the newest version preselected, pinned, edited and deleted", async (t) => {
  const session = await openLibrary(t);
  if (!session) return;
  const { page } = session;
  await page.getByText("Light your first world").waitFor();

  await installVersion(page, "1.20.4");
  await installVersion(page, "1.20.10");
  await page.reload();
  await page.locator(".sidebar").waitFor();

  for (const name of ["Alpha", "Beta"]) {
    await page.getByRole("button", { name: "Add instance" }).first().click();
    await page.getByRole("button", { name: /Create a new instance/ }).click();
    const dialog = page.getByTestId("create-instance-dialog");
    // The newest version is chosen once the installed versions have loaded.
    await assertSettles(() => dialog.getByRole("combobox", { name: "Game version" }).inputValue(), "1.20.10");
    await dialog.getByRole("textbox", { name: "Name" }).fill(name);
    await dialog.getByRole("button", { name: "Create" }).click();
    await page.getByRole("status").filter({ hasText: "Instance created" }).waitFor();
    await card(page, name).waitFor();
  }
  await page.getByTestId("instances-count").getByText("2 instances").waitFor();
  await expectCardOrder(page, ["Alpha", "Beta"]);

  await card(page, "Beta").getByRole("button", { name: "Pin" }).click();
  await expectCardOrder(page, ["Beta", "Alpha"]);

  await card(page, "Alpha").getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  await details.getByRole("tab", { name: "Settings" }).click();
  await page.evaluate(() => window.TestHostController.ClearCalls());
  await details.getByRole("textbox", { name: "Environment variables" }).fill("A=1\n\n=x");
  await details.getByRole("button", { name: "Save changes" }).click();
  await details.getByText("Invalid environment variable on line 3. Use KEY=VALUE.").waitFor();
  const calls = await session.calls();
  assert.equal(calls.filter((c) => c.method === "UpdateInstance").length, 0);

  await details.getByRole("textbox", { name: "Environment variables" }).fill("");
  await details.getByRole("textbox", { name: "Launch arguments" }).fill("  -a   -b ");
  await details.getByRole("button", { name: "Save changes" }).click();
  // The open dialog hides the rest of the page from the accessibility
  // tree, the toast included.
  await page.getByText("Instance settings saved").waitFor();
  const stored = await page.evaluate(async () => {
    const list = await window.InstanceController.ListInstances();
    return list.find((i) => i.name === "Alpha");
  });
  assert.deepEqual(stored.launchArguments, ["-a", "-b"]);
  assert.ok(existsSync(stored.directory), stored.directory);

  await details.getByRole("button", { name: "Delete instance" }).click();
  const confirm = page.getByRole("dialog").filter({ hasText: "and all of its files?" });
  assert.equal((await confirm.locator(".dialog__message").textContent()).trim(), "Delete “Alpha” and all of its files?");
  await confirm.getByRole("button", { name: "Delete" }).click();
  await page.getByRole("status").filter({ hasText: "Instance deleted" }).waitFor();
  await details.waitFor({ state: "detached" });
  await card(page, "Alpha").waitFor({ state: "detached" });
  assert.equal(existsSync(stored.directory), false);
  await session.screenshot("library-backend");
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("a found game data folder is summarised, survives a trip to the versions page and is imported", async (t) => {
  const source = stockGameDataFolder(harness.home, "1.21.0");
  const session = await openLibrary(t);
  if (!session) return;
  const { page } = session;
  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByRole("button", { name: /Import existing game data/ }).click();
  const wizard = page.getByTestId("import-wizard");
  const candidate = wizard.getByRole("button", { name: /Worlds: 2 · Mods: 1 · / });
  await candidate.waitFor();
  await candidate.click();
  await wizard.getByTestId("import-source").getByText(source).waitFor();
  await wizard.getByText("The detected version is not installed yet.").waitFor();
  await wizard.getByRole("textbox", { name: "Name" }).fill("Old world");

  await wizard.getByRole("button", { name: "Open game versions" }).click();
  await page.waitForFunction(() => window.location.hash === "#/versions");
  await installVersion(page, "1.21.0");
  await page.goBack();
  await page.waitForFunction(() => window.location.hash === "#/library");
  await wizard.getByTestId("import-source").getByText(source).waitFor();
  await assertSettles(() => wizard.getByRole("textbox", { name: "Name" }).inputValue(), "Old world");

  // The summary picks the version up once the versions list has it.
  const start = wizard.getByRole("button", { name: "Start import" });
  await page.waitForFunction(
    () => !document.querySelector('[data-testid="import-wizard"] .btn--primary')?.hasAttribute("disabled"),
  );
  await start.click();
  await wizard.getByTestId("import-success").waitFor();
  await wizard.getByText("Game data imported").waitFor();
  await session.screenshot("import-success");
  await wizard.getByRole("button", { name: "Close" }).first().click();
  await card(page, "Old world").waitFor();
  assert.ok(existsSync(join(source, "Saves", "first.vcdbs")), "the original folder is untouched");
  await session.close();
});

test("play starts the fake game and stop sends the graceful signal", async (t) => {
  const session = await openLibrary(t);
  if (!session) return;
  const { page } = session;
  if (!(await isBound(page, "LaunchController"))) {
    await session.close();
    t.skip("the container does not bind the launch controller yet");
    return;
  }
  await installVersion(page, "1.20.20");
  const created = await page.evaluate(() =>
    window.InstanceController.CreateInstance({
      name: "Runner",
      description: "",
      gameVersionId: "1.20.20",
      gameClient: "vanilla",
      directory: "",
      launchArguments: [],
      environmentVariables: {},
    }),
  );
  await page.reload();
  const runner = card(page, "Runner");
  await runner.waitFor();
  await runner.getByRole("button", { name: "Play" }).click();
  // Without a signed-in account the launch may ask first.
  const ask = page.getByRole("dialog").filter({ hasText: "Launch anyway?" });
  const started = page.getByRole("status").filter({ hasText: "Started “Runner”" });
  await Promise.race([ask.waitFor(), started.waitFor()]);
  if (await ask.isVisible()) await ask.getByRole("button", { name: "Play" }).click();
  await started.waitFor();
  await runner.getByRole("button", { name: "Stop" }).waitFor();
  await runner.getByRole("button", { name: "Stop" }).click();
  await page.getByRole("status").filter({ hasText: "A graceful stop signal was sent" }).waitFor();
  assert.ok(created.id);
  await session.close();
});
