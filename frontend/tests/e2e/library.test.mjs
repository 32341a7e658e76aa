// The library and the instance dialogs in Chromium against the test host:
// untrusted names and descriptions, accessibility of the screen, each
// dialog and tab, and the recovery suggestion from an injected event.
//
// The instance, launch and settings controllers answer from stand-ins in
// the page while the container does not bind them; a test whose stand-in
// the container has replaced is skipped, since its fixture no longer
// reaches the page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { assertNothingSerious, assertSettles, eventually, fakeGameFolder, startHarness, standInSettings } from "./harness.mjs";

let harness;

// The fixture instances' game version, installed from a folder through the
// real backend: the container binds the game-version controller.
async function installFixtureVersion() {
  const source = fakeGameFolder();
  const session = await harness.open({ standIns: standIns() });
  await session.page.locator(".sidebar").waitFor();
  await session.page.evaluate(
    (sourcePath) => window.GameVersionController.InstallLocalVersion({ id: "1.20.4", name: "1.20.4", sourcePath }),
    source,
  );
  await session.close();
}

before(async () => {
  harness = await startHarness();
  await installFixtureVersion();
});

after(async () => {
  await harness?.stop();
});

const hostileName = "<img src=x onerror=alert(1)>";
const hostileDescription = "<script>alert(1)</script>";

const instances = [
  {
    id: "i-hostile",
    name: hostileName,
    description: hostileDescription,
    gameVersionId: "1.20.4",
    gameClient: "vanilla",
    directory: "/tmp/instances/hostile",
    status: "ready",
    launchArguments: ["-c", "my server"],
    environmentVariables: { A: "1" },
    isPinned: false,
    createdAt: "2026-01-01T00:00:00Z",
    enabledModCount: 0,
    totalModCount: 0,
    playtimeSeconds: 3700,
  },
  {
    id: "i-plain",
    name: "Plain world",
    description: "",
    gameVersionId: "1.20.4",
    gameClient: "vanilla",
    directory: "/tmp/instances/plain",
    status: "ready",
    launchArguments: [],
    environmentVariables: {},
    isPinned: true,
    createdAt: "2026-01-02T00:00:00Z",
    enabledModCount: 0,
    totalModCount: 0,
    playtimeSeconds: 0,
  },
];

function standIns() {
  return {
    InstanceController: {
      ListInstances: () => window.__kstInstances ?? [],
      DeleteInstance: (id) => {
        window.__kstInstances = (window.__kstInstances ?? []).filter((i) => i.id !== id);
        return null;
      },
      DetectExistingVintageStoryData: [],
    },
    StatisticsController: {
      GetOverviewStatistics: { totalPlaytimeSeconds: 0, launchCount: 0, averageSessionSeconds: 0, recentSessions: [] },
    },
    SettingsController: { GetSettings: standInSettings },
    LaunchController: {
      ValidateLaunch: { valid: true, issues: [], warnings: [] },
      LaunchInstance: { id: "s1", instanceId: "i-hostile" },
    },
    LauncherUpdateController: { CurrentVersion: "0.5.6" },
    NewsController: { Sync: { unreadCount: 0, items: [] } },
  };
}

// The library with the two fixture instances, or null when the container
// binds the instance controller itself.
async function openLibrary(t) {
  const session = await harness.open({ standIns: standIns(), hash: "#/library" });
  const { page } = session;
  await page.evaluate((list) => {
    window.__kstInstances = list;
  }, instances);
  await page.locator(".sidebar").waitFor();
  const bound = await page.evaluate(() => Object.isFrozen(window.InstanceController));
  if (bound) {
    await session.close();
    t.skip("the container binds the instance controller: the fixture does not reach the page");
    return null;
  }
  await page.getByTestId("instance-card").first().waitFor();
  return session;
}

test("untrusted names and descriptions show literally on the card, in the details, the delete confirmation and the toasts", async (t) => {
  const session = await openLibrary(t);
  if (!session) return;
  const { page } = session;
  const card = page.getByTestId("instance-card").filter({ hasText: hostileName });
  assert.equal(await card.getByTestId("instance-name").textContent(), hostileName);

  await card.getByRole("button", { name: "Play" }).click();
  await page.getByRole("status").filter({ hasText: `Started “${hostileName}”` }).waitFor();

  await card.getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  assert.equal(await details.getByTestId("details-name").textContent(), hostileName);
  assert.equal(await details.getByTestId("details-description").textContent(), hostileDescription);

  await details.getByRole("tab", { name: "Settings" }).click();
  await details.getByRole("button", { name: "Delete instance" }).click();
  const confirm = page.getByRole("dialog").filter({ hasText: "and all of its files?" });
  assert.equal(
    (await confirm.locator(".dialog__message").textContent()).trim(),
    `Delete “${hostileName}” and all of its files?`,
  );
  await session.screenshot("library-delete-confirmation");
  await confirm.getByRole("button", { name: "Delete" }).click();
  await page.getByRole("status").filter({ hasText: "Instance deleted" }).waitFor();
  await details.waitFor({ state: "detached" });
  await page.getByTestId("instance-card").filter({ hasText: hostileName }).waitFor({ state: "detached" });

  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__kstOwned), undefined);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("nothing serious for axe on the library, each dialog and each tab", async (t) => {
  const session = await openLibrary(t);
  if (!session) return;
  const { page } = session;
  await session.screenshot("library");
  await assertNothingSerious(session, "library");

  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByTestId("add-instance-dialog").waitFor();
  await assertNothingSerious(session, "add instance");
  await page.getByRole("button", { name: /Create a new instance/ }).click();
  await page.getByTestId("create-instance-dialog").waitFor();
  await assertNothingSerious(session, "create instance");
  await page.keyboard.press("Escape");

  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByRole("button", { name: /Import existing game data/ }).click();
  await page.getByTestId("import-wizard").getByText("No existing game data found").waitFor();
  await assertNothingSerious(session, "import wizard");
  await page.keyboard.press("Escape");

  const card = page.getByTestId("instance-card").filter({ hasText: "Plain world" });
  for (const [item, testId] of [
    ["Export instance", "export-dialog"],
    ["Clone instance", "clone-dialog"],
  ]) {
    await card.getByRole("button", { name: "Instance actions" }).click();
    await page.getByRole("menuitem", { name: item }).click();
    await page.getByTestId(testId).waitFor();
    await assertNothingSerious(session, item);
    await page.keyboard.press("Escape");
    await page.getByTestId(testId).waitFor({ state: "detached" });
  }

  await card.getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  for (const tab of ["Overview", "Mods", "Settings", "Backups"]) {
    await details.getByRole("tab", { name: tab }).click();
    await details.getByRole("tab", { name: tab, selected: true }).waitFor();
    if (tab === "Mods") await details.getByText("Could not load mods").waitFor();
    if (tab === "Backups") await details.getByTestId("backups-tab").getByRole("button", { name: "Retry" }).waitFor();
    await session.screenshot(`details-${tab.toLowerCase()}`);
    await assertNothingSerious(session, `details ${tab}`);
  }
  assert.deepEqual(session.violations, []);
  await session.close();
});

// The name of the focused element and of the card it is on.
function focused(page) {
  return page.evaluate(() => {
    const element = document.activeElement;
    return {
      name: element?.getAttribute("aria-label") ?? element?.textContent ?? "",
      card: element?.closest("[data-testid=instance-card]")?.getAttribute("aria-label") ?? null,
    };
  });
}

test("a card's actions menu opens from its button by pointer or key, beside it, gives focus back, and gives way to another card's", async (t) => {
  const session = await openLibrary(t);
  if (!session) return;
  const { page } = session;
  const plain = page.getByTestId("instance-card").filter({ hasText: "Plain world" });
  const hostile = page.getByTestId("instance-card").filter({ hasText: hostileName });
  const plainButton = plain.getByRole("button", { name: "Instance actions" });
  const menu = page.getByRole("menu");
  assert.equal(await plainButton.getAttribute("aria-haspopup"), "menu");
  assert.equal(await menu.count(), 0);

  // By key: Enter opens with the first item focused, Escape gives the
  // button its focus back, ArrowDown opens again.
  await plainButton.focus();
  await page.keyboard.press("Enter");
  await plain.getByRole("button", { name: "Instance actions", expanded: true }).waitFor();
  await assertSettles(() => focused(page), { name: "Overview", card: null }, "the first item has the focus");
  await page.keyboard.press("ArrowDown");
  await assertSettles(() => focused(page), { name: "Settings", card: null }, "the arrow moves through the items");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
  await assertSettles(() => focused(page), { name: "Instance actions", card: "Plain world" }, "the button has the focus back");
  await page.keyboard.press("ArrowDown");
  await page.getByRole("menuitem", { name: "Overview" }).waitFor();
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });

  // By pointer: the menu opens beside its button, its right edge on the
  // button's; another card's button closes it and opens its own.
  await plainButton.click();
  await page.getByRole("menuitem", { name: "Overview" }).waitFor();
  const placement = await eventually(
    async () => {
      const [button, box] = [await plainButton.boundingBox(), await menu.boundingBox()];
      return {
        rightEdges: Math.round(Math.abs(button.x + button.width - (box.x + box.width))),
        gap: Math.round(Math.min(Math.abs(box.y - (button.y + button.height)), Math.abs(button.y - (box.y + box.height)))),
      };
    },
    (p) => p.rightEdges <= 1 && p.gap <= 10,
  );
  assert.ok(placement.rightEdges <= 1 && placement.gap <= 10, `the menu sits beside its button: ${JSON.stringify(placement)}`);
  await hostile.getByRole("button", { name: "Instance actions" }).click();
  await hostile.getByRole("button", { name: "Instance actions", expanded: true }).waitFor();
  await plain.getByRole("button", { name: "Instance actions", expanded: false }).waitFor();
  await assertSettles(() => menu.count(), 1, "one menu is open");
  await page.getByRole("menuitem", { name: "Export instance" }).click();
  await page.getByTestId("export-dialog").waitFor();
  await menu.waitFor({ state: "detached" });
  await page.keyboard.press("Escape");
  await page.getByTestId("export-dialog").waitFor({ state: "detached" });
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("an injected recovery suggestion shows its changes; a kept state stays quiet; the restore fails without breaking the dialog", async () => {
  // The shell mounts the dialog on every screen, with or without
  // instances.
  const session = await harness.open({ standIns: standIns(), hash: "#/library" });
  const { page } = session;
  await page.locator(".sidebar").waitFor();
  const suggestion = (stateSignature) => ({
    instanceId: "i-plain",
    recordedAt: "2026-01-02T10:00:00Z",
    snapshotId: "snap-1",
    snapshotExists: true,
    changes: {
      gameVersionFrom: "1.20.3",
      gameVersionTo: "1.20.4",
      updated: [{ name: hostileName, from: "1.0", to: "1.1" }],
      added: [],
      removed: [{ name: "Old mod", from: "0.9" }],
    },
    stateSignature,
  });
  const dialog = page.getByTestId("recovery-dialog");

  await session.publish("game:recovery-suggestion", suggestion("a".repeat(64)));
  await dialog.waitFor();
  const rows = await dialog.locator(".change-list__row").allTextContents();
  assert.deepEqual(rows, ["Vintage Story1.20.31.20.4", `Updated${hostileName}1.01.1`, "RemovedOld mod0.9"]);
  await assertNothingSerious(session, "recovery dialog");
  await session.screenshot("recovery-dialog");

  // The snapshot of this suggestion does not exist (nor, yet, a snapshot
  // controller): the restore fails, the dialog stays.
  await dialog.getByRole("button", { name: "Restore last known good" }).click();
  await page.getByRole("alert").waitFor();
  await dialog.waitFor();

  await dialog.getByRole("button", { name: "Keep current state" }).click();
  await dialog.waitFor({ state: "detached" });
  await session.publish("game:recovery-suggestion", suggestion("a".repeat(64)));
  await session.publish("game:recovery-suggestion", { ...suggestion("b".repeat(64)), snapshotExists: false });
  await dialog.getByText("No snapshot to restore").waitFor();
  assert.equal(await dialog.getByRole("button", { name: "Restore last known good" }).count(), 0);
  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.deepEqual(session.violations, []);
  await session.close();
});
