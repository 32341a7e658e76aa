// The page's foundation in Chromium against the test host: start-up, the
// routes and history, the fatal banner, operation events, the settings'
// language and scale, untrusted texts, accessibility and focus rings.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";

import { assertNothingSerious, assertSettles, eventually, startHarness } from "./harness.mjs";

let harness;
let accountService;

const hostile = "<img src=x onerror=alert(1)>";

// The game's account service on loopback: every sign-in succeeds, with the
// player name that belongs to the address.
const playerNames = { "hostile@example.com": hostile, "second@example.com": "Second" };
function startAccountService() {
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => {
      const email = new URLSearchParams(body).get("email") ?? "";
      const reply =
        req.url === "/v2/gamelogin"
          ? {
              valid: true,
              sessionkey: "key",
              sessionsignature: "signature",
              uid: `uid-${email}`,
              playername: playerNames[email] ?? "Player",
            }
          : { valid: true };
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify(reply));
    });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

before(async () => {
  accountService = await startAccountService();
  const { port } = accountService.address();
  harness = await startHarness({ hostArgs: ["--account-service-url", `http://127.0.0.1:${port}`] });
});

after(async () => {
  await harness?.stop();
  accountService?.close();
});

// Answers that keep the shell's own calls away from the outside services
// the test host cannot reach (the library, statistics, the update check and
// the mod catalog's prefetch); `overrides` replace single methods.
function backend(overrides = {}) {
  const base = {
    InstanceController: { ListInstances: [] },
    StatisticsController: {
      GetOverviewStatistics: { totalPlaytimeSeconds: 0, launchCount: 0, averageSessionSeconds: 0, recentSessions: [] },
    },
    LauncherUpdateController: {
      CurrentVersion: "0.5.6",
      CheckUpdates: { installedVersion: "0.5.6", version: "0.5.6", available: false },
      OpenUrl: null,
    },
    ModCatalogController: {
      SearchMods: { mods: [], hasNext: false },
      ListModTags: [],
      ListDownloadedMods: [],
    },
  };
  for (const [controller, methods] of Object.entries(overrides)) {
    base[controller] = { ...base[controller], ...methods };
  }
  return base;
}

async function openShell(options = {}) {
  const session = await harness.open({ standIns: backend(options.overrides), hash: options.hash ?? "" });
  await session.page.locator(".sidebar").waitFor();
  return session;
}

// Runs in the page before its scripts: notes whether "Loading Kestrune…"
// ever appears.
function watchForLoadingText() {
  window.__kstSawLoading = false;
  new MutationObserver(() => {
    if (document.body?.textContent?.includes("Loading Kestrune…")) window.__kstSawLoading = true;
  }).observe(document, { childList: true, subtree: true, characterData: true });
}

const hashOf = (page) => page.evaluate(() => window.location.hash);

test("start-up shows the loading text, then the sidebar, and logs its way there", async () => {
  // The settings come from the backend at once; an observer installed
  // before the page's scripts sees the loading text while it is there.
  const session = await harness.open({ standIns: backend(), init: watchForLoadingText });
  const { page } = session;
  await page.locator(".sidebar").waitFor();
  assert.ok(await page.evaluate(() => window.__kstSawLoading), "the loading text was shown");
  // The page's logger writes in batches: poll until the ready line is in.
  const logs = await eventually(
    () => page.evaluate(() => window.LogController.ListLogs(0)),
    (lines) => lines.some((line) => line.includes("Frontend shell ready")),
  );
  const started = logs.findIndex((l) => l.includes("Frontend bootstrap started"));
  const ready = logs.findIndex((l) => l.includes("Frontend shell ready"));
  assert.ok(started >= 0 && ready > started, logs.join("\n"));
  const listsAccounts = (list) => list.some((c) => c.controller === "AccountController" && c.method === "ListAccounts");
  const calls = await eventually(() => session.calls(), listsAccounts);
  assert.ok(listsAccounts(calls));
  // A call that reaches the backend is in its log with its arguments.
  await page.evaluate(() => window.AppController.AppInfo());
  assert.deepEqual(
    (await session.calls()).filter((c) => c.controller === "AppController"),
    [{ controller: "AppController", method: "AppInfo", args: [] }],
  );
  assert.deepEqual(
    calls.find((c) => c.method === "WriteLog" && c.args[1] === "Frontend bootstrap started")?.args,
    ["info", "Frontend bootstrap started", {}],
  );
  await session.screenshot("shell");
  assert.deepEqual(session.violations, []);
  assert.deepEqual(session.consoleErrors, []);
  await session.close();
});

test("an unknown route becomes the library without a history entry", async () => {
  const session = await openShell({ hash: "#/nope" });
  const { page } = session;
  await page.waitForFunction(() => window.location.hash === "#/library");
  const length = await page.evaluate(() => history.length);
  await page.evaluate(() => {
    window.location.hash = "#/also-unknown";
  });
  await page.waitForFunction(() => window.location.hash === "#/library");
  assert.equal(await page.evaluate(() => history.length), length + 1);
  await session.close();
});

test("mouse button 3, Alt+Left and the window's back event each go back one step", async () => {
  const session = await openShell({ hash: "#/library" });
  const { page } = session;
  const visit = async (name, hash) => {
    await page.getByRole("link", { name }).click();
    await page.waitForFunction((h) => window.location.hash === h, hash);
  };
  const expectBackTo = (hash) => page.waitForFunction((h) => window.location.hash === h, hash);

  await visit("Mods", "#/mods");
  await visit("Servers", "#/servers");
  await visit("News", "#/news");

  await page.evaluate(() => window.dispatchEvent(new MouseEvent("mousedown", { button: 3 })));
  await expectBackTo("#/servers");
  await page.keyboard.press("Alt+ArrowLeft");
  await expectBackTo("#/mods");
  await session.publish("navigation:mouse", -1);
  await expectBackTo("#/library");
  await session.publish("navigation:mouse", 1);
  await expectBackTo("#/mods");
  assert.equal(await hashOf(page), "#/mods");
  await session.close();
});

test("without the backend the page says it cannot reach the core", async () => {
  const session = await harness.open({ token: false });
  const { page } = session;
  const banner = page.getByRole("alert").filter({ hasText: "Could not connect to the core" });
  await banner.waitFor();
  assert.match(await banner.textContent(), /backend is unavailable/);
  await banner.getByRole("button", { name: "Retry" }).waitFor();
  await session.screenshot("no-core");
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("operation events light and clear the operations dot", async () => {
  const session = await openShell();
  const { page } = session;
  const dot = page.getByTestId("operations-dot");
  await session.publish("operation:removed", { id: "never-seen" });
  await session.publish("operation:created", { id: "op-1", type: "mod_install", title: "x", status: "running" });
  await dot.waitFor();
  await session.publish("operation:completed", { id: "op-1", status: "completed" });
  await dot.waitFor({ state: "detached" });
  await session.close();
});

test("the stored language and scale apply before anything else is seen", async () => {
  const writer = await harness.open({ standIns: backend() });
  // The controllers appear once the backend has greeted the page.
  await writer.page.waitForFunction(() => window.SettingsController?.GetSettings);
  const stored = await writer.page.evaluate(() => window.SettingsController.GetSettings());
  await writer.page.evaluate(
    (s) => window.SettingsController.UpdateSettings(s),
    { ...stored, language: "ru", uiScale: 1.25 },
  );
  await writer.close();
  const session = await openShell();
  const { page } = session;
  await page.waitForFunction(() => document.documentElement.lang === "ru");
  const scale = await page.evaluate(() =>
    document.documentElement.style.getPropertyValue("--ui-scale"),
  );
  assert.equal(scale, "1.25");
  await page.evaluate((s) => window.SettingsController.UpdateSettings(s), stored);
  await session.close();
});

test("texts from outside are shown as text, never as markup", async () => {
  // Two accounts through the real backend: the first signed in is the
  // selected one and carries the hostile player name.
  const setup = await openShell();
  const [firstId, secondId] = await setup.page.evaluate(async () => {
    const first = await window.AccountController.Login("hostile@example.com", "pw");
    const second = await window.AccountController.Login("second@example.com", "pw");
    return [first.account.id, second.account.id];
  });
  await setup.close();

  const session = await openShell();
  const { page } = session;
  // The name shows once the accounts have loaded.
  await assertSettles(() => page.getByTestId("account-name").textContent(), hostile);

  // Gone from the backend while the page still lists it: selecting it is
  // refused, and the refusal's text shows as a toast.
  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menuitem", { name: "Second" }).waitFor();
  await page.evaluate((id) => window.AccountController.RemoveAccount(id), secondId);
  await page.getByRole("menuitem", { name: "Second" }).click();
  const toast = page.getByRole("alert").filter({ hasText: "Account not found" });
  await toast.waitFor();
  assert.equal((await toast.textContent()).trim(), "Account not found");

  await session.publish("game:exited", { message: "<script>window.__kstOwned = 2</script>" });
  await page.locator(".icon-button__badge").waitFor();
  await page.getByRole("button", { name: "Notifications" }).click();
  await page.getByText("<script>window.__kstOwned = 2</script>").waitFor();

  assert.equal(await page.locator('img[src="x"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__kstOwned), undefined);
  assert.deepEqual(session.violations, []);
  await page.evaluate((id) => window.AccountController.RemoveAccount(id), firstId);
  await session.close();
});

test("nothing serious for axe with the menus and the support dialog open", async () => {
  const session = await openShell();
  const { page } = session;
  await assertNothingSerious(session, "shell");

  await page.getByRole("button", { name: "Account" }).click();
  await page.getByRole("menu").waitFor();
  await assertNothingSerious(session, "account menu");
  await page.keyboard.press("Escape");

  await session.publish("game:exited", { message: "The game stopped" });
  await page.locator(".icon-button__badge").waitFor();
  await page.getByRole("button", { name: "Notifications" }).click();
  await page.getByRole("menu").waitFor();
  await assertNothingSerious(session, "notification menu");
  await page.getByRole("menuitem").filter({ hasText: "The game stopped" }).click();

  await page.getByRole("dialog").waitFor();
  await session.screenshot("support-dialog");
  await assertNothingSerious(session, "support dialog");
  await session.close();
});

test("focus rings follow the keyboard, not the pointer", async () => {
  const session = await openShell();
  const { page } = session;
  const modality = () => page.evaluate(() => document.documentElement.dataset.inputModality);
  const outline = () =>
    page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
  await page.getByRole("link", { name: "Mods" }).click();
  assert.equal(await modality(), "pointer");
  assert.equal(await outline(), "none");
  await page.keyboard.press("Tab");
  assert.equal(await modality(), "keyboard");
  assert.equal(await outline(), "solid");
  await session.close();
});
