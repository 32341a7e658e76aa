// The browser harness for screen tests: the test host (the launcher's real
// container behind the WebSocket transport, serving the built page) over a
// temporary home, Debian's Chromium through
// playwright-core, and per page: a log of every controller call, collectors
// of Content-Security-Policy violations and console errors, axe-core, and
// screenshots kept as artifacts.
//
// Stand-ins answer calls in the page, from `standIns` (controller → method
// → answer, or a function of the arguments); their calls land in the same
// call log. A stand-in method answers in place of the bound method of the
// same name, so a screen test keeps its data once the container binds the
// controller; the controller's other methods reach the backend.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import {
  chmodSync,
  chownSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  utimesSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { setTimeout as delay } from "node:timers/promises";
import { isDeepStrictEqual } from "node:util";

import AxeBuilder from "@axe-core/playwright";
import { chromium } from "playwright-core";

const hostPath = process.env.KESTRUNE_TESTHOST;
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";
export const artifactsDir =
  process.env.KESTRUNE_ARTIFACTS ?? join(process.cwd(), "test-results", "e2e");

const fixtures = join(import.meta.dirname, "../../../velquist");
const outsidePages = [
  { prefix: "/servers/s/", type: "text/html", file: "servers/testdata/detail.html" },
  { prefix: "/servers", type: "text/html", file: "servers/testdata/plain_listing.html" },
  { prefix: "/blog.html", type: "application/rss+xml", file: "news/testdata/blog.xml" },
];

// The outside services the page reaches on its own (the news feed, the
// public server list, the launcher's release list, which has no releases)
// as a loopback fake, so no test leaves the machine.
export async function startOutsideFake() {
  const server = createServer((req, res) => {
    if (req.url.startsWith("/repos/")) {
      res.writeHead(200, { "Content-Type": "application/json" }).end("[]");
      return;
    }
    const page = outsidePages.find((p) => req.url.startsWith(p.prefix));
    if (!page) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": `${page.type}; charset=utf-8` });
    res.end(readFileSync(join(fixtures, page.file)));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    server,
    args: ["--news-url", origin, "--server-list-url", `${origin}/servers`, "--release-url", origin],
  };
}

// Reads `read()` until `accepted` holds for what it gives, or `timeout` ms
// (Playwright's own default) have passed, and returns the last value read: the page shows what an
// action causes a moment after the action returns, so a test reads the
// state it expects rather than the state of the moment.
export async function eventually(read, accepted, { timeout = 30000 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (accepted(value) || Date.now() >= deadline) return value;
    await delay(50);
  }
}

// Asserts that `read()` comes to give `expected` (deep equality); a
// failure shows the last value read.
export async function assertSettles(read, expected, message) {
  const value = await eventually(read, (v) => isDeepStrictEqual(v, expected));
  assert.deepEqual(value, expected, message);
}

// Runs `controller.method(...args)` in `page` as the interface would:
// {ok: true, value}, or {ok: false, error} with the rejection's text.
export function callInPage(page, controller, method, ...args) {
  return page.evaluate(
    async ([c, m, a]) => {
      try {
        return { ok: true, value: await window[c][m](...a) };
      } catch (err) {
        return { ok: false, error: err instanceof Error ? err.message : String(err) };
      }
    },
    [controller, method, args],
  );
}

// The answer of `controller.method(...args)` run in `page`; a rejection
// fails the test with its text.
export async function callOk(page, controller, method, ...args) {
  const answer = await callInPage(page, controller, method, ...args);
  assert.ok(answer.ok, `${controller}.${method}: ${answer.error}`);
  return answer.value;
}

// The folders `fakeGameFolder` made, removed as the harness stops.
const gameFolders = [];

// A game to install from a folder: vs/vintagestory is a shell script that
// runs `script` (by default it ends at once).
export function fakeGameFolder(script = "exit 0\n") {
  const folder = mkdtempSync(join(tmpdir(), "kst-e2e-game-"));
  mkdirSync(join(folder, "vs"));
  writeFileSync(join(folder, "vs", "vintagestory"), `#!/bin/sh\n${script}`, { mode: 0o755 });
  gameFolders.push(folder);
  return folder;
}

// Installs game version `id` (shown as `name`) from a fake game folder
// whose game runs `script` through `page`, and waits until the installed
// versions list it.
export async function installFakeVersion(page, id, { name = id, script } = {}) {
  await callOk(page, "GameVersionController", "InstallLocalVersion", { id, name, sourcePath: fakeGameFolder(script) });
  await eventually(
    () => callOk(page, "GameVersionController", "ListInstalledVersions"),
    (list) => list.some((v) => v.id === id),
  );
}

// Starts recording the backend events `names` in `page` (anew: what was
// recorded before is dropped) into window.__kstEvents as {name, payload}.
export function recordEvents(page, names) {
  return page.evaluate((list) => {
    window.__kstEvents = [];
    for (const name of list) window.kestrune.on(name, (payload) => window.__kstEvents.push({ name, payload }));
  }, names);
}

// Waits until `page` has recorded `count` events `name` about instance
// `instanceId`.
export function waitForEvent(page, name, instanceId, count = 1) {
  return page.waitForFunction(
    ([n, id, c]) => window.__kstEvents.filter((e) => e.name === n && e.payload.instanceId === id).length >= c,
    [name, instanceId, count],
    { polling: 50 },
  );
}

// The request that creates instance `name` on game version 1.21.0 with
// nothing else set; `extra` overrides fields.
export function instanceRequest(name, extra = {}) {
  return {
    name,
    description: "",
    gameVersionId: "1.21.0",
    gameClient: "vanilla",
    directory: "",
    launchArguments: [],
    environmentVariables: {},
    ...extra,
  };
}

// The stock game's data folder where discovery looks for the harness at
// `home`: two worlds, one mod and a fresh log naming game version `version`.
export function stockGameDataFolder(home, version) {
  const scratch = dirname(dirname(home));
  const root = join(scratch, "XDG_CONFIG_HOME", "VintagestoryData");
  for (const sub of ["Saves", "Mods", "Logs"]) mkdirSync(join(root, sub), { recursive: true });
  writeFileSync(join(root, "Saves", "first.vcdbs"), "world");
  writeFileSync(join(root, "Saves", "second.vcdbs"), "world");
  writeFileSync(join(root, "Mods", "carryon.zip"), "PK");
  const log = join(root, "Logs", "client-main.log");
  writeFileSync(log, `12.3.2026 10:00:00 [Notification] Game Version: v${version} (Stable)\n`);
  utimesSync(log, new Date(), new Date());
  return root;
}

// A mod archive at `path`: a zip (entries stored, not compressed) holding
// modinfo.json with `info` ({modid, name, version, dependencies}).
export function writeModArchive(path, info) {
  const name = Buffer.from("modinfo.json");
  const data = Buffer.from(JSON.stringify(info));
  const crc = crc32(data);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(20, 4);
  local.writeUInt16LE(0x21, 12); // 1980-01-01
  local.writeUInt32LE(crc, 14);
  local.writeUInt32LE(data.length, 18);
  local.writeUInt32LE(data.length, 22);
  local.writeUInt16LE(name.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt16LE(0x21, 14);
  central.writeUInt32LE(crc, 16);
  central.writeUInt32LE(data.length, 20);
  central.writeUInt32LE(data.length, 24);
  central.writeUInt16LE(name.length, 28);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + name.length, 12);
  end.writeUInt32LE(local.length + name.length + data.length, 16);
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, Buffer.concat([local, name, data, central, name, end]));
  return path;
}

function crc32(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return (crc ^ 0xffffffff) >>> 0;
}

// A release in the launcher's library of downloaded mods under `home`, as a
// download leaves it: cache/mods/<modId>/<versionId> with metadata.json and
// the file. `extra` overrides fields of the metadata.
export function writeDownloadedRelease(home, { modId, versionId, name, ...extra }) {
  const folder = join(home, "cache", "mods", modId, versionId);
  const fileName = `${modId}-${versionId}.zip`;
  const filePath = writeModArchive(join(folder, fileName), { modid: `mod${modId}`, name, version: "1.0.0" });
  const metadata = {
    schemaVersion: 1,
    modId,
    name,
    authorName: "someone",
    side: "both",
    versionId,
    downloadedVersion: "1.0.0",
    gameVersions: ["1.21.0"],
    tags: [],
    fileName,
    filePath,
    fileSize: readFileSync(filePath).length,
    downloadUrl: `https://files.example/${fileName}`,
    downloadedAt: "2026-01-01T00:00:00Z",
    updateAvailable: false,
    ...extra,
  };
  writeFileSync(join(folder, "metadata.json"), JSON.stringify(metadata, null, 2));
  return folder;
}

// The calls to `method` that a page of `open()` made.
export async function callsOf(session, method) {
  return (await session.calls()).filter((c) => c.method === method);
}

// axe's findings on the page as "rule: elements" lines.
async function axeFindings(session, { seriousOnly }) {
  const { violations } = await session.axe();
  return violations
    .filter((v) => !seriousOnly || v.impact === "serious" || v.impact === "critical")
    .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
}

// Asserts that axe finds nothing on the page, then keeps its screenshot
// as `name`.
export async function assertAccessible(session, name) {
  assert.deepEqual(await axeFindings(session, { seriousOnly: false }), [], `${name} has no accessibility violations`);
  await session.screenshot(name);
}

// Asserts that axe finds nothing serious or critical on the page.
export async function assertNothingSerious(session, what) {
  assert.deepEqual(await axeFindings(session, { seriousOnly: true }), [], what);
}

// Starts one of the loopback fakes built beside the test host: `program`
// takes a scratch folder, prints one JSON line once it listens and serves
// until SIGTERM. `argsOf` turns that line into test-host options.
async function startFakeProgram(program, argsOf) {
  const name = basename(program);
  const dir = mkdtempSync(join(tmpdir(), "kst-fake-"));
  const server = spawn(program, [dir], { stdio: ["ignore", "pipe", "inherit"] });
  const [line] = await Promise.race([
    once(createInterface({ input: server.stdout }), "line"),
    once(server, "exit").then(([code]) => {
      throw new Error(`${name} exited with ${code}`);
    }),
  ]);
  const ready = JSON.parse(line);
  return {
    ...ready,
    args: argsOf(ready),
    async stop() {
      if (server.exitCode === null && server.signalCode === null) {
        server.kill("SIGTERM");
        await once(server, "exit");
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// The launcher's release feed with test-signed releases (98.0.0 stable,
// 99.0.0-beta.1 prerelease), built beside the test host: `args` point a
// test host at it.
export function startFakeRelease() {
  const program =
    process.env.KESTRUNE_FAKE_RELEASE ??
    join(hostPath, "../../../internal/platform/updater/kestrune-fake-release");
  return startFakeProgram(program, (feed) => [
    "--release-url",
    feed.url,
    "--extra-ca-file",
    feed.caFile,
    "--update-public-key",
    feed.publicKey,
  ]);
}

// The mod database over HTTPS, listing mod 42 (releases 4200 and the older
// 4199 for 1.21.0), mod 43 with texts written to break out of a page and the
// mod screens' catalog (see
// internal/platform/modcatalog/fake_moddb_server_testing.cpp),
// and knowing mod 44 (release 4400), whose file it holds back until POST
// /control/release-held (GET /control/transfers/4400 counts the transfers
// begun); `package` is an instance package naming mod 42 and the
// unknown mod 404, `requests` a file holding the number of requests
// answered. `args` point a test host at it.
export function startFakeModDatabase() {
  const program =
    process.env.KESTRUNE_FAKE_MODDB ??
    join(hostPath, "../../../internal/platform/modcatalog/kestrune-fake-moddb");
  return startFakeProgram(program, (db) => ["--mod-database-url", db.url, "--extra-ca-file", db.caFile]);
}

// A test host against the loopback mod database with game version
// `version` installed, and a page kept open on it (`control`) through which
// `calls(method)` reads and `clearCalls()` clears the host's log of backend
// calls, which every page's calls land in.
export async function startModHost(version) {
  const moddb = await startFakeModDatabase();
  const harness = await startHarness({ hostArgs: moddb.args });
  const control = await harness.open({ hash: "#/settings" });
  const { page } = control;
  await page.waitForFunction(() => window.GameVersionController !== undefined && window.TestHostController !== undefined);
  await installFakeVersion(page, version);
  return {
    harness,
    control,
    calls: async (method) =>
      (await page.evaluate(() => window.TestHostController.Calls())).filter((c) => c.method === method),
    clearCalls: () => page.evaluate(() => window.TestHostController.ClearCalls()),
    async stop() {
      await control.close();
      await harness.stop();
      await moddb.stop();
    },
  };
}

// The other outside services point at a local port nothing listens on,
// unless a test names its own loopback fake in `hostArgs` (the test host
// takes the last value of a repeated option).
const refusedAddress = "http://127.0.0.1:1";
const outsideServiceFlags = ["--account-service-url", "--version-catalog-url", "--mod-database-url"];
const offlineArgs = outsideServiceFlags.flatMap((flag) => [flag, refusedAddress]);

// The settings a stand-in SettingsController answers with.
export const standInSettings = {
  language: "en",
  downloadsParallel: 3,
  confirmDeletion: true,
  globalLaunchArguments: [],
  globalEnvironmentVariables: {},
  optimumPath: "",
  checkForUpdates: false,
  updateChannel: "stable",
  skippedUpdateVersion: "",
  richPresenceEnabled: false,
  automaticSafetySnapshots: true,
  automaticSnapshotRetention: 10,
  librarySort: "lastPlayed",
  uiScale: 1,
  closeToTray: true,
};

// The user an unprivileged test host runs as ("nobody").
export const unprivilegedUser = 65534;

function chownTree(path, id) {
  chownSync(path, id, id);
  for (const entry of readdirSync(path, { withFileTypes: true })) {
    const child = join(path, entry.name);
    if (entry.isDirectory()) chownTree(child, id);
    else chownSync(child, id, id);
  }
}

// `hostArgs` are further options of the test host (the loopback fakes'
// addresses); they win over the harness's own fake of the news feed and the
// public server list. `host` is another copy of the test host's binary.
// `unprivileged` runs the host as another user for permission cases (CI
// runs as root, whom permission bits never refuse): its scratch folder and
// a copy of its binary are handed to that user.
export async function startHarness({ hostArgs = [], host: hostBinary = hostPath, unprivileged = false } = {}) {
  if (!hostBinary) throw new Error("KESTRUNE_TESTHOST names the test host binary");
  const outside = await startOutsideFake();
  // HOME and every XDG folder stay inside one scratch folder; the
  // launcher's data folder is made below it.
  const scratch = mkdtempSync(join(tmpdir(), "kst-e2e-"));
  const home = join(scratch, "home", "kestrune");
  const env = { ...process.env, HOME: scratch };
  for (const name of ["XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"]) {
    env[name] = join(scratch, name);
    mkdirSync(env[name], { recursive: true, mode: 0o700 });
  }
  let command = hostBinary;
  let prefix = [];
  if (unprivileged) {
    const copy = join(scratch, "kestrune-testhost");
    copyFileSync(hostBinary, copy);
    chmodSync(copy, 0o755);
    chownTree(scratch, unprivilegedUser);
    // The keyring's session bus belongs to the user running the tests.
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const id = String(unprivilegedUser);
    command = "setpriv";
    prefix = [`--reuid=${id}`, `--regid=${id}`, "--clear-groups", copy];
  }
  const host = spawn(command, [...prefix, "--home", home, ...offlineArgs, ...outside.args, ...hostArgs], {
    stdio: ["ignore", "pipe", "inherit"],
    env,
  });
  // How the host ended: {code, signal}.
  const hostExit = once(host, "exit").then(([code, signal]) => ({ code, signal }));
  const lines = createInterface({ input: host.stdout });
  const [line] = await Promise.race([
    once(lines, "line"),
    once(host, "exit").then(([code]) => {
      throw new Error(`test host exited with ${code}`);
    }),
  ]);
  const ready = JSON.parse(line);
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
  mkdirSync(artifactsDir, { recursive: true });

  return {
    ready,
    browser,
    home,
    scratch,
    hostExit,
    // A page of the test host; `token: false` opens it without the socket's
    // token, as if outside the launcher; `init` is a function that runs in
    // the page before its scripts, given `initArg` (JSON).
    async open({ standIns = {}, token = true, hash = "", viewport = { width: 1240, height: 780 }, init, initArg } = {}) {
      const context = await browser.newContext({ viewport });
      const page = await context.newPage();
      const violations = [];
      const consoleErrors = [];
      page.on("console", (msg) => {
        if (msg.type() === "error") consoleErrors.push(msg.text());
      });
      page.on("pageerror", (err) => consoleErrors.push(String(err)));
      await page.exposeFunction("__kstViolation", (v) => violations.push(v));
      await page.addInitScript({ content: `(${installStandIns})(${standInSource(standIns)});` });
      if (init) await page.addInitScript({ content: `(${init})(${JSON.stringify(initArg ?? null)});` });
      const url = new URL(ready.url);
      if (!token) url.search = "";
      url.hash = hash;
      await page.goto(url.toString());
      return {
        page,
        violations,
        consoleErrors,
        // Every call the page made: those the backend received, as its test
        // controller logged them, then those the stand-ins answered.
        calls: () =>
          page.evaluate(async () => [
            ...(await window.TestHostController.Calls()),
            ...window.__kstCalls,
          ]),
        publish: (event, payload) =>
          page.evaluate(([e, p]) => window.TestHostController.PublishEvent(e, p), [event, payload]),
        axe: () => new AxeBuilder({ page }).analyze(),
        screenshot: (name) => page.screenshot({ path: join(artifactsDir, `${name}.png`), fullPage: true }),
        close: () => context.close(),
      };
    },
    // Sends the host SIGTERM and waits until it has ended; the scratch
    // folder stays for the test to look at until stop().
    async terminate() {
      if (host.exitCode === null && host.signalCode === null) host.kill("SIGTERM");
      return hostExit;
    },
    async stop() {
      await browser.close();
      if (host.exitCode === null && host.signalCode === null) {
        host.kill("SIGTERM");
        await once(host, "exit");
      }
      outside.server.close();
      rmSync(scratch, { recursive: true, force: true });
      for (const folder of gameFolders.splice(0)) rmSync(folder, { recursive: true, force: true });
    },
  };
}

// The stand-ins as script source: answers as JSON, functions as their own
// source (the page's policy forbids compiling text at run time).
function standInSource(standIns) {
  const controllers = Object.entries(standIns).map(([controller, methods]) => {
    const entries = Object.entries(methods).map(([method, answer]) => {
      const body =
        typeof answer === "function"
          ? answer.toString()
          : `() => JSON.parse(${JSON.stringify(JSON.stringify(answer ?? null))})`;
      return `${JSON.stringify(method)}: (${body})`;
    });
    return `${JSON.stringify(controller)}: {${entries.join(",")}}`;
  });
  return `{${controllers.join(",")}}`;
}

// Runs in the page before its scripts.
function installStandIns(standIns) {
  window.__kstCalls = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    window.__kstViolation({ directive: e.violatedDirective, blocked: e.blockedURI }),
  );
  const record = (controller, method, args) =>
    window.__kstCalls.push({ controller, method, args: JSON.parse(JSON.stringify(args)) });
  for (const [controller, methods] of Object.entries(standIns)) {
    const bound = {};
    for (const [method, answer] of Object.entries(methods)) {
      bound[method] = async (...args) => {
        record(controller, method, args);
        return answer(...args);
      };
    }
    // The runtime assigns the bound controllers once the backend greets
    // it; the stand-in methods stay on top of them, and can reach the
    // backend's own as window.__kstBackend[controller].
    let backend = {};
    window.__kstBackend ??= {};
    Object.defineProperty(window, controller, {
      configurable: true,
      get: () => ({ ...backend, ...bound }),
      set: (value) => {
        backend = value ?? {};
        window.__kstBackend[controller] = backend;
      },
    });
  }
}
