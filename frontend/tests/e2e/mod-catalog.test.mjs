// Packages against the loopback mod database: the test host reaches the
// fake over HTTPS with its certificate trusted, a package's catalog mods
// are checked against it, and an import downloads them into the new
// instance.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { callOk as call, eventually, fakeGameFolder, startFakeModDatabase, startHarness } from "./harness.mjs";

let moddb;
let harness;

before(async () => {
  moddb = await startFakeModDatabase();
  harness = await startHarness({ hostArgs: moddb.args });
});

after(async () => {
  await harness?.stop();
  await moddb?.stop();
});

test("an inspection checks each catalog mod of a package against the mod database", async () => {
  const session = await harness.open({ hash: "#/library" });
  const { page } = session;
  // The controllers appear on the page once its connection to the test host
  // is up, which may be after the page has loaded.
  await page.waitForFunction(() => window.InstancePackageController !== undefined);
  const inspection = await call(page, "InstancePackageController", "InspectPackage", moddb.package);
  assert.equal(inspection.gameVersion.name, "1.21.0");
  const statuses = inspection.mods.map((m) => ({ modId: m.modId, status: m.status, message: m.message }));
  assert.deepEqual(statuses, [
    { modId: "42", status: "available", message: undefined },
    { modId: "404", status: "missing", message: "This mod was not found in the mod catalog" },
  ]);
  assert.ok(Number(readFileSync(moddb.requests, "utf8")) >= 2, "both mods were asked for");
  await session.close();
});

// The operation's last stored state once it has ended.
async function finished(page, id) {
  return eventually(
    async () => (await call(page, "OperationController", "ListOperations")).find((o) => o.id === id),
    (op) => op && op.status !== "queued" && op.status !== "running",
  );
}

test("an import downloads its catalog mod into the new instance", async () => {
  const session = await harness.open({ hash: "#/library" });
  const { page } = session;
  await page.waitForFunction(() => window.InstancePackageController && window.GameVersionController);
  const install = await call(page, "GameVersionController", "InstallLocalVersion", {
    id: "1.21.0",
    name: "1.21.0",
    sourcePath: fakeGameFolder(),
  });
  assert.equal((await finished(page, install.id)).status, "completed");

  const started = await call(page, "InstancePackageController", "ImportPackage", { packagePath: moddb.importPackage });
  const done = await finished(page, started.id);
  assert.equal(done.status, "completed", done.errorMessage);
  const instance = (await call(page, "InstanceController", "ListInstances")).find((i) => i.name === "catalog-mod");
  assert.ok(instance, "the imported instance is listed");
  assert.ok(existsSync(join(instance.directory, "Mods", "fortytwo-1.0.0.zip")), "the release file is in Mods");
  const sources = execFileSync(
    "sqlite3",
    [join(harness.home, "kestrune.db"), `SELECT source FROM installed_mods WHERE instance_id = '${instance.id}'`],
    { encoding: "utf8" },
  );
  // One catalog record, so the mod was installed and not skipped.
  assert.equal(sources.trim(), "moddb:42:4200");
  assert.equal(instance.enabledModCount, 1);
  await session.close();
});
