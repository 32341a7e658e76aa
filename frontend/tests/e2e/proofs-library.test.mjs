// The library's dialogs against the container's own controllers, with the
// test host's scripted file dialogs: a package exported where the dialog
// says, imported again with its launch arguments kept through a rename, a
// clone with a folder of its own, a cover chosen and removed, deletion
// with and without the confirmation, and the library's own refusals and
// empty states.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";

import { assertSettles, callOk as call, eventually, fakeGameFolder, instanceRequest, startHarness } from "./harness.mjs";

let harness;
let scratch;

before(async () => {
  harness = await startHarness();
  scratch = dirname(dirname(harness.home));
});

after(async () => {
  await harness?.stop();
});

const hostileName = "<img src=x onerror=alert(1)>";

const listInstances = (page) => call(page, "InstanceController", "ListInstances");
const dialogsShown = (page) => call(page, "TestHostController", "Dialogs");

async function openLibrary(options = {}) {
  const session = await harness.open({ hash: "#/library", ...options });
  await session.page.locator(".sidebar").waitFor();
  return session;
}

async function createInstance(page, name, extra = {}) {
  return call(page, "InstanceController", "CreateInstance", instanceRequest(name, extra));
}

const card = (page, name) =>
  page
    .getByTestId("instance-card")
    .filter({ has: page.getByTestId("instance-name").getByText(name, { exact: true }) });

async function cardMenu(page, name, item) {
  await card(page, name).getByRole("button", { name: "Instance actions" }).click();
  await page.getByRole("menuitem", { name: item }).click();
}

const toast = (page, text) => page.getByRole("status").filter({ hasText: text });

// First, while nothing is installed.
test("with no version installed, creating a new instance leads to the versions page", async () => {
  const session = await openLibrary();
  const { page } = session;
  await page.getByText("Light your first world").waitFor();
  // The add dialog decides on the versions list: it is read before the click.
  await eventually(() => call(page, "GameVersionController", "ListInstalledVersions"), (list) => list.length === 0);
  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByRole("button", { name: /Create a new instance/ }).click();
  await page.waitForFunction(() => window.location.hash === "#/versions");
  assert.equal(await page.getByTestId("create-instance-dialog").count(), 0);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("an export is written where the save dialog says; a clone gets a card and a folder of its own; deletion removes the folders", async () => {
  const session = await openLibrary();
  const { page } = session;
  await call(page, "GameVersionController", "InstallLocalVersion", { id: "1.21.0", name: "1.21.0", sourcePath: fakeGameFolder() });
  await eventually(() => call(page, "GameVersionController", "ListInstalledVersions"), (list) => list.length === 1);
  const source = await createInstance(page, "Harbour", { description: "Salt and fog" });
  writeFileSync(join(source.directory, "options.txt"), "fov=90\n");
  await page.reload();
  await card(page, "Harbour").waitFor();

  // A cancelled save dialog writes nothing and leaves the dialog open.
  await cardMenu(page, "Harbour", "Export instance");
  const exportDialog = page.getByTestId("export-dialog");
  assert.equal(await exportDialog.getByRole("textbox", { name: "Name" }).inputValue(), "Harbour");
  await exportDialog.getByRole("button", { name: "Export" }).click();
  const cancelled = await eventually(() => dialogsShown(page), (shown) => shown.length === 1);
  assert.deepEqual(cancelled, [
    {
      kind: "saveFile",
      title: "Export Kestrune instance",
      filters: [{ name: "Kestrune packages (*.kestrune)", patterns: "*.kestrune" }],
      proposedName: "Harbour.kestrune",
    },
  ]);
  await exportDialog.getByRole("button", { name: "Export" }).and(page.locator(":enabled")).waitFor();
  assert.equal(await exportDialog.isVisible(), true);

  // The typed name is what the dialog proposes and what the package carries.
  const target = join(scratch, "exports", "Harbour at dusk.kestrune");
  mkdirSync(dirname(target), { recursive: true });
  await exportDialog.getByRole("textbox", { name: "Name" }).fill("  Harbour at dusk ");
  await call(page, "TestHostController", "AnswerDialog", target);
  await exportDialog.getByRole("button", { name: "Export" }).click();
  await toast(page, "Instance exported").waitFor();
  await exportDialog.waitFor({ state: "detached" });
  const shown = await dialogsShown(page);
  assert.equal(shown.length, 2);
  assert.equal(shown[1].proposedName, "Harbour at dusk.kestrune");
  assert.ok(existsSync(target), target);
  assert.equal(readFileSync(target).subarray(0, 2).toString(), "PK", "a package is a zip archive");
  const inspection = await call(page, "InstancePackageController", "InspectPackage", target);
  assert.equal(inspection.name, "Harbour at dusk");
  assert.equal(inspection.description, "Salt and fog");
  assert.equal(inspection.gameVersion.id, "1.21.0");

  // The clone's name arrives as typed, shown as text.
  await cardMenu(page, "Harbour", "Clone instance");
  const cloneDialog = page.getByTestId("clone-dialog");
  await cloneDialog.getByRole("textbox", { name: "Name" }).fill(` ${hostileName} `);
  await cloneDialog.getByRole("button", { name: "Clone instance" }).click();
  await toast(page, "Instance cloned").waitFor();
  await cloneDialog.waitFor({ state: "detached" });
  await card(page, hostileName).waitFor();
  await page.getByTestId("instances-count").getByText("2 instances").waitFor();
  const clone = (await listInstances(page)).find((i) => i.name === hostileName);
  assert.ok(clone, "the clone is listed under its name");
  assert.notEqual(clone.id, source.id);
  assert.notEqual(clone.directory, source.directory);
  assert.ok(existsSync(clone.directory), clone.directory);
  assert.equal(readFileSync(join(clone.directory, "options.txt"), "utf8"), "fov=90\n");

  // Deleting the clone asks first and takes only its folder.
  await cardMenu(page, hostileName, "Delete instance");
  const confirm = page.getByRole("dialog").filter({ hasText: "and all of its files?" });
  assert.equal((await confirm.locator(".dialog__message").textContent()).trim(), `Delete “${hostileName}” and all of its files?`);
  await confirm.getByRole("button", { name: "Delete" }).click();
  await toast(page, "Instance deleted").waitFor();
  await card(page, hostileName).waitFor({ state: "detached" });
  assert.equal(existsSync(clone.directory), false);
  assert.ok(existsSync(source.directory), "the source keeps its folder");

  // With ConfirmDeletion off the delete asks nothing.
  const settings = await call(page, "SettingsController", "GetSettings");
  await call(page, "SettingsController", "UpdateSettings", { ...settings, confirmDeletion: false, librarySort: "name" });
  await page.reload();
  await card(page, "Harbour").waitFor();
  // The sort shows the stored key once the page has read these settings.
  await page.waitForFunction(() => document.querySelector(".library__toolbar select")?.value === "name");
  await call(page, "TestHostController", "ClearCalls");
  await cardMenu(page, "Harbour", "Delete instance");
  await toast(page, "Instance deleted").waitFor();
  await page.getByText("Light your first world").waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0, "no confirmation was asked");
  const deletes = (await session.calls()).filter((c) => c.method === "DeleteInstance");
  assert.deepEqual(deletes.map((c) => c.args), [[source.id, true]]);
  assert.equal(existsSync(source.directory), false);
  await call(page, "SettingsController", "UpdateSettings", settings);

  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.deepEqual(session.violations, []);
  await session.close();
});

// A PNG signature and header: enough for the cover check.
function png() {
  const bytes = Buffer.alloc(64);
  Buffer.from("89504e470d0a1a0a0000000d494844520000000100000001080200000000", "hex").copy(bytes);
  return bytes;
}

test("an imported package keeps its grouped launch arguments through a rename; a cover is chosen, shown and removed", async () => {
  const session = await openLibrary();
  const { page } = session;
  const source = await createInstance(page, "Ferry", { launchArguments: ["-c", "my server"] });
  const packagePath = join(scratch, "exports", "Ferry.kestrune");
  mkdirSync(dirname(packagePath), { recursive: true });
  await call(page, "InstancePackageController", "ExportInstance", {
    instanceId: source.id,
    targetPath: packagePath,
    name: "Ferry",
    description: "",
  });
  await call(page, "InstanceController", "DeleteInstance", source.id, true);
  await page.reload();
  await page.getByText("Light your first world").waitFor();

  await call(page, "TestHostController", "AnswerDialog", packagePath);
  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByRole("button", { name: /Import a Kestrune package/ }).click();
  await page.waitForFunction(() => window.location.hash === "#/operations");
  const operations = await eventually(
    () => call(page, "OperationController", "ListOperations"),
    (list) => list.length > 0 && list.every((o) => o.status !== "queued" && o.status !== "running"),
  );
  assert.deepEqual(
    operations.map((o) => o.status),
    operations.map(() => "completed"),
    JSON.stringify(operations),
  );
  const listed = await listInstances(page);
  assert.equal(listed.length, 1, "the package was imported");
  const imported = listed[0];
  assert.notEqual(imported.id, source.id);
  assert.deepEqual(imported.launchArguments, ["-c", "my server"]);

  await page.getByRole("link", { name: "Library" }).click();
  await card(page, "Ferry").getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  await details.getByRole("tab", { name: "Settings" }).click();
  await details.getByRole("textbox", { name: "Name" }).fill("Ferry renamed");
  await details.getByRole("button", { name: "Save changes" }).click();
  await page.getByText("Instance settings saved").waitFor();
  const renamed = (await listInstances(page)).find((i) => i.id === imported.id);
  assert.equal(renamed.name, "Ferry renamed");
  assert.deepEqual(renamed.launchArguments, ["-c", "my server"]);

  const picture = join(scratch, "cover.png");
  writeFileSync(picture, png());
  await call(page, "TestHostController", "AnswerDialog", picture);
  await details.getByRole("button", { name: "Browse" }).click();
  await details.getByTestId("chosen-cover").getByText(picture).waitFor();
  await details.getByRole("button", { name: "Save changes" }).click();
  const covered = await eventually(
    () => listInstances(page).then((list) => list.find((i) => i.id === imported.id)),
    (i) => Boolean(i.coverUrl),
  );
  assert.ok(covered.coverUrl?.startsWith(`/instance-covers/${imported.id}?v=`), covered.coverUrl);
  await details.locator(`img.cover__image[src="${covered.coverUrl}"]`).waitFor();
  assert.deepEqual(covered.launchArguments, ["-c", "my server"]);

  await details.getByRole("button", { name: "Remove" }).click();
  await details.getByTestId("chosen-cover").getByText("Remove").waitFor();
  await details.getByRole("button", { name: "Save changes" }).click();
  await details.locator("img.cover__image").waitFor({ state: "detached" });
  const uncovered = (await listInstances(page)).find((i) => i.id === imported.id);
  assert.equal(uncovered.coverUrl, undefined);
  assert.deepEqual(uncovered.launchArguments, ["-c", "my server"]);

  await call(page, "InstanceController", "DeleteInstance", imported.id, true);
  assert.deepEqual(session.violations, []);
  await session.close();
});

const cardNames = (page) => page.getByTestId("instance-name").allTextContents();

// The library re-sorts once the backend has answered: the order is awaited.
const expectCardOrder = (page, names) => assertSettles(() => cardNames(page), names);

test("a search matching no pinned instance finds nothing; quick sort changes keep the last; a failing pin goes back with a toast", async () => {
  let session = await openLibrary();
  let { page } = session;
  const created = {};
  for (const name of ["Abbey", "Buoy", "Cove"]) created[name] = await createInstance(page, name);
  await call(page, "InstanceController", "SetInstancePinned", created.Buoy.id, true);
  await call(page, "InstanceController", "SetInstancePinned", created.Cove.id, true);
  await page.reload();
  await card(page, "Cove").waitFor();

  const search = page.getByRole("searchbox", { name: "Search instances" });
  await search.fill("abb");
  await expectCardOrder(page, ["Abbey"]);
  await search.fill("zzz");
  await page.getByText("Nothing found").waitFor();
  assert.equal(await page.getByTestId("instance-card").count(), 0);
  await search.fill("co");
  await expectCardOrder(page, ["Cove"]);
  await search.fill("");

  const sort = page.getByRole("combobox", { name: "Sort by" });
  for (const key of ["playtime", "gameVersion", "name"]) await sort.selectOption(key);
  const stored = await eventually(
    () => call(page, "SettingsController", "GetSettings"),
    (s) => s.librarySort === "name",
  );
  assert.equal(stored.librarySort, "name");
  const sorts = (await session.calls()).filter((c) => c.method === "SetLibrarySort").map((c) => c.args[0]);
  assert.deepEqual(sorts.at(-1), "name");
  assert.equal(await sort.inputValue(), "name");
  await expectCardOrder(page, ["Buoy", "Cove", "Abbey"]);
  const fixture = await listInstances(page);
  await session.close();

  // The pin fails only when the test says so, so the card's move is seen
  // before the failure puts it back. The list answers as a backend would
  // while the pin is under way, so that the page's polling agrees with
  // what it shows.
  session = await openLibrary({
    init: (list) => {
      window.__kstList = list;
    },
    initArg: fixture,
    standIns: {
      InstanceController: {
        ListInstances: () => window.__kstList,
        SetInstancePinned: (id, pinned) =>
          new Promise((resolve, reject) => {
            const instance = window.__kstList.find((i) => i.id === id);
            instance.isPinned = pinned;
            window.__kstFailPin = () => {
              instance.isPinned = !pinned;
              reject(new Error("INSTANCE_NOT_FOUND: Instance not found"));
            };
          }),
      },
    },
  });
  ({ page } = session);
  await card(page, "Abbey").waitFor();
  await expectCardOrder(page, ["Buoy", "Cove", "Abbey"]);
  await card(page, "Abbey").getByRole("button", { name: "Pin" }).click();
  await expectCardOrder(page, ["Abbey", "Buoy", "Cove"]);
  await page.waitForFunction(() => typeof window.__kstFailPin === "function");
  await page.evaluate(() => window.__kstFailPin());
  await page.getByText("Instance not found").waitFor();
  await expectCardOrder(page, ["Buoy", "Cove", "Abbey"]);
  await card(page, "Abbey").getByRole("button", { name: "Pin" }).waitFor();

  for (const instance of Object.values(created)) {
    await call(page, "InstanceController", "DeleteInstance", instance.id, true);
  }
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("a launch that cannot start toasts its issue and launches nothing", async () => {
  const session = await openLibrary();
  const { page } = session;
  await call(page, "GameVersionController", "InstallLocalVersion", { id: "1.21.1", name: "1.21.1", sourcePath: fakeGameFolder() });
  const [installed] = await eventually(
    () => call(page, "GameVersionController", "ListInstalledVersions").then((list) => list.filter((v) => v.id === "1.21.1")),
    (list) => list.length === 1,
  );
  const broken = await createInstance(page, "Broken", { gameVersionId: "1.21.1" });
  rmSync(installed.executablePath);
  await page.reload();
  await card(page, "Broken").waitFor();
  await call(page, "TestHostController", "ClearCalls");
  await card(page, "Broken").getByRole("button", { name: "Play" }).click();
  // A version whose executable is gone counts as not installed.
  await page.getByText("The selected game version is not installed").waitFor();
  await card(page, "Broken").getByRole("button", { name: "Play" }).and(page.locator(":enabled")).waitFor();
  const calls = (await session.calls()).map((c) => c.method);
  assert.ok(calls.includes("ValidateLaunch"), calls.join(" "));
  assert.equal(calls.includes("LaunchInstance"), false);
  assert.equal(await page.getByRole("dialog").count(), 0, "no confirmation for an invalid launch");
  await call(page, "InstanceController", "DeleteInstance", broken.id, true);
  assert.deepEqual(session.violations, []);
  await session.close();
});
