// The snapshot and last-known-good controllers from the page, in Chromium
// against the test host (the real container over a scratch home, a startup
// window of 2 seconds): a manual snapshot with its operation events, its
// listing and restore checked on the disk, the last-known-good record
// through a good launch, a game-version change and a failed launch, and
// the refusals the page meets, and a restore waiting on a mod download that
// the loopback mod database holds back.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, unlinkSync, writeFileSync } from "node:fs";
import { request } from "node:https";
import { join, relative } from "node:path";
import { after, before, test } from "node:test";

import {
  callInPage,
  callOk,
  eventually,
  installFakeVersion,
  instanceRequest,
  recordEvents,
  startFakeModDatabase,
  startHarness,
  waitForEvent,
} from "./harness.mjs";

const recorded = [
  "operation:created",
  "operation:updated",
  "operation:progress",
  "operation:completed",
  "operation:failed",
  "game:exited",
  "game:recovery-suggestion",
  "last-known-good:updated",
];

let modDatabase;
let harness;
let view;

before(async () => {
  modDatabase = await startFakeModDatabase();
  harness = await startHarness({ hostArgs: ["--startup-window-seconds", "2", ...modDatabase.args] });
  view = await harness.open();
  await view.page.waitForFunction(() => window.SnapshotController && window.LastKnownGoodController && window.kestrune);
  await recordEvents(view.page, recorded);
  // The good version's game runs until it is stopped; the other one's
  // fails at once.
  await installFakeVersion(view.page, "1.21.0", { script: "exec sleep 600\n" });
  await installFakeVersion(view.page, "1.21.1", { name: "Spring", script: "exit 1\n" });
});

after(async () => {
  await view?.close();
  await harness?.stop();
  await modDatabase?.stop();
});

const call = (controller, method, ...args) => callOk(view.page, controller, method, ...args);
const attempt = (controller, method, ...args) => callInPage(view.page, controller, method, ...args);
const events = (filter) => view.page.evaluate(() => window.__kstEvents).then((all) => all.filter(filter));

const snapshotsFolder = (instanceId) => join(harness.home, "backups", "instances", instanceId);

// Every path below `folder` (relative to it) with its full path and
// whether it is a folder.
function* pathsBelow(folder, dir = folder) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    yield { rel: relative(folder, path), path, isFolder: entry.isDirectory() };
    if (entry.isDirectory()) yield* pathsBelow(folder, path);
  }
}

// Relative path → SHA-256 of every file below `folder`.
function digests(folder) {
  const out = {};
  for (const { rel, path, isFolder } of pathsBelow(folder)) {
    if (!isFolder) out[rel] = createHash("sha256").update(readFileSync(path)).digest("hex");
  }
  return out;
}

// Every path below `folder` with its size and modification time: what a
// refused call must leave alone.
function treeState(folder) {
  if (!existsSync(folder)) return [];
  return [...pathsBelow(folder)]
    .map(({ rel, path }) => {
      const st = statSync(path);
      return `${rel} ${st.size} ${st.mtimeMs}`;
    })
    .sort();
}

async function launchAndEstablish(instanceId) {
  const before = (await events((e) => e.name === "last-known-good:updated" && e.payload.instanceId === instanceId))
    .length;
  await call("LaunchController", "LaunchInstance", { instanceId });
  await waitForEvent(view.page, "last-known-good:updated", instanceId, before + 1);
}

async function stopGame(instanceId) {
  const exits = (await events((e) => e.name === "game:exited" && e.payload.instanceId === instanceId)).length;
  await call("LaunchController", "ForceStopInstance", instanceId);
  await waitForEvent(view.page, "game:exited", instanceId, exits + 1);
}

test("a manual snapshot reports its operation, lists as manual and restores every file", async () => {
  const instance = await call("InstanceController", "CreateInstance", instanceRequest("Winter"));
  mkdirSync(join(instance.directory, "Saves"), { recursive: true });
  writeFileSync(join(instance.directory, "Saves", "world.vcdbs"), "world one");
  writeFileSync(join(instance.directory, "notes.txt"), "kept");
  writeFileSync(join(instance.directory, "options.txt"), "fov=70");

  const operation = await call("SnapshotController", "CreateInstanceSnapshot", instance.id);
  assert.equal(operation.status, "completed");
  assert.equal(operation.type, "snapshot_create");
  assert.equal(operation.title, "Creating snapshot");
  assert.equal(operation.progress, 1);
  assert.ok(!("titleParams" in operation), JSON.stringify(operation));
  const names = (await events((e) => e.name.startsWith("operation:") && e.payload.id === operation.id)).map(
    (e) => e.name,
  );
  for (const name of ["operation:created", "operation:progress", "operation:completed"]) {
    assert.ok(names.includes(name), names.join(", "));
  }
  assert.equal(names[0], "operation:created");
  assert.equal(names.at(-1), "operation:completed");

  const listed = await call("SnapshotController", "ListInstanceSnapshots", instance.id);
  assert.equal(listed.length, 1);
  const [snapshot] = listed;
  assert.deepEqual(Object.keys(snapshot).sort(), [
    "createdAt",
    "gameVersion",
    "id",
    "instanceId",
    "instanceName",
    "modCount",
    "sizeBytes",
    "type",
    "worldCount",
  ]);
  assert.equal(snapshot.id, operation.id);
  assert.equal(snapshot.type, "manual");
  assert.equal(snapshot.instanceName, "Winter");
  assert.equal(snapshot.gameVersion, "1.21.0");

  const saved = digests(join(snapshotsFolder(instance.id), snapshot.id, "data"));
  assert.ok("notes.txt" in saved && join("Saves", "world.vcdbs") in saved, JSON.stringify(saved));
  writeFileSync(join(instance.directory, "options.txt"), "fov=110");
  unlinkSync(join(instance.directory, "notes.txt"));
  writeFileSync(join(instance.directory, "added.txt"), "new");

  assert.equal(await call("SnapshotController", "RestoreInstanceSnapshot", instance.id, snapshot.id), null);
  const restored = digests(instance.directory);
  for (const [path, digest] of Object.entries(saved)) assert.equal(restored[path], digest, path);
  assert.ok(!existsSync(join(instance.directory, "added.txt")), "the added file is gone");
  await call("InstanceController", "DeleteInstance", instance.id, true);
});

test("the last known good record follows a good launch, a version change and a failed launch", async () => {
  const page = view.page;
  const instance = await call("InstanceController", "CreateInstance", instanceRequest("Harbor"));
  assert.deepEqual(await call("LastKnownGoodController", "GetInstanceLastKnownGood", instance.id), {
    recordedAt: "",
    gameVersion: "",
    modCount: 0,
    snapshotExists: false,
    matchesCurrent: false,
    changeCount: 0,
    changes: { updated: [], added: [], removed: [] },
  });
  const manual = await call("SnapshotController", "CreateInstanceSnapshot", instance.id);

  await launchAndEstablish(instance.id);
  const good = await call("LastKnownGoodController", "GetInstanceLastKnownGood", instance.id);
  assert.match(good.recordedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/);
  assert.deepEqual(
    { ...good, recordedAt: "" },
    {
      recordedAt: "",
      gameVersion: "1.21.0",
      modCount: 0,
      snapshotId: manual.id,
      snapshotExists: true,
      matchesCurrent: true,
      changeCount: 0,
      changes: { updated: [], added: [], removed: [] },
    },
  );
  await stopGame(instance.id);

  await call("InstanceController", "UpdateInstance", {
    id: instance.id,
    name: "Harbor",
    description: "",
    gameVersionId: "1.21.1",
  });
  const [automatic, first] = await call("SnapshotController", "ListInstanceSnapshots", instance.id);
  assert.equal(first.id, manual.id);
  assert.equal(automatic.type, "automatic");
  assert.equal(automatic.reason, "before_game_version_change");
  assert.deepEqual(automatic.context, { fromGameVersion: "1.21.0", toGameVersion: "Spring" });
  const changed = await call("LastKnownGoodController", "GetInstanceLastKnownGood", instance.id);
  assert.equal(changed.recordedAt, good.recordedAt);
  assert.equal(changed.changeCount, 1);
  assert.equal(changed.matchesCurrent, false);
  assert.deepEqual(changed.changes, {
    gameVersionFrom: "1.21.0",
    gameVersionTo: "Spring",
    updated: [],
    added: [],
    removed: [],
  });

  await call("LaunchController", "LaunchInstance", { instanceId: instance.id });
  await waitForEvent(view.page, "game:recovery-suggestion", instance.id);
  const [suggestion] = (await events((e) => e.name === "game:recovery-suggestion")).map((e) => e.payload);
  assert.equal(suggestion.snapshotExists, true);
  assert.equal(suggestion.snapshotId, manual.id);
  assert.match(suggestion.stateSignature, /^[0-9a-f]{64}$/);
  await waitForEvent(view.page, "game:exited", instance.id, 2);
  await page.getByTestId("recovery-dialog").getByRole("button", { name: "Keep current state" }).click();

  // The deleted snapshot's place goes to the other one that holds the
  // recorded configuration; once that is gone by hand, none is left.
  assert.equal(await call("SnapshotController", "DeleteInstanceSnapshot", instance.id, manual.id), null);
  const fallback = await call("LastKnownGoodController", "GetInstanceLastKnownGood", instance.id);
  assert.equal(fallback.snapshotId, automatic.id);
  assert.equal(fallback.snapshotExists, true);
  rmSync(join(snapshotsFolder(instance.id), automatic.id), { recursive: true });
  const none = await call("LastKnownGoodController", "GetInstanceLastKnownGood", instance.id);
  assert.ok(!("snapshotId" in none), JSON.stringify(none));
  assert.equal(none.snapshotExists, false);
  await call("InstanceController", "DeleteInstance", instance.id, true);
});

// The console lines of the launcher's log that contain `text`, without
// their colour escapes.
async function logLines(text) {
  const lines = await call("LogController", "ListLogs", 0);
  // eslint-disable-next-line no-control-regex
  return lines.map((l) => l.replace(/\u001b\[[0-9;]*m/g, "")).filter((l) => l.includes(text));
}

test("refusals reach the page as code and message and change nothing on disk", async () => {
  const instance = await call("InstanceController", "CreateInstance", instanceRequest("Quay"));
  writeFileSync(join(instance.directory, "notes.txt"), "kept");
  const snapshot = await call("SnapshotController", "CreateInstanceSnapshot", instance.id);
  const spare = await call("SnapshotController", "CreateInstanceSnapshot", instance.id);

  assert.equal(await call("SnapshotController", "DeleteInstanceSnapshot", instance.id, spare.id), null);
  assert.deepEqual(await attempt("SnapshotController", "DeleteInstanceSnapshot", instance.id, spare.id), {
    ok: false,
    error: "SNAPSHOT_NOT_FOUND: Snapshot not found",
  });
  const [warning] = await eventually(
    () => logLines("snapshot delete request failed"),
    (lines) => lines.length > 0,
  );
  assert.ok(warning, "the failed deletion is logged");
  // The log masks identifiers; the attributes are there by name.
  for (const attribute of ["instanceId=", "snapshotId=", "error=SNAPSHOT_NOT_FOUND: Snapshot not found"]) {
    assert.ok(warning.includes(attribute), `${attribute} in ${warning}`);
  }

  const untouched = () => [treeState(instance.directory), treeState(snapshotsFolder(instance.id))];
  const state = untouched();
  for (const id of ["..", "a/b", "", " "]) {
    assert.deepEqual(
      await attempt("SnapshotController", "RestoreInstanceSnapshot", instance.id, id),
      { ok: false, error: "VALIDATION_ERROR: Invalid snapshot identifier" },
      JSON.stringify(id),
    );
  }
  const [restoreWarning] = await eventually(
    () => logLines("snapshot restore request failed"),
    (lines) => lines.length > 0,
  );
  assert.ok(restoreWarning?.includes("error=VALIDATION_ERROR: Invalid snapshot identifier"), restoreWarning);
  const unknown = "0123456789abcdef0123456789abcdef";
  const notFound = { ok: false, error: "INSTANCE_NOT_FOUND: Instance not found" };
  assert.deepEqual(await attempt("SnapshotController", "CreateInstanceSnapshot", unknown), notFound);
  assert.deepEqual(await attempt("SnapshotController", "ListInstanceSnapshots", unknown), notFound);
  assert.deepEqual(await attempt("SnapshotController", "RestoreInstanceSnapshot", unknown, snapshot.id), notFound);
  assert.deepEqual(await attempt("SnapshotController", "DeleteInstanceSnapshot", unknown, snapshot.id), notFound);
  assert.deepEqual(await attempt("LastKnownGoodController", "GetInstanceLastKnownGood", unknown), notFound);

  for (const [method, args] of [
    ["CreateInstanceSnapshot", []],
    ["RestoreInstanceSnapshot", [instance.id]],
    ["DeleteInstanceSnapshot", [instance.id, snapshot.id, "extra"]],
    ["DeleteInstanceSnapshot", [instance.id, 7]],
    ["CreateInstanceSnapshot", [42]],
  ]) {
    const answer = await attempt("SnapshotController", method, ...args);
    assert.equal(answer.ok, false, `${method}(${JSON.stringify(args)})`);
  }
  assert.equal((await attempt("LastKnownGoodController", "GetInstanceLastKnownGood", 1)).ok, false);
  assert.deepEqual(untouched(), state);

  // While the game runs the instance cannot be snapshotted or restored; a
  // deletion goes through.
  const running = await call("SnapshotController", "CreateInstanceSnapshot", instance.id);
  await launchAndEstablish(instance.id);
  const stop = { ok: false, error: "INSTANCE_ALREADY_RUNNING: Stop the game before modifying this instance" };
  assert.deepEqual(await attempt("SnapshotController", "CreateInstanceSnapshot", instance.id), stop);
  assert.deepEqual(await attempt("SnapshotController", "RestoreInstanceSnapshot", instance.id, snapshot.id), stop);
  assert.equal(await call("SnapshotController", "DeleteInstanceSnapshot", instance.id, running.id), null);
  assert.deepEqual(
    (await call("SnapshotController", "ListInstanceSnapshots", instance.id)).map((s) => s.id),
    [snapshot.id],
  );
  await stopGame(instance.id);
  await call("InstanceController", "DeleteInstance", instance.id, true);
});

// Asks the mod database's control side: `method` `path` → the answer's text.
function control(method, path) {
  const url = new URL(path, modDatabase.url);
  return new Promise((resolve, reject) => {
    const req = request(url, { method, ca: readFileSync(modDatabase.caFile) }, (res) => {
      let text = "";
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve(text));
    });
    req.on("error", reject);
    req.end();
  });
}

test("while a restore waits on a held mod download, listings answer and the instance takes no new snapshot", async () => {
  const instance = await call("InstanceController", "CreateInstance", instanceRequest("Held"));
  const made = await call("SnapshotController", "CreateInstanceSnapshot", instance.id);
  // The snapshot as one with a catalog mod would have been written.
  const manifestPath = join(snapshotsFolder(instance.id), made.id, "manifest.json");
  const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));
  manifest.modCount = 1;
  manifest.mods = [
    {
      source: "moddb",
      modId: "44",
      releaseId: "4400",
      identifier: "heldback",
      version: "1.0.0",
      fileName: "heldback-1.0.0.zip",
      enabled: true,
    },
  ];
  writeFileSync(manifestPath, JSON.stringify(manifest));

  const restore = attempt("SnapshotController", "RestoreInstanceSnapshot", instance.id, made.id);
  await eventually(
    () => control("GET", "/control/transfers/4400").then(Number),
    (n) => n >= 1,
  );
  const [listed] = await call("SnapshotController", "ListInstanceSnapshots", instance.id);
  assert.equal(listed.modCount, 1);
  const running = (await call("OperationController", "ListOperations")).find(
    (op) => op.type === "snapshot_restore" && op.status === "running",
  );
  assert.ok(running, "the restore's operation is listed as running");
  assert.deepEqual(await attempt("SnapshotController", "CreateInstanceSnapshot", instance.id), {
    ok: false,
    error: "SNAPSHOT_IN_PROGRESS: Wait for the running operation on this instance to finish",
  });

  await control("POST", "/control/release-held");
  assert.deepEqual(await restore, { ok: true, value: null });
  assert.ok(existsSync(join(instance.directory, "Mods", "heldback-1.0.0.zip")), "the mod is back");
  await call("InstanceController", "DeleteInstance", instance.id, true);
});
