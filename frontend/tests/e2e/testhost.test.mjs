// Drives Debian's Chromium against the test host: the launcher's real
// container over a temporary home folder, behind the WebSocket transport,
// serving the built page.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { request } from "node:http";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

import { chromium } from "playwright-core";

import { startOutsideFake } from "./harness.mjs";

const hostPath = process.env.KESTRUNE_TESTHOST;
const chromiumPath = process.env.CHROMIUM ?? "/usr/bin/chromium";

let host;
let outside;
let ready;
let browser;
let scratch;
let home;

before(async () => {
  assert.ok(hostPath, "KESTRUNE_TESTHOST names the test host binary");
  scratch = mkdtempSync(join(tmpdir(), "kestrune-e2e-"));
  home = join(scratch, "home", "kestrune");
  // Every folder the backend or its libraries write to stays in the scratch
  // folder.
  const env = {
    ...process.env,
    HOME: scratch,
    XDG_CONFIG_HOME: join(scratch, "config"),
    XDG_DATA_HOME: join(scratch, "data"),
    XDG_CACHE_HOME: join(scratch, "cache"),
    XDG_RUNTIME_DIR: scratch,
  };
  outside = await startOutsideFake();
  host = spawn(hostPath, ["--home", home, ...outside.args], {
    stdio: ["ignore", "pipe", "inherit"],
    env,
  });
  const lines = createInterface({ input: host.stdout });
  const [line] = await Promise.race([
    once(lines, "line"),
    once(host, "exit").then(([code]) => {
      throw new Error(`test host exited with ${code}`);
    }),
  ]);
  ready = JSON.parse(line);
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true });
});

after(async () => {
  await browser?.close();
  if (host && host.exitCode === null) {
    host.kill("SIGTERM");
    await once(host, "exit");
  }
  outside?.server.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("the host runs the real container over the home folder", () => {
  assert.ok(existsSync(join(home, "kestrune.db")), "the database was opened");
  assert.ok(existsSync(join(home, "logs")), "the file log was started");
});

// The status of a WebSocket upgrade request as the server answers it.
function upgradeStatus({ token, origin }) {
  return new Promise((resolve, reject) => {
    const headers = {
      Connection: "Upgrade",
      Upgrade: "websocket",
      "Sec-WebSocket-Version": "13",
      "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==",
    };
    if (origin) headers.Origin = origin;
    const req = request({
      host: "127.0.0.1",
      port: ready.port,
      path: `/ws?token=${encodeURIComponent(token)}`,
      headers,
    });
    req.on("upgrade", (res, socket) => {
      socket.destroy();
      resolve(res.statusCode);
    });
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on("error", reject);
    req.end();
  });
}

test("AppController.AppInfo answers the four keys", async () => {
  const page = await browser.newPage();
  await page.goto(ready.url);
  await page.waitForFunction(() => window.AppController);
  const info = await page.evaluate(() => window.AppController.AppInfo());
  assert.deepEqual(Object.keys(info).sort(), ["name", "shortName", "unofficial", "version"]);
  assert.equal(info.name, "Kestrune Launcher");
  assert.equal(info.shortName, "Kestrune");
  assert.equal(info.unofficial, true);
  assert.match(info.version, /^\d+\.\d+\.\d+/);
  await page.close();
});

test("a published event reaches the page's listener", async () => {
  const page = await browser.newPage();
  await page.goto(ready.url);
  await page.waitForFunction(() => window.AppController);
  const received = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        const off = window.kestrune.on("test:ping", (payload) => {
          seen.push(payload);
          if (seen.length === 2) {
            off();
            resolve(seen);
          }
        });
        // Calls run concurrently on the backend: the second is made only
        // once the first has answered, so the events come in this order.
        window.TestHostController.PublishEvent("test:ping", { n: 1 }).then(() =>
          window.TestHostController.PublishEvent("test:ping", { n: 2 }),
        );
      }),
  );
  assert.deepEqual(received, [{ n: 1 }, { n: 2 }]);
  await page.close();
});

test("a wrong token and a foreign origin are refused", async () => {
  const origin = `http://127.0.0.1:${ready.port}`;
  assert.equal(await upgradeStatus({ token: ready.token, origin }), 101);
  assert.equal(await upgradeStatus({ token: "0".repeat(ready.token.length), origin }), 403);
  assert.equal(await upgradeStatus({ token: "", origin }), 403);
  assert.equal(await upgradeStatus({ token: ready.token, origin: "http://evil.example" }), 403);
  assert.equal(await upgradeStatus({ token: ready.token }), 403);

  // The browser sees the refusal as a socket that never opens.
  const page = await browser.newPage();
  await page.goto(ready.url);
  const outcome = await page.evaluate(
    (port) =>
      new Promise((resolve) => {
        const ws = new WebSocket(`ws://127.0.0.1:${port}/ws?token=wrong`);
        ws.onopen = () => resolve("open");
        ws.onclose = () => resolve("refused");
      }),
    ready.port,
  );
  assert.equal(outcome, "refused");
  await page.close();
});
