// The library against the container's own controllers, for what its other
// browser tests leave open: the first instance made through the create
// dialog, launch warnings one per line and launch issues in one toast, an
// existing-data import cancelled while it runs, a failed restore that keeps
// the recovery dialog and a kept recovery state that stays quiet for its
// signature, and the backups tab failing without breaking the details
// dialog while no snapshot controller is bound.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
  assertNothingSerious,
  callOk,
  callsOf,
  eventually,
  fakeGameFolder,
  instanceRequest,
  startHarness,
  stockGameDataFolder,
} from "./harness.mjs";

let harness;

before(async () => {
  harness = await startHarness();
});

after(async () => {
  await harness?.stop();
});

// The fake game: it runs until it is told to stop.
const gameFolder = () => fakeGameFolder("exec sleep 120\n");

// What a call to a method the backend does not bind shows.
const unavailable = "This part of the launcher is not available.";

async function installVersion(page, id) {
  await callOk(page, "GameVersionController", "InstallLocalVersion", { id, name: id, sourcePath: gameFolder() });
  await eventually(
    () => callOk(page, "GameVersionController", "ListInstalledVersions"),
    (list) => list.some((v) => v.id === id),
  );
}

const createInstance = (page, name, gameVersionId) =>
  callOk(page, "InstanceController", "CreateInstance", instanceRequest(name, { gameVersionId }));

async function openLibrary(options = {}) {
  const session = await harness.open({ hash: "#/library", ...options });
  await session.page.locator(".sidebar").waitFor();
  return session;
}

const card = (page, name) =>
  page
    .getByTestId("instance-card")
    .filter({ has: page.getByTestId("instance-name").getByText(name, { exact: true }) });

const toast = (page, text) => page.getByRole("status").filter({ hasText: text });

// A controller the backend binds is present and frozen; a stand-in's is
// neither.
const isBound = (page, controller) =>
  page.evaluate((name) => typeof window[name] === "object" && Object.isFrozen(window[name]), controller);

test("the first instance made in the create dialog shows its card, the count of one and the created toast", async () => {
  const session = await openLibrary();
  const { page } = session;
  await installVersion(page, "1.21.0");
  await page.getByText("Light your first world").waitFor();

  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByRole("button", { name: /Create a new instance/ }).click();
  const dialog = page.getByTestId("create-instance-dialog");
  await eventually(
    () => dialog.getByRole("combobox", { name: "Game version" }).inputValue(),
    (value) => value === "1.21.0",
  );
  await dialog.getByRole("textbox", { name: "Name" }).fill("  Meadow  ");
  await callOk(page, "TestHostController", "ClearCalls");
  await dialog.getByRole("button", { name: "Create" }).click();
  await toast(page, "Instance created").waitFor();
  await dialog.waitFor({ state: "detached" });
  await card(page, "Meadow").waitFor();
  await page.getByTestId("instances-count").getByText("1 instance", { exact: true }).waitFor();
  const created = await callsOf(session, "CreateInstance");
  assert.deepEqual(
    created.map((c) => c.args),
    [[instanceRequest("Meadow")]],
  );
  // The card clips what lies outside it: its cover's ring, reached by key,
  // lies within the card's inner edge.
  await page.locator(".library__toolbar select").focus();
  await page.keyboard.press("Tab");
  const ring = await eventually(
    () =>
      page.evaluate(() => {
        const cover = document.activeElement;
        if (!cover?.classList.contains("instance-card__cover")) return null;
        const style = getComputedStyle(cover);
        const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
        const box = cover.getBoundingClientRect();
        const card = cover.closest("[data-testid=instance-card]");
        const edge = card.getBoundingClientRect();
        const [left, top] = [edge.left + card.clientLeft, edge.top + card.clientTop];
        const inside =
          box.left - reach >= left &&
          box.top - reach >= top &&
          box.right + reach <= left + card.clientWidth &&
          box.bottom + reach <= top + card.clientHeight;
        return { outline: style.outlineStyle, inside };
      }),
    (r) => r !== null,
  );
  assert.deepEqual(ring, { outline: "solid", inside: true }, "the cover's focus ring is inside the card");
  const [instance] = await callOk(page, "InstanceController", "ListInstances");
  await callOk(page, "InstanceController", "DeleteInstance", instance.id, true);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("launch warnings ask first, one per line, and the launch follows; launch issues toast joined and launch nothing", async () => {
  // The backend's validation is the one the container binds; its warnings
  // and issues for a given instance are fixed by its own tests. Here the
  // answer is the test's, so that two of each reach the page.
  const session = await openLibrary({
    standIns: { LaunchController: { ValidateLaunch: () => window.__kstValidation } },
    init: () => {
      window.__kstValidation = {
        valid: true,
        issues: [],
        warnings: [
          "No account is selected. The game will start without authentication data.",
          "OptiTime is installed in this instance.",
        ],
      };
    },
  });
  const { page } = session;
  await installVersion(page, "1.21.2");
  const instance = await createInstance(page, "Lighthouse", "1.21.2");
  await page.reload();
  const lighthouse = card(page, "Lighthouse");
  await lighthouse.waitFor();

  await lighthouse.getByRole("button", { name: "Play" }).click();
  const ask = page.getByRole("dialog").filter({ hasText: "Launch anyway?" });
  await ask.waitFor();
  // Rendered lines, as the reader sees them.
  assert.equal(
    await ask.locator(".dialog__message").innerText(),
    "No account is selected. The game will start without authentication data.\nOptiTime is installed in this instance.",
  );
  await session.screenshot("library-launch-warnings");
  await ask.getByRole("button", { name: "Cancel" }).click();
  await ask.waitFor({ state: "detached" });
  assert.deepEqual(await callsOf(session, "LaunchInstance"), [], "a declined warning launches nothing");

  await lighthouse.getByRole("button", { name: "Play" }).click();
  await ask.waitFor();
  await ask.getByRole("button", { name: "Play" }).click();
  await toast(page, "Started “Lighthouse”").waitFor();
  await lighthouse.getByRole("button", { name: "Stop" }).click();
  await toast(page, "A graceful stop signal was sent").waitFor();
  await lighthouse.getByRole("button", { name: "Play" }).waitFor();

  await page.evaluate(() => {
    window.__kstValidation = {
      valid: false,
      issues: ["The selected account must be authenticated again", "The instance is already running"],
      warnings: ["No account is selected. The game will start without authentication data."],
    };
  });
  await callOk(page, "TestHostController", "ClearCalls");
  await lighthouse.getByRole("button", { name: "Play" }).click();
  await page
    .getByText("The selected account must be authenticated again. The instance is already running", { exact: true })
    .waitFor();
  await lighthouse.getByRole("button", { name: "Play" }).and(page.locator(":enabled")).waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0, "an invalid launch asks nothing");
  assert.deepEqual(await callsOf(session, "LaunchInstance"), []);

  await eventually(
    () => callOk(page, "InstanceController", "DeleteInstance", instance.id, true).then(() => true, () => false),
    Boolean,
  );
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("an existing-data import cancelled while it runs shows the cancelled step; it cannot be closed meanwhile", async () => {
  const source = stockGameDataFolder(harness.home, "1.21.4");
  // Finding and inspecting the folder is the container's. The import's
  // operation is held running by the test: the real copy of a small folder
  // ends before a click could reach it, and nothing in the backend can hold
  // it without a hook of its own. The cancellation of a running copy is
  // the backend's own test.
  const session = await openLibrary({
    standIns: {
      InstanceController: {
        StartExistingDataImport: () => {
          window.__kstImport = {
            id: "op-held-import",
            type: "existing_data_import",
            title: "Importing Vintage Story data",
            titleKey: "operation_title_existing_data_import",
            status: "running",
            progress: 0.4,
            currentBytes: 4,
            totalBytes: 10,
            bytesPerSecond: 0,
            createdAt: new Date().toISOString(),
            startedAt: new Date().toISOString(),
          };
          return window.__kstImport;
        },
      },
      OperationController: {
        ListOperations: () => (window.__kstImport ? [window.__kstImport] : []),
        CancelOperation: (id) => {
          if (window.__kstImport?.id === id) window.__kstImport.status = "cancelled";
          return null;
        },
      },
    },
  });
  const { page } = session;
  await installVersion(page, "1.21.4");
  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByRole("button", { name: /Import existing game data/ }).click();
  const wizard = page.getByTestId("import-wizard");
  await wizard.getByRole("button", { name: /Worlds: 2 · Mods: 1 · / }).click();
  await wizard.getByTestId("import-source").getByText(source).waitFor();
  await wizard.getByRole("textbox", { name: "Name" }).fill(" Old world ");
  await wizard.getByRole("button", { name: "Start import" }).and(page.locator(":enabled")).click();

  await wizard.getByText("40%", { exact: true }).waitFor();
  await assertNothingSerious(session, "import in progress");
  await session.screenshot("import-progress");
  assert.equal(await wizard.getByRole("button", { name: "Close" }).count(), 0, "no close button while it runs");
  await page.keyboard.press("Escape");
  await wizard.getByText("40%", { exact: true }).waitFor();

  await wizard.getByRole("button", { name: "Cancel import" }).click();
  await wizard.getByTestId("import-cancelled").getByText("The import was cancelled").waitFor();
  const cancels = await callsOf(session, "CancelOperation");
  assert.deepEqual(cancels.map((c) => c.args), [["op-held-import"]]);
  const starts = await callsOf(session, "StartExistingDataImport");
  assert.deepEqual(
    starts.map((c) => c.args),
    [[{ sourcePath: source, name: "Old world", description: "", gameVersionId: "1.21.4" }]],
  );
  await session.screenshot("import-cancelled");
  await wizard.getByRole("button", { name: "Close" }).first().click();
  await wizard.waitFor({ state: "detached" });
  assert.deepEqual(await callOk(page, "InstanceController", "ListInstances"), []);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("a failed restore keeps the recovery dialog; a kept state stays quiet for its signature, even when it comes again first", async () => {
  const session = await openLibrary({
    // Every recovery dialog the page shows, by its text, as it appears.
    init: () => {
      window.__kstRecoveryShown = [];
      new MutationObserver(() => {
        const text = document.querySelector('[data-testid="recovery-dialog"]')?.textContent ?? "";
        if (text && window.__kstRecoveryShown.at(-1) !== text) window.__kstRecoveryShown.push(text);
      }).observe(document, { childList: true, subtree: true, characterData: true });
    },
  });
  const { page } = session;
  const suggestion = (stateSignature, modName, snapshotExists) => ({
    instanceId: "i-recovering",
    recordedAt: "2026-01-02T10:00:00Z",
    snapshotId: "snap-1",
    snapshotExists,
    changes: { updated: [{ name: modName, from: "1.0", to: "1.1" }], added: [], removed: [] },
    stateSignature,
  });
  const dialog = page.getByTestId("recovery-dialog");
  await session.publish("game:recovery-suggestion", suggestion("a".repeat(64), "First mod", true));
  await dialog.getByText("First mod").waitFor();

  // No snapshot controller answers, or (once one is bound) no such
  // snapshot: either way the restore fails and the dialog stays usable.
  const restoreFailure = (await isBound(page, "SnapshotController"))
    ? page.getByRole("alert")
    : page.getByRole("alert").filter({ hasText: unavailable });
  await dialog.getByRole("button", { name: "Restore last known good" }).click();
  await restoreFailure.waitFor();
  await dialog.getByRole("button", { name: "Restore last known good" }).and(page.locator(":enabled")).waitFor();
  await dialog.getByText("First mod").waitFor();
  await dialog.getByRole("button", { name: "Keep current state" }).click();
  await dialog.waitFor({ state: "detached" });

  await page.evaluate(() => {
    window.__kstRecoveryShown = [];
  });
  await session.publish("game:recovery-suggestion", suggestion("a".repeat(64), "Same state again", true));
  await session.publish("game:recovery-suggestion", suggestion("b".repeat(64), "Another state", false));
  await dialog.getByText("Another state").waitFor();
  await dialog.getByText("No snapshot to restore").waitFor();
  const shown = await page.evaluate(() => window.__kstRecoveryShown);
  assert.equal(shown.length, 1, JSON.stringify(shown));
  assert.ok(shown[0].includes("Another state"), JSON.stringify(shown));
  await dialog.getByRole("button", { name: "Keep current state" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("without a snapshot controller the backups tab shows its failure and the details dialog goes on working", async (t) => {
  const session = await openLibrary();
  const { page } = session;
  if (await isBound(page, "SnapshotController")) {
    await session.close();
    t.skip("the container binds the snapshot controller: its own tests prove the backups tab");
    return;
  }
  await installVersion(page, "1.21.5");
  const instance = await createInstance(page, "Quay", "1.21.5");
  await page.reload();
  await card(page, "Quay").getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  await details.getByRole("tab", { name: "Backups" }).click();
  const backups = details.getByTestId("backups-tab");
  await backups.getByRole("button", { name: "Retry" }).waitFor();
  await backups.getByText(unavailable).waitFor();
  await backups.getByRole("button", { name: "Retry" }).click();
  await backups.getByRole("button", { name: "Retry" }).and(page.locator(":enabled")).waitFor();
  await backups.getByText(unavailable).waitFor();

  // A snapshot that cannot be made is an error toast; the tab stays.
  await backups.getByRole("button", { name: "Create snapshot" }).click();
  // The open dialog hides the toast from the accessibility tree.
  await page.locator(".toast").getByText(unavailable).waitFor();
  await backups.getByRole("button", { name: "Create snapshot" }).and(page.locator(":enabled")).waitFor();
  await backups.getByRole("button", { name: "Retry" }).waitFor();

  // The other tabs still work, and the last-known-good panel, unreadable,
  // stays hidden.
  await details.getByRole("tab", { name: "Overview" }).click();
  await details.getByRole("tab", { name: "Overview", selected: true }).waitFor();
  await details.getByTestId("details-name").getByText("Quay", { exact: true }).waitFor();
  assert.equal(await details.getByTestId("last-known-good").count(), 0);
  await details.getByRole("tab", { name: "Settings" }).click();
  await details.getByRole("textbox", { name: "Name" }).waitFor();
  await details.getByRole("tab", { name: "Backups" }).click();
  await backups.getByRole("button", { name: "Retry" }).waitFor();
  await assertNothingSerious(session, "backups tab failing");
  await page.keyboard.press("Escape");
  await details.waitFor({ state: "detached" });
  await card(page, "Quay").waitFor();

  await callOk(page, "InstanceController", "DeleteInstance", instance.id, true);
  assert.deepEqual(session.violations, []);
  await session.close();
});
