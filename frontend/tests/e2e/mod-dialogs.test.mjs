// The mod dialogs in Chromium against the test host's own container and the
// loopback mod database: installs that follow their task and cancel it,
// an install into two instances with a dependency, the downloaded view, an
// incompatible release, the updates dialog, the batch and the manage
// dialog.
// The tests build on one another's installs and run in order.
import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  assertAccessible,
  assertSettles,
  callOk,
  eventually,
  instanceRequest,
  startModHost,
  writeModArchive,
} from "./harness.mjs";

let host;
let harness;
let world;
let second;

before(async () => {
  host = await startModHost("1.21.5");
  ({ harness } = host);
  world = await callOk(host.control.page, "InstanceController", "CreateInstance", instanceRequest("World", { gameVersionId: "1.21.5" }));
  second = await callOk(host.control.page, "InstanceController", "CreateInstance", instanceRequest("Second World", { gameVersionId: "1.21.5" }));
});

after(async () => {
  await host?.stop();
});

const backendCalls = (method) => host.calls(method);
const clearCalls = () => host.clearCalls();

// A page whose mod task events are kept in window.__kstTasks.
async function openPage(hash, options = {}) {
  await clearCalls();
  const session = await harness.open({ hash, ...options });
  await session.page.waitForFunction(() => window.ModCatalogController !== undefined && window.kestrune !== undefined);
  await session.page.evaluate(() => {
    window.__kstTasks = [];
    window.kestrune.on("mods:task-progress", (e) => window.__kstTasks.push(e));
  });
  return session;
}

// Resolves once an event published now has reached the page: whatever was
// published before it has arrived too.
const settleEvents = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        const off = window.kestrune.on("kst:probe", () => (off(), resolve()));
        void window.TestHostController.PublishEvent("kst:probe", {});
      }),
  );

const filesUnder = (folder) =>
  existsSync(folder) ? readdirSync(folder, { recursive: true, withFileTypes: true }).filter((e) => e.isFile()) : [];

const installedIn = async (page, instance) =>
  (await callOk(page, "ModManagerController", "ListInstalledMods", instance.id)).map((m) => `${m.name}:${m.enabled}`).sort();

const indicator = (page) =>
  page.getByTestId("mod-task").locator(".progress__indicator").evaluate((el) => el.style.transform);

async function openInstallDialog(page, name) {
  await page.getByRole("heading", { name }).waitFor();
  await page.getByRole("button", { name: "Download", exact: true }).click();
  const dialog = page.getByTestId("mod-install-dialog");
  await dialog.getByText("World", { exact: true }).waitFor();
  return dialog;
}

test("an install over a stalled download follows its own task, and closing it cancels the task and keeps no file", async () => {
  const session = await openPage(`#/mods/53?instanceId=${world.id}`);
  const { page } = session;
  const dialog = await openInstallDialog(page, "Slow Quarry");
  await assertAccessible(session, "mods-install-dialog");
  await dialog.getByRole("button", { name: "Download and install" }).click();
  // The first chunk of the file, a tenth of it, has arrived.
  await assertSettles(() => indicator(page), "translateX(-90%)");
  const [ours] = new Set((await page.evaluate(() => window.__kstTasks)).map((e) => e.taskId));
  const foreign = { taskId: "t-other", phase: "downloading", downloadedBytes: 80, totalBytes: 100, progress: 0.8, message: "" };
  await session.publish("mods:task-progress", { ...foreign, modId: "53" });
  await session.publish("mods:task-progress", { ...foreign, modId: "51" });
  await settleEvents(page);
  assert.equal(await indicator(page), "translateX(-90%)", "another task's events change nothing");
  await assertAccessible(session, "mods-install-progress");

  const [request] = await backendCalls("DownloadMod");
  assert.deepEqual(request.args, [
    { modId: "53", versionId: "5300", instanceIds: [world.id], downloadOnly: false, allowIncompatible: false },
  ]);
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  await assertSettles(async () => (await backendCalls("CancelModTask")).map((c) => c.args), [[ours]]);
  await eventually(
    () => page.evaluate(() => window.__kstTasks.map((e) => e.phase)),
    (phases) => phases.includes("failed"),
  );
  assert.deepEqual(filesUnder(join(harness.home, "cache", "mods", "53")), [], "no file of the cancelled download stays");
  assert.deepEqual(await installedIn(page, world), []);
  await session.close();
});

test("an install into two instances brings its dependency, toasts its end, and closing afterwards cancels nothing", async () => {
  const session = await openPage(`#/mods/51?instanceId=${world.id}`);
  const { page } = session;
  const dialog = await openInstallDialog(page, "Stone Path");
  await dialog.getByRole("checkbox", { name: /Second World/ }).check();
  await dialog.getByRole("button", { name: "Download and install" }).click();
  const result = dialog.getByTestId("mod-task-result");
  await result.getByText("Installed to 2 instances").waitFor();
  await result.getByText("Required dependencies were downloaded too").waitFor();
  await page.getByRole("status").filter({ hasText: "Done" }).waitFor();
  await assertAccessible(session, "mods-install-result");
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
  await settleEvents(page);
  assert.deepEqual(await backendCalls("CancelModTask"), []);
  for (const instance of [world, second]) {
    assert.deepEqual(await installedIn(page, instance), ["Stone Core:true", "Stone Path:true"], instance.name);
  }
  await session.close();
});

test("the downloaded view asks with the count of instances, cleans up nothing unused and toasts an upload's counts", async () => {
  const picked = join(harness.home, "..", "upload");
  const sources = [
    writeModArchive(join(picked, "filler.zip"), { modid: "mod120", name: "Filler 120", version: "1.0.0" }),
    writeModArchive(join(picked, "unknown.zip"), { modid: "nowhere", name: "Nowhere", version: "1.0.0" }),
  ];
  const session = await openPage("#/mods?view=downloaded", {
    standIns: { SettingsController: { SelectModFiles: sources } },
  });
  const { page } = session;
  const card = page.getByTestId("mod-card").filter({ hasText: "Stone Path" });
  await card.waitFor();
  // In a small window the header's actions keep each label on one line.
  await page.setViewportSize({ width: 1024, height: 700 });
  const wrapped = await page.locator(".page-header__actions .btn").evaluateAll((buttons) =>
    buttons
      .filter((button) =>
        [...button.childNodes].some((node) => {
          const range = document.createRange();
          range.selectNodeContents(node);
          return node.nodeType === Node.TEXT_NODE && range.getClientRects().length > 1;
        }),
      )
      .map((button) => button.textContent),
  );
  assert.deepEqual(wrapped, [], "header actions whose label wraps");
  await page.setViewportSize({ width: 1240, height: 780 });
  await card.getByRole("button", { name: "Remove" }).click();
  const ask = page.getByRole("dialog").filter({ hasText: "installed in 2 instances" });
  await ask.waitFor();
  await ask.getByRole("button", { name: "Cancel" }).click();
  await ask.waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Remove unused downloads" }).click();
  await page.getByRole("status").filter({ hasText: "No unused downloads" }).waitFor();
  assert.deepEqual(await backendCalls("RemoveUnusedDownloadedMods"), []);

  await page.getByRole("button", { name: "Add mod files" }).click();
  await page
    .getByRole("status")
    .filter({ hasText: "1 mod linked to the mod database · 1 mod not found in the mod database" })
    .waitFor();
  await page.getByTestId("mod-card").filter({ hasText: "Filler 120" }).waitFor();
  await assertAccessible(session, "mods-downloaded");
  await session.close();
});

test("an incompatible release asks first and the request then allows it", async () => {
  const session = await openPage(`#/mods/54?instanceId=${world.id}`);
  const { page } = session;
  const versions = page.getByTestId("mod-versions");
  await versions.getByText("1.21.4").waitFor();
  const dialog = await openInstallDialog(page, "Ancient Tools");
  // Stable and listing the instance's version.
  assert.equal(await dialog.getByLabel("Mod version").inputValue(), "5402");
  await dialog.getByLabel("Mod version").selectOption("5400");
  await dialog.getByRole("button", { name: "Download and install" }).click();
  const ask = page.getByRole("dialog").filter({ hasText: "This mod does not list your game version" });
  await ask.waitFor();
  await assertAccessible(session, "mods-install-incompatible");
  await ask.getByRole("button", { name: "Download and install" }).click();
  await dialog.getByTestId("mod-task-result").getByText("Installed to 1 instances").waitFor();
  assert.deepEqual(
    (await backendCalls("DownloadMod")).map((c) => [c.args[0].versionId, c.args[0].allowIncompatible]),
    [["5400", true]],
  );
  await session.close();
});

// The details dialog of `name` on its Mods tab.
async function openModsTab(page, name) {
  const card = page
    .getByTestId("instance-card")
    .filter({ has: page.getByTestId("instance-name").getByText(name, { exact: true }) });
  await card.getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  await details.getByRole("tab", { name: "Mods" }).click();
  return details;
}

test("the updates dialog offers the upgrade releases, shows a changelog as text, applies and clears the card's count", async () => {
  const session = await openPage("#/library");
  const { page } = session;
  const card = page
    .getByTestId("instance-card")
    .filter({ has: page.getByTestId("instance-name").getByText("World", { exact: true }) });
  await card.getByText(/mod update/).waitFor();
  const count = await card.getByText(/mod update/).textContent();
  const details = await openModsTab(page, "World");
  await details.getByRole("button", { name: "Update mods" }).click();
  const updates = page.getByTestId("mod-updates-dialog");
  const row = updates.getByTestId("mod-update-row").filter({ hasText: "Ancient Tools" });
  await row.waitFor();
  assert.equal(await row.getByRole("checkbox").isChecked(), true, "selected by default");
  await assertSettles(
    async () => (await row.getByRole("combobox").locator("option").allTextContents()).includes("1.2.0"),
    true,
  );
  const [asked] = await backendCalls("GetInstanceModUpgradeVersions");
  assert.deepEqual(asked.args, [world.id, "54"]);
  await row.getByRole("combobox").selectOption({ label: "1.2.0" });
  await row.getByText("Changelog").click();
  assert.equal(await row.locator("pre").textContent(), "<script>window.__x=3</script> faster chisels");
  assert.equal(await updates.locator("script").count(), 0);
  await assertAccessible(session, "mods-updates-dialog");
  const middles = await updates
    .locator(".dialog__actions > *")
    .evaluateAll((parts) => parts.map((part) => (part.getBoundingClientRect().top + part.getBoundingClientRect().bottom) / 2));
  assert.ok(Math.max(...middles) - Math.min(...middles) <= 1, `the footer's switch, note and button share one middle line: ${middles}`);

  await updates.getByRole("button", { name: "Update 1 mod" }).click();
  await page.getByRole("status").filter({ hasText: "Mod updates applied" }).waitFor();
  await updates.waitFor({ state: "detached" });
  const [call] = await backendCalls("UpdateInstanceMods");
  assert.deepEqual(call.args, [{ instanceId: world.id, mods: [{ modId: "54", versionId: "5402" }], allowIncompatible: false }]);
  const installed = await callOk(page, "ModManagerController", "ListInstalledMods", world.id);
  assert.deepEqual(installed.filter((m) => m.source.startsWith("moddb:54:")).map((m) => m.source), ["moddb:54:5402"]);
  await page.keyboard.press("Escape");
  await card.getByText(count).waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await session.close();
});

test("two selected mods go to one batch with a line per mod, a failure with its error; the batch can create an instance", async () => {
  const session = await openPage("#/mods?q=Filler%20100");
  const { page } = session;
  const select = (name) =>
    page.getByTestId("mod-card").filter({ hasText: name }).getByRole("checkbox", { name: "Select mod" }).check();
  await select("Filler 100");
  await page.getByLabel("Search mods").fill("Stonework");
  await select("Stonework Tiles");
  await page.getByText("2 selected").waitFor();
  await page.getByRole("button", { name: "Add mods to an instance or create a new one" }).click();
  const batch = page.getByTestId("batch-add-dialog");
  await batch.getByText("World", { exact: true }).waitFor();
  await assertAccessible(session, "mods-batch-dialog");

  await batch.getByRole("button", { name: "Create a new instance" }).click();
  await page.getByTestId("create-instance-dialog").waitFor();
  assert.match(page.url(), /#\/mods/);
  await page.getByTestId("create-instance-dialog").getByRole("button", { name: "Close" }).click();

  await batch.getByRole("radio", { name: /^World/ }).check();
  await batch.getByRole("button", { name: "Add to instance" }).click();
  const results = batch.getByTestId("batch-results");
  await results.waitFor();
  const lines = await results.locator("li").allTextContents();
  assert.equal(lines.length, 2);
  assert.ok(lines.includes("Filler 100: Mod installed"), lines.join(" | "));
  const failed = lines.find((l) => l.startsWith("Stonework Tiles: "));
  assert.ok(failed && failed.length > "Stonework Tiles: ".length, lines.join(" | "));
  const calls = await backendCalls("DownloadModsBatch");
  assert.deepEqual(calls.map((c) => c.args[0]), [
    { instanceId: world.id, targets: [{ modId: "100", versionId: "10000" }, { modId: "52", versionId: "5200" }] },
  ]);
  await session.close();
});

test("the manage dialog switches a copy off, removes one with its dependency and installs the downloaded mod into another instance", async () => {
  const session = await openPage("#/mods?view=downloaded");
  const { page } = session;
  await page.getByTestId("mod-card").filter({ hasText: "Stone Path" }).getByRole("button", { name: "Manage" }).click();
  const manage = page.getByTestId("manage-mod-dialog");
  const row = (name) => manage.getByTestId("manage-row").filter({ has: page.getByText(name, { exact: true }) });
  await row("World").getByRole("switch").waitFor();
  await assertAccessible(session, "mods-manage-dialog");
  await row("World").getByRole("switch").click();
  await row("World").getByRole("switch", { checked: false }).waitFor();
  assert.deepEqual(await installedIn(page, world), expectWorld());

  await row("Second World").getByRole("button", { name: "Remove" }).click();
  const question = page.getByTestId("remove-dependencies-dialog");
  await question.getByText("Remove its dependencies too?").waitFor();
  await question.getByText("Stone Core").waitFor();
  await question.getByRole("button", { name: "Remove with dependencies" }).click();
  await row("Second World").getByRole("button", { name: "Add to instance" }).waitFor();
  assert.deepEqual(await installedIn(page, second), []);

  await row("Second World").getByRole("button", { name: "Add to instance" }).click();
  const install = page.getByTestId("mod-install-dialog");
  await install.getByRole("checkbox", { name: /Second World/, checked: true }).waitFor();
  await install.getByRole("button", { name: "Install", exact: true }).click();
  await install.getByTestId("mod-task-result").getByText("Installed to 1 instances").waitFor();
  const [request] = await backendCalls("InstallDownloadedMod");
  assert.deepEqual(request.args, [{ modId: "51", versionId: "5100", instanceIds: [second.id], allowIncompatible: false }]);
  assert.deepEqual(await installedIn(page, second), ["Stone Core:true", "Stone Path:true"]);
  await session.close();
});

// World after the earlier tests, with Stone Path switched off.
function expectWorld() {
  return ["Ancient Tools", "Filler 100", "Stone Core", "Stone Path"].map((n) => `${n}:${n !== "Stone Path"}`).sort();
}
