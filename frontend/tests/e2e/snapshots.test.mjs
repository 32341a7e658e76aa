// A change of an instance's game version through the page takes a safety
// snapshot of the instance first, in the test host's real backups folder.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { callOk, fakeGameFolder, instanceRequest, startHarness } from "./harness.mjs";

let harness;
let view;

before(async () => {
  harness = await startHarness();
  view = await harness.open();
  await view.page.waitForFunction(() => window.InstanceController && window.GameVersionController);
});

after(async () => {
  await view?.close();
  await harness?.stop();
});

test("updating an instance to another installed version snapshots it first", async () => {
  const page = view.page;
  await callOk(page, "GameVersionController", "InstallLocalVersion", {
    id: "1.21.0",
    name: "1.21.0",
    sourcePath: fakeGameFolder(),
  });
  await callOk(page, "GameVersionController", "InstallLocalVersion", {
    id: "1.21.1",
    name: "Spring",
    sourcePath: fakeGameFolder(),
  });
  const created = await callOk(page, "InstanceController", "CreateInstance", instanceRequest("Winter"));
  writeFileSync(join(created.directory, "notes.txt"), "kept");

  const updated = await callOk(page, "InstanceController", "UpdateInstance", {
    id: created.id,
    name: "Winter",
    description: "",
    gameVersionId: "1.21.1",
  });
  assert.equal(updated.gameVersionId, "1.21.1");

  const backups = join(harness.home, "backups", "instances", created.id);
  assert.ok(existsSync(backups), backups);
  const snapshots = readdirSync(backups);
  assert.equal(snapshots.length, 1, snapshots.join(", "));
  const manifest = JSON.parse(readFileSync(join(backups, snapshots[0], "manifest.json"), "utf8"));
  assert.equal(manifest.id, snapshots[0]);
  assert.equal(manifest.type, "automatic");
  assert.equal(manifest.reason, "before_game_version_change");
  assert.deepEqual(manifest.context, { fromGameVersion: "1.21.0", toGameVersion: "Spring" });
  assert.equal(readFileSync(join(backups, snapshots[0], "data", "notes.txt"), "utf8"), "kept");
});
