// The settings, server and log controllers through the test host, with
// the public server list served by the harness's loopback fake.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

import { callInPage, startHarness } from "./harness.mjs";

let harness;
let view;

before(async () => {
  harness = await startHarness();
  // The settings route: the library needs controllers not bound yet.
  view = await harness.open({ hash: "#/settings" });
  await view.page.waitForFunction(() => window.SettingsController && window.TestHostController);
});

after(async () => {
  await view?.close();
  await harness?.stop();
});

// Runs `controller.method(...args)` in the page: {ok, value} or {ok: false, error}.
const call = (controller, method, ...args) => callInPage(view.page, controller, method, ...args);

test("GetSettings answers the stored record with empty lists and maps", async () => {
  const got = await call("SettingsController", "GetSettings");
  assert.ok(got.ok, got.error);
  assert.deepEqual(got.value.globalLaunchArguments, []);
  assert.deepEqual(got.value.globalEnvironmentVariables, {});
  assert.equal(got.value.downloadsParallel, 3);
});

test("UpdateSettings with an invalid value rejects with the service's text and stores nothing", async () => {
  const before = (await call("SettingsController", "GetSettings")).value;
  const bad = { ...before, downloadsParallel: 11, closeToTray: !before.closeToTray };
  const got = await call("SettingsController", "UpdateSettings", bad);
  assert.deepEqual(got, {
    ok: false,
    error: "VALIDATION_ERROR: Parallel downloads must be between 1 and 10",
  });
  assert.deepEqual((await call("SettingsController", "GetSettings")).value, before);
});

test("a public server without languages or mods answers null for both", async () => {
  const got = await call("ServerController", "ListPublicServers");
  assert.ok(got.ok, got.error);
  const alpha = got.value.find((s) => s.name === "Alpha Realm");
  assert.ok(alpha, JSON.stringify(got.value));
  assert.equal(alpha.languages, null);
  assert.equal(alpha.mods, null);
  assert.equal(alpha.accessRestricted, true);
});

test("OpenDirectory of a missing folder rejects and opens nothing", async () => {
  const got = await call("SettingsController", "OpenDirectory", "/nonexistent/kestrune-folder");
  assert.deepEqual(got, { ok: false, error: "VALIDATION_ERROR: Directory not found" });
  assert.deepEqual(await view.page.evaluate(() => window.TestHostController.Opened()), []);
});

test("WriteLog from the page refuses unknown levels and never forges a line", async () => {
  assert.deepEqual(await call("LogController", "WriteLog", "warning", "x", {}), {
    ok: false,
    error: "VALIDATION_ERROR: Unsupported log level: warning",
  });
  const forged = "page says hi\n2026-01-01 00:00:00.000 | ERROR | forged\u001b[31m";
  assert.ok((await call("LogController", "WriteLog", "WARN ", forged, { "k\nx": "v\r" })).ok);
  const lines = (await call("LogController", "ListLogs", 0)).value;
  const mine = lines.filter((l) => l.includes("page says hi"));
  assert.equal(mine.length, 1, lines.join("\n"));
  // The forged record stays inside the page's own line.
  assert.equal(lines.filter((l) => l.includes("forged")).length, 1);
  assert.ok(!mine[0].includes("\u001b[31m"), "no escape from the page reaches the console");
});

test("OpenUrl opens only absolute http and https addresses, in any case", async () => {
  const opened = () => view.page.evaluate(() => window.TestHostController.Opened());
  assert.deepEqual(await call("LauncherUpdateController", "OpenUrl", "ftp://x"), {
    ok: false,
    error: "INVALID_URL: only http and https links can be opened",
  });
  assert.deepEqual(await opened(), []);
  assert.deepEqual(await call("LauncherUpdateController", "OpenUrl", "HTTPS://example.org"), {
    ok: true,
    value: null,
  });
  assert.deepEqual(await opened(), [{ kind: "url", target: "HTTPS://example.org" }]);
});
