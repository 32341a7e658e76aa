// The bound controllers from the page, in Chromium against the test host
// (the real container over a scratch home): a game version installed from
// an archive with its operation events, an instance created, listed and
// updated, a fake game launched with its game events and statistics, and
// the refusals the page meets (error texts, wrong arity, unknown names).
//
// Steps that need a controller the container does not bind yet are
// skipped, naming it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { callInPage, callOk, startHarness } from "./harness.mjs";

const versionId = "1.21.5";
const recorded = [
  "operation:created",
  "operation:updated",
  "operation:progress",
  "operation:completed",
  "operation:failed",
  "game:started",
  "game:exited",
];

let harness;
let session;
let scratch;
let instance;

// A game "installation" as a .tar.gz: an executable that runs briefly.
function fixtureArchive() {
  const game = join(scratch, "game");
  mkdirSync(game);
  writeFileSync(join(game, "vintagestory"), "#!/bin/sh\nsleep 0.3\nexit 0\n");
  chmodSync(join(game, "vintagestory"), 0o755);
  const archive = join(scratch, "vintagestory.tar.gz");
  execFileSync("tar", ["-czf", archive, "-C", game, "."]);
  return archive;
}

// Calls a bound method from the page; resolves with {ok, value} or
// {ok: false, error} so rejections can be compared as the page sees them.
const callBound = (controller, method, ...args) => callInPage(session.page, controller, method, ...args);
const call = (controller, method, ...args) => callOk(session.page, controller, method, ...args);

function bound(controller, method) {
  return session.page.evaluate(
    ([c, m]) => typeof window[c]?.[m] === "function",
    [controller, method],
  );
}

async function needs(t, controller, method) {
  if (await bound(controller, method)) return true;
  t.skip(`${controller}.${method} is not bound yet`);
  return false;
}

function events(name) {
  return session.page.evaluate((n) => window.__kstEvents.filter((e) => e.name === n), name);
}


before(async () => {
  scratch = mkdtempSync(join(tmpdir(), "kst-e2e-bridge-"));
  harness = await startHarness();
  session = await harness.open();
  await session.page.waitForFunction(() => typeof window.AppController?.AppInfo === "function", null, {
    polling: 50,
  });
  await session.page.evaluate((names) => {
    window.__kstEvents = [];
    for (const name of names) {
      window.kestrune.on(name, (payload) => window.__kstEvents.push({ name, payload }));
    }
  }, recorded);
});

after(async () => {
  await session?.close();
  await harness?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

test("a local install reaches the page as operation:created … operation:completed", async () => {
  const operation = await call("GameVersionController", "InstallLocalVersion", {
    id: versionId,
    name: versionId,
    sourcePath: fixtureArchive(),
  });
  assert.equal(typeof operation.id, "string");
  await session.page.waitForFunction(
    (id) => window.__kstEvents.some((e) => e.name === "operation:completed" && e.payload.id === id),
    operation.id,
    { polling: 50 },
  );
  const ofInstall = (await session.page.evaluate(() => window.__kstEvents)).filter(
    (e) => e.name.startsWith("operation:") && e.payload.id === operation.id,
  );
  assert.equal(ofInstall[0].name, "operation:created");
  assert.equal(ofInstall.at(-1).name, "operation:completed");
  assert.equal(ofInstall.filter((e) => e.name === "operation:failed").length, 0);

});

test("a created instance is listed with no mods and no play time", async (t) => {
  if (!(await needs(t, "InstanceController", "CreateInstance"))) return;
  instance = await call("InstanceController", "CreateInstance", {
    name: "Bridge world",
    description: "Made by the page",
    gameVersionId: versionId,
    gameClient: "vanilla",
    directory: "",
    launchArguments: ["--windowed"],
    environmentVariables: { KST_A: "1" },
  });
  const listed = (await call("InstanceController", "ListInstances")).find((i) => i.id === instance.id);
  assert.ok(listed, "the new instance is listed");
  assert.equal(listed.name, "Bridge world");
  assert.equal(listed.enabledModCount, 0);
  assert.equal(listed.totalModCount, 0);
  assert.equal(listed.playtimeSeconds, 0);
  assert.deepEqual(listed.launchArguments, ["--windowed"]);
  assert.equal(listed.coverUrl, undefined);
});

test("an update without launchArguments clears them and one without gameClient keeps it", async (t) => {
  if (!instance) {
    t.skip("no instance was created");
    return;
  }
  if (!(await needs(t, "InstanceController", "UpdateInstance"))) return;
  const updated = await call("InstanceController", "UpdateInstance", {
    id: instance.id,
    name: "Bridge world, renamed",
    description: instance.description,
    gameVersionId: versionId,
  });
  assert.equal(updated.name, "Bridge world, renamed");
  assert.deepEqual(updated.launchArguments, []);
  assert.equal(updated.gameClient, "vanilla");
  const read = await call("InstanceController", "GetInstance", instance.id);
  assert.deepEqual(read.launchArguments, []);
  assert.equal(read.gameClient, "vanilla");
});

test("a launch of the fake game brings game:started and game:exited and is counted", async (t) => {
  if (!instance) {
    t.skip("no instance was created");
    return;
  }
  const session_ = await call("LaunchController", "LaunchInstance", { instanceId: instance.id });
  assert.equal(session_.instanceId, instance.id);
  assert.equal(session_.endedAt, undefined);

  await session.page.waitForFunction(
    (id) => window.__kstEvents.some((e) => e.name === "game:exited" && e.payload.sessionId === id),
    session_.id,
    { polling: 50 },
  );
  const [started] = (await events("game:started")).filter((e) => e.payload.ID === session_.id);
  assert.ok(started, "game:started reached the page");
  assert.deepEqual(Object.keys(started.payload).sort(), [
    "AccountID",
    "Crashed",
    "DurationSec",
    "EndedAt",
    "ExitCode",
    "ID",
    "InstanceID",
    "ProcessID",
    "Recovered",
    "StartedAt",
    "VersionID",
  ]);
  const [exited] = (await events("game:exited")).filter((e) => e.payload.sessionId === session_.id);
  assert.deepEqual(Object.keys(exited.payload).sort(), [
    "crashed",
    "durationSeconds",
    "exitCode",
    "instanceId",
    "sessionId",
  ]);
  assert.equal(exited.payload.exitCode, 0);
  assert.equal(exited.payload.crashed, false);

  const statistics = await call("StatisticsController", "GetOverviewStatistics");
  assert.equal(statistics.launchCount, 1);
  assert.equal(statistics.recentSessions[0].id, session_.id);
  assert.equal(statistics.recentSessions[0].exitCode, 0);
  assert.deepEqual(await call("LaunchController", "GetRunningInstances"), []);
});

test("errors reach the page as CODE: message", async () => {
  assert.deepEqual(await callBound("OperationController", "DeleteOperation", " "), {
    ok: false,
    error: "VALIDATION_ERROR: Select an operation to delete",
  });
  const missing = await callBound("LaunchController", "LaunchInstance", { instanceId: "no-such-instance" });
  assert.match(missing.error, /^[A-Z_]+: /);
});

test("a call with the wrong arguments is refused with a text of the bridge's own", async () => {
  assert.deepEqual(await callBound("AppController", "AppInfo", 1), {
    ok: false,
    error: "AppController.AppInfo: expects 0 argument(s), got 1",
  });
  assert.deepEqual(await callBound("LaunchController", "StopInstance"), {
    ok: false,
    error: "LaunchController.StopInstance: expects 1 argument(s), got 0",
  });
  assert.deepEqual(await callBound("LaunchController", "LaunchInstance", "not a request"), {
    ok: false,
    error: "LaunchController.LaunchInstance: argument 1: cannot use string as a request object",
  });
});

test("an unknown controller or method is refused by the backend", async () => {
  // Straight onto the socket: the page's own globals only know bound names.
  const answers = await session.page.evaluate(async () => {
    const token = new URLSearchParams(location.search).get("token");
    const socket = new WebSocket(`ws://${location.host}/ws?token=${encodeURIComponent(token)}`);
    const replies = new Map();
    await new Promise((resolve, reject) => {
      socket.onopen = resolve;
      socket.onerror = reject;
    });
    socket.onmessage = (ev) => {
      const frame = JSON.parse(ev.data);
      if (frame.type === "reply") replies.get(frame.id)?.(frame);
    };
    const send = (id, controller, method) =>
      new Promise((resolve) => {
        replies.set(id, resolve);
        socket.send(JSON.stringify({ id, controller, method, args: [] }));
      });
    const out = [await send(1, "NoSuchController", "AppInfo"), await send(2, "AppController", "NoSuchMethod")];
    socket.close();
    return out.map(({ ok, error }) => ({ ok, error }));
  });
  assert.deepEqual(answers, [
    { ok: false, error: "unknown method NoSuchController.AppInfo" },
    { ok: false, error: "unknown method AppController.NoSuchMethod" },
  ]);
  // The page's runtime reports an unbound name as the backend being away.
  const local = await session.page.evaluate(() => typeof window.NoSuchController);
  assert.equal(local, "undefined");
});
