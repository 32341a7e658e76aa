// The support log exported from the log console through the test host's
// scripted save dialog: the file the dialog names, private to its owner,
// in its layout, holding the launcher's log with the home folder written
// as "~" and none of the secrets a sign-in and the page's own log lines
// carried; a cancelled dialog writes nothing.
import assert from "node:assert/strict";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { dirname, join } from "node:path";
import { after, before, test } from "node:test";

import { callOk as call, eventually, instanceRequest, startHarness } from "./harness.mjs";

const password = "hunter2-correct-horse";
const sessionKey = "sk-5f0c2e9a7d1b4c63";
const sessionSignature = "sig-8e31d0b7a2f94c5e";
const email = "player@example.org";
const pageSecret = "page-secret-71c9e0";

let harness;
let accounts;
let scratch;

// The account service: this password signs in at once.
function startAccountService() {
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      res.setHeader("Content-Type", "application/json");
      const form = new URLSearchParams(body);
      if (req.url === "/v2/gamelogin" && form.get("password") === password) {
        return res.end(
          JSON.stringify({
            valid: true,
            sessionkey: sessionKey,
            sessionsignature: sessionSignature,
            uid: "uid-7",
            playername: "Wanderer",
          }),
        );
      }
      res.end(JSON.stringify({ valid: false, reason: "invalidemailorpassword" }));
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

before(async () => {
  accounts = await startAccountService();
  harness = await startHarness({
    hostArgs: ["--account-service-url", `http://127.0.0.1:${accounts.address().port}`],
  });
  scratch = dirname(dirname(harness.home));
});

after(async () => {
  await harness?.stop();
  accounts?.close();
});

async function openConsole() {
  const session = await harness.open({ hash: "#/operations" });
  await session.page.getByRole("button", { name: "Export logs" }).waitFor();
  return session;
}

const dialogsShown = (page) => call(page, "TestHostController", "Dialogs");

async function exportTo(session, target) {
  const { page } = session;
  const before = (await dialogsShown(page)).length;
  await call(page, "TestHostController", "AnswerDialog", target);
  await page.getByRole("button", { name: "Export logs" }).click();
  await page.getByRole("status").filter({ hasText: `Logs saved to ${target}` }).waitFor();
  const shown = await dialogsShown(page);
  assert.equal(shown.length, before + 1);
  return shown.at(-1);
}

const logLine = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \| (DEBUG|INFO |WARN |ERROR) \| /;

test("the support log of an empty home goes where the dialog says, private, in its layout, the home folder as ~", async () => {
  const session = await openConsole();
  const target = join(scratch, "support", "first.txt");
  mkdirSync(dirname(target), { recursive: true });
  const dialog = await exportTo(session, target);
  assert.equal(dialog.kind, "saveFile");
  assert.equal(dialog.title, "Export Kestrune launcher logs");
  assert.deepEqual(dialog.filters, [{ name: "Text files (*.txt)", patterns: "*.txt" }]);
  assert.match(dialog.proposedName, /^kestrune-logs-\d{8}-\d{6}\.txt$/);

  assert.equal(statSync(target).mode & 0o777, 0o600);
  const text = readFileSync(target, "utf8");
  assert.ok(text.endsWith("\n"), "lines end in a line feed");
  const lines = text.slice(0, -1).split("\n");
  const logStart = lines.indexOf("Launcher log:");
  assert.ok(logStart > 0, text);
  const head = lines.slice(0, logStart + 1);
  assert.match(head[1], /^Generated: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  assert.match(head[2], /^Version: \d+\.\d+\.\d+/);
  assert.match(head[4], /^Built with: \S/);
  assert.match(head[5], /^File logging: configured=true open=true healthy=true$/);
  assert.deepEqual([head[0], head[3], ...head.slice(6)], [
    "Kestrune Launcher support log",
    "Platform: linux/amd64",
    "",
    "Installed game versions:",
    "  none",
    "",
    "Instances:",
    "  none",
    "",
    "Launcher log:",
  ]);
  assert.deepEqual(lines.slice(-2), ["", "Credentials, account data, and private paths are never included."]);
  const entries = lines.slice(logStart + 1, -2);
  assert.ok(entries.length > 0, "the launcher's log is in it");
  for (const entry of entries) assert.match(entry, logLine);
  assert.ok(
    entries.some((e) => e.includes("~/home/kestrune")),
    `the data folder is written under ~:\n${entries.join("\n")}`,
  );
  assert.equal(text.includes(scratch), false, "the home folder's path never appears");
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("after a sign-in, hostile names and the page's own log lines the support log holds them, one line each, but no secret; a cancelled dialog writes nothing", async () => {
  const session = await openConsole();
  const { page } = session;
  const signedIn = await call(page, "AccountController", "Login", email, password);
  assert.equal(signedIn.status, "success", JSON.stringify(signedIn));
  await call(page, "LogController", "WriteLog", "warn", `page note password=${pageSecret}`, {
    token: pageSecret,
    where: join(scratch, "home", "notes"),
  });
  // A version name typed by a user, with a line break and a terminal
  // sequence; an instance name with them is refused, so the instance is
  // named with markup only.
  const game = join(scratch, "game");
  mkdirSync(join(game, "vs"), { recursive: true });
  writeFileSync(join(game, "vs", "vintagestory"), "#!/bin/sh\n", { mode: 0o755 });
  await call(page, "GameVersionController", "InstallLocalVersion", {
    id: "1.21.2",
    name: "Spring\nWarning: forged\u001b[31m",
    sourcePath: game,
  });
  await eventually(
    () => call(page, "GameVersionController", "ListInstalledVersions"),
    (list) => list.length === 1,
  );
  await assert.rejects(
    call(page, "InstanceController", "CreateInstance", instanceRequest("Camp\nWarning: forged", { gameVersionId: "1.21.2" })),
    /VALIDATION_ERROR: Name cannot contain control characters/,
  );
  await call(page, "InstanceController", "CreateInstance", instanceRequest("Camp <b>forged</b>", { gameVersionId: "1.21.2" }));
  // The page's line is in the ring before the export reads it.
  await eventually(
    () => call(page, "LogController", "ListLogs", 0),
    (lines) => lines.some((l) => l.includes("page note")),
  );

  const target = join(scratch, "support", "second.txt");
  await exportTo(session, target);
  const text = readFileSync(target, "utf8");
  const lines = text.split("\n");
  const section = (heading) => lines.slice(lines.indexOf(heading) + 1, lines.indexOf("", lines.indexOf(heading)));
  assert.deepEqual(section("Installed game versions:"), ["  - Spring\\nWarning: forged\\x1b[31m (1.21.2)"]);
  assert.deepEqual(section("Instances:"), ["  - Camp <b>forged</b> [1.21.2] mods 0 enabled 0"]);
  assert.equal(lines.filter((l) => l.startsWith("Warning:")).length, 0, "no forged warning line");
  assert.equal(text.includes("\u001b"), false, "no terminal sequence");
  const noted = lines.filter((l) => l.includes("page note"));
  assert.equal(noted.length, 1, text);
  assert.match(noted[0], /\| WARN {2}\| page note /);
  assert.ok(noted[0].includes("source=frontend"), noted[0]);
  assert.ok(noted[0].includes("where=~/home/notes"), noted[0]);
  const token = new URL(harness.ready.url).searchParams.get("token") ?? harness.ready.token;
  for (const [what, secret] of [
    ["the password", password],
    ["the session key", sessionKey],
    ["the session signature", sessionSignature],
    ["the e-mail address", email],
    ["the page's secret", pageSecret],
    ["the page's socket token", token],
    ["the home folder", scratch],
  ]) {
    assert.equal(text.includes(secret), false, `${what} is not in the support log`);
  }

  // Nothing queued: the dialog is cancelled.
  const folder = dirname(target);
  const filesBefore = readdirSync(folder).sort();
  const shownBefore = (await dialogsShown(page)).length;
  await page.getByRole("button", { name: "Export logs" }).click();
  await eventually(
    () => dialogsShown(page),
    (shown) => shown.length === shownBefore + 1,
  );
  await page.getByRole("button", { name: "Export logs" }).and(page.locator(":enabled")).waitFor();
  assert.equal(await call(page, "LogController", "ExportLogs"), "", "a cancelled export answers the empty text");
  assert.deepEqual(readdirSync(folder).sort(), filesBefore);
  assert.deepEqual(session.violations, []);
  await session.close();
});
