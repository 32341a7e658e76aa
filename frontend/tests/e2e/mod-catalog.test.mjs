// Package inspection against the loopback mod database: the test host
// reaches the fake over HTTPS with its certificate trusted, and a package's
// catalog mods are checked against it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, test } from "node:test";

import { callOk as call, startFakeModDatabase, startHarness } from "./harness.mjs";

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
