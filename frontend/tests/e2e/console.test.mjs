// The log console in Chromium against the test host: the kept lines, then
// appended ones, copy and clear through the real clipboard, and log lines
// whose hyperlink and clipboard sequences must do nothing.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { assertNothingSerious, eventually, startHarness, standInSettings } from "./harness.mjs";

let harness;

before(async () => {
  harness = await startHarness();
});

after(async () => {
  await harness?.stop();
});

// Answers for what the shell and the console ask that the test host may
// not bind yet.
const standIns = {
  InstanceController: { ListInstances: [] },
  SettingsController: { GetSettings: standInSettings },
  LauncherUpdateController: {
    CurrentVersion: "0.5.6",
    CheckUpdates: { installedVersion: "0.5.6", version: "0.5.6", available: false },
  },
  LogController: {
    WriteLog: () => null,
    ListLogs: () => ["kept \u001b[32mgreen\u001b[0m line", "kept second"],
    OpenLogsDirectory: () => {
      window.__kstOpenedLogs = (window.__kstOpenedLogs ?? 0) + 1;
      return null;
    },
  },
  NewsController: { Sync: { unreadCount: 0, items: [] } },
  OperationController: { ListOperations: [] },
  // The shell's prefetch of the mod catalog, whose failure against the
  // refused test address would log a warning among the console's lines.
  ModCatalogController: {
    SearchMods: { items: [], page: 1, pageSize: 24, totalItems: 0, totalPages: 0, hasNext: false },
    ListModTags: [],
    ListDownloadedMods: [],
  },
};

// The terminal's rows as text, an empty row as "".
const rows = async (page) =>
  (await page.locator(".log-console .xterm-rows > div").allTextContents()).map((r) =>
    r.replace(/\u00a0/g, " ").trimEnd(),
  );

test("the console shows kept then appended lines, copies, clears and opens nothing a line asks for", async () => {
  const session = await harness.open({ standIns, hash: "#/operations" });
  const { page } = session;
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], {
    origin: new URL(harness.ready.url).origin,
  });
  const dialogs = [];
  page.on("dialog", (d) => {
    dialogs.push(d.message());
    void d.dismiss();
  });
  const popups = [];
  page.context().on("page", (p) => popups.push(p.url()));

  await page.locator(".log-console .xterm-rows").getByText("kept second").waitFor();
  await session.publish("logs:append", "appended third");
  await session.publish("logs:append", 12);
  await session.publish("logs:append", "appended fifth");
  await page.locator(".log-console .xterm-rows").getByText("appended fifth").waitFor();
  const shown = await rows(page);
  const first = shown.indexOf("kept green line");
  assert.ok(first >= 0, shown.join("|"));
  assert.deepEqual(shown.slice(first, first + 5), [
    "kept green line",
    "kept second",
    "appended third",
    "",
    "appended fifth",
  ]);

  await page.evaluate(() => navigator.clipboard.writeText("before"));
  await session.publish(
    "logs:append",
    "see \u001b]8;;javascript:window.__kstOwned=1\u0007the link\u001b]8;;\u0007 and \u001b]52;c;b3duZWQ=\u0007end",
  );
  const hostile = page.locator(".log-console .xterm-rows").getByText("see the link and end");
  await hostile.waitFor();
  const box = await hostile.boundingBox();
  await page.mouse.move(box.x + 40, box.y + box.height / 2);
  await page.keyboard.down("Control");
  await page.mouse.click(box.x + 40, box.y + box.height / 2);
  await page.keyboard.up("Control");
  await page.mouse.click(box.x + 40, box.y + box.height / 2);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "before");
  assert.equal(await page.evaluate(() => window.__kstOwned), undefined);
  assert.deepEqual(dialogs, []);
  assert.deepEqual(popups, []);
  await session.screenshot("log-console");

  await page.getByRole("button", { name: "Copy logs" }).click();
  await page.getByRole("button", { name: "Logs copied" }).waitFor();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.ok(copied.startsWith("kept \u001b[32mgreen\u001b[0m line\nkept second\nappended third\n\nappended fifth\n"), copied);

  await page.getByRole("button", { name: "Clear" }).click();
  await page.getByRole("button", { name: "Copy logs" }).waitFor();
  await page.getByRole("button", { name: "Copy logs" }).click();
  await page.getByRole("button", { name: "Logs copied" }).waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "");
  // The terminal draws the cleared screen on its next frame.
  const cleared = await eventually(
    async () => (await rows(page)).join("\n"),
    (text) => !/kept|appended/.test(text),
  );
  assert.doesNotMatch(cleared, /kept|appended/);

  await page.getByRole("button", { name: "Open logs folder" }).click();
  await page.waitForFunction(() => window.__kstOpenedLogs === 1);

  await assertNothingSerious(session, "the console");
  assert.deepEqual(session.violations, []);
  assert.deepEqual(session.consoleErrors, []);
  await session.close();
});

test("the terminal's code arrives only when the operations screen first opens", async () => {
  const session = await harness.open({ standIns, hash: "#/library" });
  const { page } = session;
  const scripts = [];
  page.on("request", (r) => {
    if (r.resourceType() === "script") scripts.push(new URL(r.url()).pathname);
  });
  await page.locator(".sidebar").waitFor();
  assert.equal(await page.locator(".xterm").count(), 0);
  assert.deepEqual(scripts, []);
  await page.getByRole("link", { name: "Operations" }).click();
  await page.locator(".log-console .xterm").waitFor();
  // The screen's own scripts come with it; the terminal's is one of them.
  assert.equal(scripts.filter((path) => /^\/assets\/LogConsole-/.test(path)).length, 1);
  await session.close();
});
