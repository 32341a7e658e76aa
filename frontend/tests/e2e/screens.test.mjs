// The versions, accounts and operations screens in Chromium against the
// test host, over the bound controllers only: a loopback fake of the
// official version catalog (its downloads point at a closed loopback port)
// and of the account service with a one-time code. Screens whose lists
// come from controllers the container does not bind yet are not driven.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";

import { assertAccessible, assertSettles, callsOf, eventually, fakeGameFolder, startHarness } from "./harness.mjs";

let harness;
let services;

const hostile = "<img src=x onerror=alert(1)>";

// 25 stable versions and 2 previews, newest first.
function catalog() {
  const entries = {};
  const add = (id, channel, latest) => {
    const filename = `vs_client_linux-x64_${id}.tar.gz`;
    entries[id] = {
      linux: {
        filename,
        filesize: "2 MB",
        md5: "0123456789abcdef0123456789abcdef",
        urls: { cdn: `https://localhost/gamefiles/${channel}/${filename}` },
        latest: latest ? 1 : 0,
      },
    };
  };
  add("1.30.0-rc.1", "unstable", false);
  add("1.30.0-pre.2", "unstable", false);
  for (let minor = 24; minor >= 0; minor--) add(`1.${minor}.0`, "stable", minor === 24);
  return entries;
}

// The account service: the password "secret" asks for a code, "123456" is
// the code; anything else is refused.
function accountReply(form) {
  if (form.get("password") !== "secret") return { valid: false, reason: "invalidemailorpassword" };
  const code = form.get("totpcode");
  if (code === null) return { valid: false, reason: "requiretotpcode", prelogintoken: "pre-1" };
  if (code !== "123456" || form.get("prelogintoken") !== "pre-1") return { valid: false, reason: "invalidtotpcode" };
  return { valid: true, sessionkey: "key", sessionsignature: "signature", uid: "uid-1", playername: hostile };
}

function startServices() {
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      res.setHeader("Content-Type", "application/json");
      if (req.url === "/stable-unstable.json") return res.end(JSON.stringify(catalog()));
      if (req.url === "/v2/gamelogin") return res.end(JSON.stringify(accountReply(new URLSearchParams(body))));
      res.end(JSON.stringify({ valid: true }));
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

before(async () => {
  services = await startServices();
  const base = `http://127.0.0.1:${services.address().port}`;
  harness = await startHarness({
    hostArgs: [
      "--version-catalog-url", base,
      "--version-download-url", "https://localhost",
      "--account-service-url", base,
      // A closed port: the news screen's failure state.
      "--news-url", "http://127.0.0.1:9",
    ],
  });
});

after(async () => {
  await harness?.stop();
  services?.close();
});

async function openAt(hash) {
  const session = await harness.open({ hash });
  await session.page.locator(".sidebar").waitFor();
  return session;
}

test("versions: 20 stable rows and 20 more, a download becomes an operation, a local install refuses an installed id", async () => {
  const session = await openAt("#/versions");
  const { page } = session;
  const rows = page.locator('[data-testid="available-versions"] li');
  await rows.first().waitFor();
  assert.equal(await rows.count(), 20);
  await assertAccessible(session, "versions");
  await page.getByRole("button", { name: "Show more versions" }).click();
  await assertSettles(() => rows.count(), 25);
  await page.getByLabel("Game version").selectOption("unstable");
  await assertSettles(() => rows.count(), 2);
  await page.getByLabel("Game version").selectOption("stable");

  await page.getByRole("button", { name: "Download 1.20.0" }).click();
  await page.getByText("Downloading 1.20.0…").waitFor();
  const installs = await callsOf(session, "InstallVersion");
  assert.deepEqual(installs.map((c) => c.args), [["1.20.0"]]);

  // A local install from a folder, then the same id again.
  const source = fakeGameFolder();
  await page.getByRole("button", { name: "Install from file" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("Version ID").fill("9.9.9");
  await dialog.getByLabel("Display name").fill(hostile);
  await dialog.getByLabel("Archive or folder").fill(source);
  await assertAccessible(session, "versions-install-local");
  await dialog.getByRole("button", { name: "Install", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  const table = page.getByTestId("installed-versions");
  await table.getByText(hostile).waitFor();
  assert.equal(await page.locator("img[src=x]").count(), 0);

  await page.getByRole("button", { name: "Install from file" }).click();
  await dialog.getByLabel("Version ID").fill("9.9.9");
  await dialog.getByText(`Vintage Story ${hostile} is already installed.`).waitFor();
  await assertSettles(() => dialog.getByRole("button", { name: "Install", exact: true }).isDisabled(), true);
  await dialog.getByRole("button", { name: "Cancel" }).click();

  assert.deepEqual(session.violations, []);
  await session.close();
});

test("operations: the failed download shows its error, and clearing the history counts what went", async () => {
  const session = await openAt("#/operations");
  const { page } = session;
  const failed = page.getByTestId("finished-operation").filter({ hasText: "1.20.0" });
  await failed.locator(".badge--failed").waitFor();
  assert.ok((await failed.locator(".operation-row__error").textContent()).length > 0, "the error is shown");
  await assertAccessible(session, "operations");

  const finished = await page.getByTestId("finished-operation").count();
  await page.getByRole("button", { name: "Clear history" }).click();
  await assertAccessible(session, "operations-clear-confirmation");
  await page.getByRole("dialog").getByRole("button", { name: "Clear history" }).click();
  await page.getByText(`${finished} operation${finished === 1 ? "" : "s"} removed`).waitFor();
  await page.getByText("No operations").waitFor();

  // An operation the backend announces with a title key.
  await session.publish("operation:created", {
    id: "injected",
    type: "snapshot_restore",
    title: "plain title",
    titleKey: "operation_restoring_mods_progress",
    titleParams: { done: "2", total: "5" },
    status: "running",
    progress: 0.4,
    currentBytes: 1024,
    totalBytes: 4096,
    bytesPerSecond: 0,
    createdAt: new Date().toISOString(),
  });
  await page.getByText("Restoring mods 2 / 5").waitFor();
  await page.getByText("1.0 KB of 4.0 KB").waitFor();
  await session.publish("operation:created", {
    id: "injected-2",
    type: "game_install",
    title: hostile,
    status: "queued",
    progress: 0,
    currentBytes: 0,
    totalBytes: 0,
    bytesPerSecond: 0,
    createdAt: new Date().toISOString(),
  });
  await page.getByTestId("active-operation").getByText(hostile).waitFor();
  assert.equal(await page.locator("img[src=x]").count(), 0);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("accounts: a blank in the address, a wrong password, a one-time code, and ?add=1 once", async () => {
  const session = await openAt("#/accounts?add=1");
  const { page } = session;
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("Email").waitFor();
  await assertSettles(() => page.evaluate(() => window.location.hash), "#/accounts");
  await assertAccessible(session, "accounts-sign-in");

  await dialog.getByLabel("Email").fill("a b@c.d");
  await dialog.getByLabel("Password").fill("secret");
  await dialog.getByRole("button", { name: "Sign in", exact: true }).click();
  await dialog.getByText("Enter a valid email address").waitFor();
  await assertSettles(() => dialog.getByLabel("Password").inputValue(), "");
  assert.equal((await callsOf(session, "Login")).length, 0);

  await dialog.getByLabel("Email").fill("b@c.d");
  await dialog.getByLabel("Password").fill("wrong");
  await dialog.getByRole("button", { name: "Sign in", exact: true }).click();
  await dialog.getByText("The email or password is wrong.").waitFor();
  await assertSettles(() => dialog.getByLabel("Password").inputValue(), "");

  await dialog.getByLabel("Password").fill("secret");
  await dialog.getByRole("button", { name: "Sign in", exact: true }).click();
  const code = dialog.getByLabel("Verification code");
  await code.waitFor();
  await assertAccessible(session, "accounts-code");
  await code.pressSequentially("12345678901234567");
  await assertSettles(() => code.inputValue(), "1234567890123456");
  await code.fill("");
  // What a paste puts in: the field keeps its digits.
  await code.fill("12a34");
  await assertSettles(() => code.inputValue(), "1234");

  // Back ends the open flow; the code step comes again with a new one.
  await dialog.getByRole("button", { name: "Back" }).click();
  await dialog.getByLabel("Password").fill("secret");
  await dialog.getByRole("button", { name: "Sign in", exact: true }).click();
  await code.fill("123456");
  await dialog.getByRole("button", { name: "Verify" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.getByText("Signed in successfully").waitFor();
  await page.getByTestId("account-card-name").getByText(hostile).waitFor();
  assert.equal(await page.locator("img[src=x]").count(), 0);
  await assertAccessible(session, "accounts");

  // The backend takes calls concurrently: the cancel may be logged after
  // the sign-in that followed it.
  const cancels = await eventually(() => callsOf(session, "CancelLogin"), (c) => c.length > 0);
  assert.equal(cancels.length, 1, "back cancelled the first flow");
  assert.equal(typeof cancels[0].args[0], "string");
  assert.ok(cancels[0].args[0].length > 0);

  // The parameter went without a history entry: one step back leaves the
  // page rather than coming back to "?add=1".
  await page.goBack();
  assert.ok(!page.url().includes("add=1"), `back went to ${page.url()}`);

  assert.deepEqual(session.violations, []);
  await session.close();
});

test("statistics: a home without play sessions says so", async () => {
  const session = await openAt("#/statistics");
  await session.page.getByText("No sessions yet").waitFor();
  await assertAccessible(session, "statistics");
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("console: injected lines in order, a non-text line empty, inert links and clipboard requests, copy and clear", async () => {
  const session = await openAt("#/operations");
  const { page } = session;
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  const popups = [];
  page.on("popup", (p) => popups.push(p.url()));
  const terminal = page.getByTestId("log-console");
  await terminal.locator(".xterm-rows").waitFor();
  await page.evaluate(() => navigator.clipboard.writeText("kept"));

  await session.publish("logs:append", "first line");
  await session.publish("logs:append", 42);
  await session.publish("logs:append", "open \x1b]8;;javascript:alert(1)\x07this link\x1b]8;;\x07 please");
  await session.publish("logs:append", "steal\x1b]52;c;ZXZpbA==\x07 nothing");
  await terminal.getByText("steal nothing").waitFor();
  // The backend's own lines come and go between them: the injected ones
  // keep their order, the non-text one an empty row.
  const injected = ["first line", "open this link please", "steal nothing"];
  const rows = (await terminal.locator(".xterm-rows > div").allTextContents()).map((r) => r.trimEnd());
  assert.deepEqual(rows.filter((r) => injected.includes(r)), injected, rows.join("\n"));
  assert.ok(rows.slice(rows.indexOf("first line")).includes(""), rows.join("\n"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "kept");
  await terminal.getByText("this link").click();
  assert.deepEqual(popups, []);
  await assertAccessible(session, "operations-console");

  await page.getByRole("button", { name: "Copy logs" }).click();
  await page.getByRole("button", { name: "Logs copied" }).waitFor();
  const copied = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
  assert.deepEqual(copied.filter((r) => injected.includes(r)), injected);
  await page.getByRole("button", { name: "Clear", exact: true }).click();
  await page.evaluate(() => navigator.clipboard.writeText("kept"));
  await page.getByRole("button", { name: /Copy logs|Logs copied/ }).click();
  // Only what the backend logged after the clear is copied. The button may
  // still read "Logs copied" from the first copy, so the clipboard itself
  // is awaited.
  const afterClear = await eventually(
    () => page.evaluate(() => navigator.clipboard.readText()),
    (text) => text !== "kept",
  );
  assert.notEqual(afterClear, "kept");
  assert.deepEqual(
    afterClear.split("\n").filter((r) => injected.includes(r)),
    [],
    afterClear,
  );
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("news: when the feed cannot be reached the screen says it cannot load, and offers a retry", async () => {
  const session = await openAt("#/news");
  await session.page.getByText("Unable to load news").waitFor();
  await session.page.getByRole("main").getByRole("button", { name: "Retry" }).waitFor();
  await assertAccessible(session, "news-unavailable");
  assert.deepEqual(session.violations, []);
  await session.close();
});
