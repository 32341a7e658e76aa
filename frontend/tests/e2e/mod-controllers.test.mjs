// The mod controllers through the page against the test host's own
// container and the loopback mod database: the search's date check, the
// records' rules, catalog text that tries to run as script, hostile
// arguments, and the instance details' Mods tab on real mod folders.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  assertNothingSerious,
  callInPage,
  callOk,
  eventually,
  installFakeVersion,
  instanceRequest,
  startFakeModDatabase,
  startHarness,
  stockGameDataFolder,
  writeDownloadedRelease,
  writeModArchive,
} from "./harness.mjs";

// What the mod services answer for an instance another operation holds.
const held = "SNAPSHOT_IN_PROGRESS: Wait for the running operation on this instance to finish";

// Mod 43 of the fake mod database.
const hostile = {
  name: '<img src=x onerror="window.__x=1">',
  author: "</script><script>window.__x=1</script>",
  // The bytes that are no UTF-8 arrive as one U+FFFD each.
  text: "first line\u2028second line \uFFFD\uFFFD end",
};

let moddb;
let harness;
let instance;

const requestsAnswered = () => Number(readFileSync(moddb.requests, "utf8"));

async function openPage(hash = "#/library", options = {}) {
  const session = await harness.open({ hash, ...options });
  await session.page.waitForFunction(
    () => window.ModCatalogController !== undefined && window.ModManagerController !== undefined,
  );
  return session;
}

before(async () => {
  moddb = await startFakeModDatabase();
  harness = await startHarness({ hostArgs: moddb.args });
  const session = await harness.open();
  const { page } = session;
  await page.waitForFunction(() => window.GameVersionController !== undefined);
  await installFakeVersion(page, "1.21.0");
  instance = await callOk(page, "InstanceController", "CreateInstance", instanceRequest("Modded"));
  await session.close();
});

after(async () => {
  await harness?.stop();
  await moddb?.stop();
});

// Leaves the instance without mods and the library empty for the next test.
async function clearMods(page) {
  for (const mod of await callOk(page, "ModManagerController", "ListInstalledMods", instance.id)) {
    await callOk(page, "ModManagerController", "RemoveMod", mod.id, false);
  }
  for (const release of await callOk(page, "ModCatalogController", "ListDownloadedMods")) {
    await callOk(page, "ModCatalogController", "RemoveDownloadedMod", release.modId, release.versionId);
  }
}

const search = (extra = {}) => ({
  text: "",
  gameVersion: "",
  side: "",
  tags: [],
  compatibleOnly: false,
  instanceId: "",
  sort: "",
  page: 1,
  pageSize: 24,
  ...extra,
});

test("a search date that is no RFC 3339 time is refused before the catalog is asked", async () => {
  const session = await openPage();
  const { page } = session;
  const before = requestsAnswered();
  for (const updatedAfter of ["yesterday", "2024-05-01"]) {
    const answer = await callInPage(page, "ModCatalogController", "SearchMods", search({ updatedAfter }));
    assert.deepEqual(answer, { ok: false, error: "VALIDATION_ERROR: Invalid updated date" }, updatedAfter);
  }
  assert.equal(requestsAnswered(), before, "the catalog saw no request");

  const unfiltered = await callOk(page, "ModCatalogController", "SearchMods", search({ updatedAfter: "" }));
  const ids = unfiltered.items.map((m) => m.id);
  assert.ok(ids.includes("42") && ids.includes("43"), ids.join(", "));
  await callOk(page, "ModCatalogController", "SearchMods", search({ updatedAfter: "2024-05-01T10:00:00.5Z" }));
  await session.close();
});

test("records: empty lists, no secrets of the library, and a file install as a quiet operation", async () => {
  const session = await openPage();
  const { page } = session;
  assert.deepEqual(await callOk(page, "ModCatalogController", "ListFavoriteModIDs"), []);
  assert.deepEqual(await callOk(page, "ModCatalogController", "ListFavoriteMods"), []);
  const details = await callOk(page, "ModCatalogController", "GetMod", "42");
  assert.deepEqual(details.screenshots, []);
  assert.deepEqual(details.versions.map((v) => v.id), ["4200", "4199"]);
  for (const key of ["downloadUrl", "checksum", "modIdStrings", "dependencies"]) {
    assert.equal(key in details.versions[0] || key in details, false, key);
  }

  const folder = writeDownloadedRelease(harness.home, { modId: "42", versionId: "4200", name: "Forty Two" });
  const [release] = await callOk(page, "ModCatalogController", "ListDownloadedMods");
  assert.equal(release.modId, "42");
  for (const key of ["downloadUrl", "checksum", "filePath", "schemaVersion"]) {
    assert.equal(key in release, false, key);
  }

  const seen = await page.evaluate(() => {
    window.__kstOperationEvents = [];
    const names = ["created", "updated", "progress", "completed", "failed"].map((s) => `operation:${s}`);
    for (const name of names) window.kestrune.on(name, () => window.__kstOperationEvents.push(name));
    return names.length;
  });
  assert.equal(seen, 5);
  const source = writeModArchive(join(harness.home, "..", "single.zip"), { modid: "single", name: "Single", version: "2.0.0" });
  const operation = await callOk(page, "ModManagerController", "InstallModFile", {
    instanceId: instance.id,
    sourcePath: source,
    name: "",
    version: "",
  });
  assert.equal(operation.type, "mod_install");
  assert.equal(operation.status, "completed");
  const listed = await callOk(page, "OperationController", "ListOperations");
  assert.ok(listed.some((o) => o.id === operation.id), "the install is listed");
  // An event the page does receive, published after the install: what the
  // install would have published has arrived before it.
  await page.evaluate(() => new Promise((resolve) => {
    const off = window.kestrune.on("kst:probe", () => (off(), resolve()));
    void window.TestHostController.PublishEvent("kst:probe", {});
  }));
  assert.deepEqual(await page.evaluate(() => window.__kstOperationEvents), []);

  const installed = await callOk(page, "ModManagerController", "ListInstalledMods", instance.id);
  const single = installed.find((m) => m.fileName === "single.zip");
  assert.equal(single.updatePolicy, "automatic");
  assert.equal("updatedAt" in single, false);
  await callOk(page, "ModManagerController", "RemoveMod", single.id, false);
  await callOk(page, "ModCatalogController", "RemoveDownloadedMod", "42", "4200");
  assert.equal(existsSync(folder), false);
  await session.close();
});

test("catalog text comes back as it was written and never runs in the page", async () => {
  writeDownloadedRelease(harness.home, {
    modId: "43",
    versionId: "4300",
    name: hostile.name,
    authorName: hostile.author,
  });
  const session = await openPage("#/mods");
  const { page } = session;
  const found = await callOk(page, "ModCatalogController", "SearchMods", search({ text: "window" }));
  const listed = found.items.find((m) => m.id === "43");
  assert.equal(listed.name, hostile.name);
  assert.equal(listed.authorName, hostile.author);
  assert.equal(listed.summary, hostile.text);
  const details = await callOk(page, "ModCatalogController", "GetMod", "43");
  assert.deepEqual([details.name, details.authorName, details.description], [hostile.name, hostile.author, hostile.text]);
  const [release] = await callOk(page, "ModCatalogController", "ListDownloadedMods");
  assert.deepEqual([release.name, release.authorName], [hostile.name, hostile.author]);

  await page.getByText(hostile.name).first().waitFor();
  await session.screenshot("mods-hostile-browser");
  await page.goto(page.url().replace(/#.*$/, "#/mods/43"));
  await page.getByRole("heading", { name: hostile.name }).waitFor();
  await page.getByText("second line", { exact: false }).first().waitFor();
  await session.screenshot("mods-hostile-details");
  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.deepEqual(session.violations, []);
  await callOk(page, "ModCatalogController", "RemoveDownloadedMod", "43", "4300");
  await session.close();
});

test("hostile arguments are refused with a clear text and change nothing", async () => {
  const release = writeDownloadedRelease(harness.home, { modId: "42", versionId: "4200", name: "Forty Two" });
  const session = await openPage();
  const { page } = session;
  const refused = async (method, controller, ...args) => {
    const answer = await callInPage(page, controller, method, ...args);
    assert.equal(answer.ok, false, `${method}(${JSON.stringify(args)}) was accepted`);
    assert.match(answer.error, /\S/, `${method} gave no text`);
    return answer.error;
  };
  const catalog = "ModCatalogController";
  const manager = "ModManagerController";

  assert.match(await refused("GetMod", catalog), /expects 1 argument\(s\), got 0/);
  assert.match(await refused("SetModFavorite", catalog, "42"), /expects 2 argument\(s\), got 1/);
  assert.match(await refused("GetMod", catalog, 42), /argument 1/);
  assert.match(await refused("SetModEnabled", manager, "x", "yes"), /argument 2/);
  for (const id of ["..", "a/b", ""]) {
    await refused("GetMod", catalog, id);
    await refused("SetModFavorite", catalog, id, true);
    await refused("RemoveDownloadedMod", catalog, id, "4200");
    await refused("RemoveDownloadedMod", catalog, "42", id);
    await refused("CheckModUpdates", catalog, id);
    await refused("ListInstalledMods", manager, id);
    await refused("SetModEnabled", manager, id, false);
    await refused("RemoveMod", manager, id, true);
    await refused("GetModDeletePreview", manager, id);
  }

  const mods = join(instance.directory, "Mods");
  writeModArchive(join(mods, "kept.zip"), { modid: "kept", name: "Kept", version: "1.0.0" });
  const [kept] = await callOk(page, manager, "ListInstalledMods", instance.id);
  assert.equal(
    await refused("SetModUpdatePolicy", manager, kept.id, "ignore"),
    "VALIDATION_ERROR: Invalid mod update policy",
  );

  const fifo = join(harness.home, "..", "pipe.zip");
  execFileSync("mkfifo", [fifo]);
  const passwd = statSync("/etc/passwd");
  const good = writeModArchive(join(harness.home, "..", "good.zip"), { modid: "good", name: "Good", version: "1.0.0" });
  const result = await callOk(page, manager, "InstallModFiles", {
    instanceId: instance.id,
    sourcePaths: [good, fifo, "/etc/passwd"],
  });
  assert.deepEqual(result.installed, ["good.zip"]);
  assert.deepEqual(result.skipped, []);
  assert.deepEqual(
    result.failed.map((f) => f.path),
    [fifo, "/etc/passwd"],
  );
  for (const failure of result.failed) assert.match(failure.error, /\S/);
  assert.equal(statSync("/etc/passwd").mtimeMs, passwd.mtimeMs);
  assert.ok(statSync(fifo).isFIFO());
  assert.deepEqual(readdirSync(mods).sort(), ["good.zip", "kept.zip"]);

  const after = await callOk(page, manager, "ListInstalledMods", instance.id);
  assert.deepEqual(after.map((m) => [m.fileName, m.updatePolicy]).sort(), [
    ["good.zip", "automatic"],
    ["kept.zip", "automatic"],
  ]);
  assert.deepEqual(await callOk(page, catalog, "ListFavoriteModIDs"), []);
  assert.ok(existsSync(release), "the downloaded release stays");
  await clearMods(page);
  await assertNothingSerious(session, "hostile arguments");
  await session.close();
});

// Keys of the library's records that stay in the backend.
const storageKeys = /"(downloadUrl|checksum|filePath|schemaVersion)"/;

// From now on the page keeps every mod task event in window.__kstModEvents.
function recordModEvents(page) {
  return page.evaluate(() => {
    window.__kstModEvents = [];
    for (const name of ["mods:task-progress", "mods:downloads-changed"]) {
      window.kestrune.on(name, (payload) => window.__kstModEvents.push({ name, payload }));
    }
  });
}

const download = (modId, instanceIds = []) => ({
  modId,
  versionId: "",
  instanceIds,
  downloadOnly: instanceIds.length === 0,
  allowIncompatible: false,
});

// Starts DownloadMod in the page; the answer is {ok, error}.
const startDownload = (page, request) =>
  page.evaluate(
    (r) =>
      window.ModCatalogController.DownloadMod(r).then(
        () => ({ ok: true }),
        (err) => ({ ok: false, error: err.message }),
      ),
    request,
  );

// The task id of the first progress of phase "downloading".
async function downloadingTask(page) {
  const handle = await page.waitForFunction(
    () => window.__kstModEvents.find((e) => e.name === "mods:task-progress" && e.payload.phase === "downloading")?.payload,
  );
  return handle.jsonValue();
}

function partialFiles(folder) {
  return readdirSync(folder, { recursive: true }).filter((name) => String(name).endsWith(".partial"));
}

test("a download into an instance reports its task, then the library change, then answers", async () => {
  const session = await openPage();
  const { page } = session;
  await recordModEvents(page);
  const { result, events } = await page.evaluate(async (request) => {
    const answer = await window.ModCatalogController.DownloadMod(request);
    return { result: answer, events: window.__kstModEvents.slice() };
  }, download("42", [instance.id]));
  const names = events.map((e) => e.name);
  assert.equal(names.at(-1), "mods:downloads-changed", names.join());
  assert.ok(names.slice(0, -1).length > 0 && names.slice(0, -1).every((n) => n === "mods:task-progress"), names.join());
  assert.ok(events.every((e) => e.payload.taskId === result.taskId));
  assert.match(result.taskId, /\S/);
  assert.deepEqual([result.downloaded.modId, result.downloaded.versionId], ["42", "4200"]);
  assert.deepEqual(
    result.installations.map((i) => [i.instanceId, i.instanceName, i.installed]),
    [[instance.id, "Modded", true]],
  );
  const library = await callOk(page, "ModCatalogController", "ListDownloadedMods");
  for (const answer of [result, events, library]) assert.doesNotMatch(JSON.stringify(answer), storageKeys);

  const [installed] = await callOk(page, "ModManagerController", "ListInstalledMods", instance.id);
  assert.equal(installed.source, "moddb:42:4200");
  await clearMods(page);
  await session.close();
});

test("a batch with one unknown release answers for every target, that one with its error", async () => {
  const session = await openPage();
  const { page } = session;
  const answers = await callOk(page, "ModCatalogController", "DownloadModsBatch", {
    instanceId: instance.id,
    targets: [
      { modId: "42", versionId: "4200" },
      { modId: "42", versionId: "1" },
      { modId: "43", versionId: "" },
    ],
  });
  assert.deepEqual(
    answers.map((a) => [a.modId, a.versionId, a.error]),
    [
      ["42", "4200", undefined],
      ["42", "1", "MOD_VERSION_NOT_FOUND: Mod version not found"],
      ["43", "", undefined],
    ],
  );
  assert.deepEqual(answers[2].result.installations.map((i) => i.installed), [true]);
  assert.doesNotMatch(JSON.stringify(answers), storageKeys);
  await clearMods(page);
  await session.close();
});

test("a hostile mod's name reaches the download's progress as it was written", async () => {
  const session = await openPage();
  const { page } = session;
  await recordModEvents(page);
  await callOk(page, "ModCatalogController", "DownloadMod", download("43"));
  const messages = await page.evaluate(() =>
    window.__kstModEvents.filter((e) => e.payload.phase === "downloading").map((e) => e.payload.message),
  );
  assert.ok(messages.length > 0);
  for (const message of messages) assert.equal(message, `Downloading ${hostile.name}`);
  assert.equal(await page.evaluate(() => window.__x), undefined);
  await callOk(page, "ModCatalogController", "RemoveDownloadedMod", "43", "4300");
  await session.close();
});

test("a cancel ends a held download while other calls answer; an unknown task is not found", async () => {
  const session = await openPage();
  const { page } = session;
  await recordModEvents(page);
  const running = startDownload(page, download("44"));
  const { taskId } = await downloadingTask(page);
  await callOk(page, "ModCatalogController", "ListDownloadedMods");
  await callOk(page, "ModCatalogController", "CancelModTask", taskId);
  assert.deepEqual(await running, { ok: false, error: "DOWNLOAD_FAILED: Download cancelled" });
  assert.deepEqual(await callInPage(page, "ModCatalogController", "CancelModTask", "no-such-task"), {
    ok: false,
    error: "OPERATION_NOT_FOUND: Mod task not found",
  });
  assert.deepEqual(await callOk(page, "ModCatalogController", "ListDownloadedMods"), []);
  await session.close();
});

test("SIGTERM ends the test host during a download and leaves no partial file", async () => {
  const own = await startHarness({ hostArgs: moddb.args });
  try {
    const session = await own.open({ hash: "#/library" });
    const { page } = session;
    await page.waitForFunction(() => window.ModCatalogController !== undefined);
    await recordModEvents(page);
    // The host ends before it answers; closing the browser then rejects the call.
    startDownload(page, download("44")).catch(() => {});
    await downloadingTask(page);
    const ended = await own.terminate();
    assert.equal(ended.code, 0, JSON.stringify(ended));
    assert.deepEqual(partialFiles(own.home), []);
  } finally {
    await own.stop();
  }
});

// The details dialog of the instance on its Mods tab.
async function openModsTab(options = {}) {
  const session = await openPage("#/library", options);
  const { page } = session;
  const card = page.getByTestId("instance-card").filter({ hasText: "Modded" });
  await card.getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  await details.getByRole("tab", { name: "Mods" }).click();
  return { session, page, details };
}

test("the Mods tab lists dropped files and a download, switches one off, pins one, installs files and removes with dependencies", async () => {
  const mods = join(instance.directory, "Mods");
  const disabled = join(instance.directory, "ModsDisabled");
  writeModArchive(join(mods, "alpha.zip"), { modid: "alpha", name: "Alpha", version: "1.0.0", dependencies: { beta: "*" } });
  writeModArchive(join(mods, "beta.zip"), { modid: "beta", name: "Beta", version: "1.0.0" });
  const sources = ["gamma", "delta", "alpha"].map((id) =>
    writeModArchive(join(harness.home, "..", "picked", `${id}.zip`), { modid: id, name: id, version: "1.0.0" }),
  );
  const first = await openPage();
  await callOk(first.page, "ModCatalogController", "DownloadMod", download("42", [instance.id]));
  await first.close();
  const { session, page, details } = await openModsTab({
    standIns: { SettingsController: { SelectModFiles: sources } },
  });
  const row = (name) => details.getByTestId("mod-row").filter({ hasText: name });
  await row("Alpha").waitFor();
  await row("Beta").waitFor();
  await row("Forty Two").waitFor();

  await row("Beta").getByRole("switch").click();
  await eventually(
    () => existsSync(join(disabled, "beta.zip")),
    (moved) => moved,
  );
  assert.equal(existsSync(join(mods, "beta.zip")), false);
  await row("Beta").getByRole("switch", { checked: false }).waitFor();

  await row("Alpha").getByLabel("Update policy").selectOption("pinned");
  await row("Alpha").getByLabel("Pinned").waitFor();
  const stored = await callOk(page, "ModManagerController", "ListInstalledMods", instance.id);
  assert.equal(stored.find((m) => m.name === "Alpha").updatePolicy, "pinned");

  await details.getByRole("button", { name: "Install files" }).click();
  await page.getByRole("status").filter({ hasText: "2 mods installed · 1 mod skipped" }).waitFor();
  await row("gamma").waitFor();
  await row("delta").waitFor();
  await session.screenshot("details-mods-tab");
  await assertNothingSerious(session, "mods tab");

  await row("Alpha").getByRole("button", { name: "Remove" }).click();
  const question = page.getByTestId("remove-dependencies-dialog");
  await question.getByText("Beta").waitFor();
  await question.getByRole("button", { name: "Remove with dependencies" }).click();
  await row("Alpha").waitFor({ state: "detached" });
  await row("Beta").waitFor({ state: "detached" });
  assert.deepEqual(readdirSync(mods).sort(), ["delta.zip", "fortytwo-1.0.0.zip", "gamma.zip"]);
  assert.deepEqual(readdirSync(disabled), []);
  assert.equal(await page.getByText("This part of the launcher is not available.").count(), 0);

  await clearMods(page);
  await session.close();
});

test("an existing-data import links the mods the catalog knows and counts the rest as local", async () => {
  const source = stockGameDataFolder(harness.home, "1.21.0");
  writeModArchive(join(source, "Mods", "fortytwo-1.0.0.zip"), { modid: "fortytwo", name: "Forty Two", version: "1.0.0" });
  const session = await openPage();
  const { page } = session;
  await page.getByRole("button", { name: "Add instance" }).first().click();
  await page.getByRole("button", { name: /Import existing game data/ }).click();
  const wizard = page.getByTestId("import-wizard");
  await wizard.getByRole("button", { name: /Worlds: 2 · Mods: 2 · / }).click();
  await wizard.getByRole("textbox", { name: "Name" }).fill("Old world");
  await wizard.getByRole("button", { name: "Start import" }).and(page.locator(":enabled")).click();
  await wizard.getByText("Mods imported: 2 · Linked: 1 · Local: 1").waitFor();
  await session.screenshot("import-mods-linked");
  assert.equal(await page.getByText("This part of the launcher is not available.").count(), 0);
  await assertNothingSerious(session, "import success");
  await session.close();
});

test("the update calls refuse an instance a download holds and log why", async () => {
  const session = await openPage();
  const { page } = session;
  await recordModEvents(page);
  const running = startDownload(page, download("44", [instance.id]));
  const { taskId } = await downloadingTask(page);
  const update = await callInPage(page, "ModManagerController", "UpdateInstanceMods", {
    instanceId: instance.id,
    mods: [{ modId: "42", versionId: "4200" }],
    allowIncompatible: false,
  });
  const change = await callInPage(page, "ModManagerController", "ChangeInstanceModVersion", {
    instanceId: instance.id,
    mod: { modId: "42", versionId: "4199" },
    allowIncompatible: false,
  });
  assert.deepEqual([update, change], [
    { ok: false, error: held },
    { ok: false, error: held },
  ]);
  const lines = await callOk(page, "LogController", "ListLogs", 500);
  for (const message of ["instance mod update failed", "instance mod version change failed"]) {
    const line = lines.find((l) => l.includes(message));
    assert.ok(line, `${message} is logged`);
    assert.ok(line.includes("SNAPSHOT_IN_PROGRESS"), line);
  }
  await callOk(page, "ModCatalogController", "CancelModTask", taskId);
  assert.equal((await running).ok, false);
  await clearMods(page);
  await session.close();
});

test("a card counts the updates of an instance with an outdated catalog mod", async () => {
  const session = await openPage();
  const { page } = session;
  const outdated = await callOk(page, "InstanceController", "CreateInstance", instanceRequest("Outdated"));
  await callOk(page, "ModCatalogController", "DownloadMod", {
    ...download("42", [outdated.id]),
    versionId: "4199",
  });
  const report = await callOk(page, "ModManagerController", "CheckInstanceModUpdates", outdated.id);
  assert.equal(report.summary.updatesAvailable, 1);
  assert.deepEqual(
    (await callOk(page, "ModManagerController", "GetInstanceModUpgradeVersions", outdated.id, "42")).map((v) => v.id),
    ["4200"],
  );
  await session.close();

  const library = await openPage();
  const card = library.page.getByTestId("instance-card").filter({ hasText: "Outdated" });
  await card.getByText("1 mod update available").waitFor();
  await library.screenshot("library-mod-update-count");
  assert.equal(await library.page.getByText("This part of the launcher is not available.").count(), 0);
  await callOk(library.page, "InstanceController", "DeleteInstance", outdated.id, true);
  await library.close();
});
