// The mod browser and the mod details in Chromium against the test host's
// own container and the loopback mod database: browsing for an instance,
// the address as the browser's state, the layout memory, hostile page
// arguments, a hostile catalog mod, links that ask first, and favourites.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
  assertAccessible,
  assertSettles,
  callInPage,
  callOk,
  eventually,
  instanceRequest,
  startModHost,
} from "./harness.mjs";

let host;
let harness;
let instance;

const defaultSearch = {
  text: "",
  gameVersion: "",
  side: "",
  updatedAfter: "",
  tags: [],
  compatibleOnly: false,
  instanceId: "",
  sort: "updated",
  pageSize: 24,
  page: 1,
};

before(async () => {
  host = await startModHost("1.21.5");
  ({ harness } = host);
  instance = await callOk(host.control.page, "InstanceController", "CreateInstance", instanceRequest("World", { gameVersionId: "1.21.5" }));
});

after(async () => {
  await host?.stop();
});

const backendCalls = (method) => host.calls(method);
const clearCalls = () => host.clearCalls();
const searches = async () => (await backendCalls("SearchMods")).map((c) => c.args[0]);

async function openPage(hash, options = {}) {
  await clearCalls();
  const session = await harness.open({ hash, ...options });
  await session.page.waitForFunction(() => window.ModCatalogController !== undefined);
  return session;
}

const cardNames = (page) => page.getByTestId("mod-card").locator(".mod-card__name").allTextContents();

test("browsing for an instance from its Mods tab searches its series, pages, debounces and keeps filters in history", async () => {
  const session = await openPage("#/library");
  const { page } = session;
  await page.getByTestId("instance-card").filter({ hasText: "World" }).getByRole("button", { name: "Open details" }).click();
  const details = page.getByTestId("details-dialog");
  await details.getByRole("tab", { name: "Mods" }).click();
  await details.getByRole("button", { name: "Browse mods" }).click();
  await page.getByTestId("browsing-for").waitFor();
  assert.match(page.url(), new RegExp(`#/mods\\?instanceId=${instance.id}$`));
  const forInstance = { ...defaultSearch, gameVersion: "1.21.x", compatibleOnly: true, instanceId: instance.id };
  await assertSettles(async () => (await searches()).filter((s) => s.instanceId), [forInstance]);
  await assertSettles(async () => (await cardNames(page)).length, 24);

  await page.getByRole("button", { name: "Load more" }).click();
  await assertSettles(async () => (await cardNames(page)).length, 38);
  assert.deepEqual((await searches()).filter((s) => s.instanceId).map((s) => s.page), [1, 2]);
  assert.equal(await page.getByRole("button", { name: "Load more" }).count(), 0);

  await page.getByLabel("Search mods").pressSequentially("stone");
  await assertSettles(() => cardNames(page), ["Stone Core", "Stonework Tiles", "Stone Path"]);
  const typed = (await searches()).filter((s) => s.text !== "").map((s) => [s.text, s.page]);
  assert.deepEqual(typed, [["stone", 1]], "one search for the whole word");

  await page.getByLabel("Sort by").selectOption("downloads");
  await assertSettles(() => cardNames(page), ["Stone Core", "Stonework Tiles", "Stone Path"]);
  await page.getByLabel("Side").selectOption("client");
  await page.getByText("No mods found").waitFor();
  const chips = page.getByTestId("filter-chips");
  await chips.getByText("Side: Client").waitFor();
  await page.goBack();
  await assertSettles(() => chips.count(), 0);
  assert.equal(await page.getByLabel("Sort by").inputValue(), "downloads");
  assert.equal(await page.getByLabel("Search mods").inputValue(), "stone");
  await page.goForward();
  await chips.getByText("Side: Client").waitFor();
  assert.equal(await page.getByLabel("Side").inputValue(), "client");
  await session.close();
});

test("the first unfiltered visit uses the shell's search and pages through the real catalog", async () => {
  const session = await openPage("#/mods");
  const { page } = session;
  await assertSettles(async () => (await cardNames(page)).length, 24);
  // The tags are asked for beside the search; once they are in, the page
  // has made every call of its first visit.
  await eventually(() => backendCalls("ListModTags"), (calls) => calls.length > 0);
  assert.deepEqual(await searches(), [defaultSearch]);
  await assertAccessible(session, "mods-browser-grid");
  await page.getByRole("button", { name: "List" }).click();
  await page.locator(".mod-results--list").waitFor();
  await assertAccessible(session, "mods-browser-list");
  assert.deepEqual(session.violations, []);
  await session.close();
});

for (const hash of ["#/mods?sort=<script>&view=x", "#/mods?instanceId=../x", "#/mods?instanceId=unknown"]) {
  test(`hostile page arguments ${hash} show the default browser without an instance`, async () => {
    // The launcher's own update check answers at once: its failure against
    // the test host's empty release list is no line of this screen.
    const session = await openPage(hash, {
      standIns: {
        LogController: { WriteLog: null },
        LauncherUpdateController: { CheckUpdates: { installedVersion: "0.5.6", version: "0.5.6", available: false } },
      },
    });
    const { page } = session;
    await page.getByTestId("mod-card").first().waitFor();
    assert.equal(await page.getByTestId("browsing-for").count(), 0);
    assert.deepEqual(await searches(), [defaultSearch]);
    assert.equal(await page.getByRole("tab", { name: "All mods" }).getAttribute("aria-selected"), "true");
    assert.equal(await page.getByLabel("Sort by").inputValue(), "updated");
    const lines = async (level) =>
      (await session.calls()).filter((c) => c.method === "WriteLog" && c.args[0] === level).map((c) => c.args[1]);
    const warnings = hash.includes("instanceId") ? ["mod browser: unknown instance ignored"] : [];
    await assertSettles(() => lines("warn"), warnings);
    assert.deepEqual(await lines("error"), []);
    assert.deepEqual(session.consoleErrors, []);
    await session.close();
  });
}

test("the layout survives a reload, and a storage that throws leaves the toggle working", async () => {
  const session = await openPage("#/mods");
  const { page } = session;
  await page.locator(".mod-results--grid .mod-card").first().waitFor();
  await page.getByRole("button", { name: "List" }).click();
  await page.reload();
  await page.locator(".mod-results--list .mod-card").first().waitFor();
  await session.close();

  const refusing = await openPage("#/mods", {
    init: () => {
      Storage.prototype.getItem = () => {
        throw new Error("denied");
      };
      Storage.prototype.setItem = () => {
        throw new Error("denied");
      };
    },
  });
  await refusing.page.locator(".mod-results--grid .mod-card").first().waitFor();
  await refusing.page.getByRole("button", { name: "List" }).click();
  await refusing.page.locator(".mod-results--list").waitFor();
  await refusing.page.getByRole("button", { name: "Grid" }).click();
  await refusing.page.locator(".mod-results--grid").waitFor();
  await refusing.close();
});

const hostileName = "<img src=x onerror=alert(1)>";

test("a hostile mod's card and details show its texts literally and keep no active content", async () => {
  const session = await openPage("#/mods?q=alert");
  const { page } = session;
  const card = page.getByTestId("mod-card").filter({ hasText: hostileName });
  await card.waitFor();
  assert.equal(await card.locator(".mod-card__name").textContent(), hostileName);
  assert.equal(await card.locator(".mod-card__author").textContent(), "by <script>alert(1)</script>");
  await card.getByRole("link", { name: hostileName }).click();

  const description = page.locator(".markdown");
  await description.getByText("Intro").waitFor();
  const start = await page.evaluate(() => location.href);
  assert.equal(await page.locator("h1").textContent(), hostileName);
  assert.equal(await page.getByText("by <script>alert(1)</script>").count(), 1);
  const found = await description.evaluate((root) => ({
    active: root.querySelectorAll("script, iframe, style, form, input").length,
    attributes: [...root.querySelectorAll("*")]
      .flatMap((el) => [...el.attributes].map((a) => `${a.name}=${a.value}`))
      .filter((a) => /^on|javascript:|data:/i.test(a)),
  }));
  assert.deepEqual(found, { active: 0, attributes: [] });
  const text = await description.textContent();
  assert.ok(!text.includes("display:none") && !/[☐☑]/.test(text), text);
  assert.equal(await description.locator("a", { hasText: /^(bad|data)$/ }).count(), 0);
  await description.getByText("bad").click();
  assert.equal(await page.getByRole("dialog").count(), 0);

  const viewer = page.getByTestId("screenshots");
  await viewer.getByText("1 / 3").waitFor();
  await viewer.getByRole("button", { name: "Previous screenshot" }).click();
  await viewer.getByText("3 / 3").waitFor();
  await viewer.focus();
  await page.keyboard.press("ArrowRight");
  await viewer.getByText("1 / 3").waitFor();
  await page.keyboard.press("ArrowRight");
  await viewer.getByText("2 / 3").waitFor();

  assert.equal(await page.evaluate(() => window.__x), undefined);
  assert.equal(await page.evaluate(() => location.href), start);
  assert.deepEqual(session.violations, []);
  await assertAccessible(session, "mods-details");
  await session.close();
});

test("links of a mod ask first, open only through the launcher, and a javascript: website is no link", async () => {
  const session = await openPage("#/mods/50");
  const { page } = session;
  const description = page.locator(".markdown");
  await description.getByRole("link", { name: "good" }).waitFor();
  const start = await page.evaluate(() => location.href);
  const opened = () => page.evaluate(() => window.TestHostController.Opened());
  const before = (await opened()).length;
  assert.equal(await page.getByRole("button", { name: "Website" }).count(), 0);

  await description.getByRole("link", { name: "good" }).click();
  const ask = page.getByRole("dialog").filter({ hasText: "Open this link in your browser?" });
  await ask.getByText("https://example.org/page").waitFor();
  await assertAccessible(session, "mods-details-link-confirmation");
  await ask.getByRole("button", { name: "Cancel" }).click();
  await ask.waitFor({ state: "detached" });
  assert.equal((await opened()).length, before, "a refused link opens nothing");

  await page.getByRole("button", { name: "Source code" }).click();
  await ask.getByText("https://example.org/source").waitFor();
  await ask.getByRole("button", { name: "Open" }).click();
  await description.getByRole("link", { name: "good" }).click();
  await ask.getByRole("button", { name: "Open" }).click();
  await assertSettles(
    async () => (await opened()).slice(before).map((o) => o.target),
    ["https://example.org/source", "https://example.org/page"],
  );
  const refused = await callInPage(page, "LauncherUpdateController", "OpenUrl", "javascript:alert(1)");
  assert.deepEqual(refused, { ok: false, error: "INVALID_URL: only http and https links can be opened" });
  assert.equal((await opened()).length, before + 2, "javascript: opens nothing");
  assert.equal(await page.evaluate(() => location.href), start);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("a favourite the catalog lost shows as unavailable and can be removed", async () => {
  const session = await openPage("#/mods/99");
  const { page } = session;
  await page.getByRole("heading", { name: "Withdrawn" }).waitFor();
  await page.getByRole("button", { name: "Add to favourites" }).click();
  await page.getByRole("button", { name: "Remove from favourites" }).waitFor();
  await page.getByRole("button", { name: "Back to mods" }).click();
  await page.getByRole("tab", { name: "Favourites" }).click();
  const lost = page.getByTestId("mod-card-unavailable");
  await lost.getByText("Unavailable").waitFor();
  await lost.getByText("99", { exact: false }).waitFor();
  await assertAccessible(session, "mods-favorites-unavailable");
  // In the list its texts take the card's width, as no cover takes a column.
  await page.getByRole("button", { name: "List" }).click();
  await page.locator(".mod-results--list [data-testid=mod-card-unavailable]").waitFor();
  const nameLines = await lost.locator(".mod-card__name").evaluate((name) => {
    const range = document.createRange();
    range.selectNodeContents(name);
    return range.getClientRects().length;
  });
  assert.equal(nameLines, 1, "the name of a lost favourite is not broken across lines");
  await page.getByRole("button", { name: "Grid" }).click();
  await lost.getByRole("button", { name: "Remove from favourites" }).click();
  await page.getByText("No favourite mods").waitFor();
  assert.deepEqual(await callOk(page, "ModCatalogController", "ListFavoriteModIDs"), []);
  await session.close();
});
