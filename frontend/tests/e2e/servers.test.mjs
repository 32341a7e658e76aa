// The servers and news screens and the sign-in code's paste in Chromium
// against the test host: a loopback fake serves the public server list
// (with a whitelisted, a password and a hostile server) and the news feed
// (which gains articles when a test says so); the instance to join with is
// real, the game's launch a stand-in.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, test } from "node:test";

import { assertAccessible, assertSettles, callsOf, fakeGameFolder, instanceRequest, startHarness } from "./harness.mjs";

let harness;
let outside;

const hostileName = '<script>alert("name")</script>';
const hostileDescription = '<script>alert("description")</script>';
const hostileTitle = "<img src=x onerror=alert(1)>";

const listing = `<!DOCTYPE html><html><body><ul class="serverlist">
<li class="section" data-sid="42">
  <h3>Kingdom of Rivers</h3>
  <div class="summary">Roleplay and rivers.</div>
  <div class="labels"><span>12 / 40</span><span>1.21.0</span></div>
  <span class="tag" title="en">EN</span><span class="tag" title="de">DE</span>
  <img title="3 mods installed" src="mods.png">
  <a href="vintagestoryjoin://rivers.example:42420">Join</a>
</li>
<li class="section" data-sid="66">
  <h3>&lt;script&gt;alert("name")&lt;/script&gt;</h3>
  <div class="summary">&lt;script&gt;alert("description")&lt;/script&gt;</div>
  <div class="labels"><span>5 / 10</span></div>
  <a href="vintagestoryjoin://hostile.example">Join</a>
</li>
<li class="section" data-sid="7">
  <h3>Walled Garden</h3>
  <div class="labels"><span>30 / 50</span></div>
  <i class="fa fa-scroll"></i>
  <a href="vintagestoryjoin://walled.example">Join</a>
</li>
<li class="section" data-sid="8">
  <h3>Locked Vault</h3>
  <div class="labels"><span>1 / 8</span></div>
  <i class="fa fa-lock"></i>
  <a href="vintagestoryjoin://vault.example">Join</a>
</li>
</ul></body></html>`;

// The hostile server's own page: markup in its description, no languages.
const hostileDetail = `<!DOCTYPE html><html><body><main data-sid="66">
<h1>&lt;script&gt;alert("name")&lt;/script&gt;</h1>
<div><span>Players:</span><span>5 / 10</span></div>
<a class="btn" href="vintagestoryjoin://hostile.example">Join</a>
<div class="text-section"><p>Plain words</p><img src=x onerror=alert(1)></div>
</main></body></html>`;

// The blog feed: two old articles, and once `newsStage` is 1 eight newer
// ones before them, the newest with a hostile title.
let newsStage = 0;
function article(n, title) {
  const published = new Date(Date.UTC(2024, 11, 10 + n, 9)).toUTCString();
  return `<item>
    <title>${title.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")}</title>
    <link>https://www.vintagestory.at/blog.html/news/article-${n}-r${100 + n}/</link>
    <description>Summary of article ${n}.</description>
    <pubDate>${published}</pubDate>
  </item>`;
}
function newsFeed() {
  const items = [article(1, "Old news one"), article(2, "Old news two")];
  if (newsStage > 0) {
    for (let n = 3; n <= 9; n++) items.push(article(n, `Fresh article ${n}`));
    items.push(article(10, hostileTitle));
  }
  return `<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel>
  <title>Vintage Story Blog</title>${items.reverse().join("\n")}</channel></rss>`;
}

function startOutside() {
  const server = createServer((req, res) => {
    const send = (type, body) => res.writeHead(200, { "Content-Type": `${type}; charset=utf-8` }).end(body);
    if (req.url === "/list" || req.url === "/list/") return send("text/html", listing);
    if (req.url === "/list/s/66") return send("text/html", hostileDetail);
    if (req.url.startsWith("/blog.html")) return send("application/rss+xml", newsFeed());
    res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

// The game's launch answers from the page: what it is asked is what counts.
const standIns = {
  LaunchController: {
    LaunchServer: () => ({ id: "session-1" }),
    LaunchInstance: () => ({ id: "session-2" }),
  },
};

// One instance on a game version installed from a folder, through the real
// backend.
async function createInstance() {
  const game = fakeGameFolder();
  const session = await harness.open();
  await session.page.waitForFunction(() => window.InstanceController && window.GameVersionController);
  await session.page.evaluate(
    async ([sourcePath, request]) => {
      await window.GameVersionController.InstallLocalVersion({ id: "1.21.0", name: "1.21.0", sourcePath });
      await window.InstanceController.CreateInstance(request);
    },
    [game, instanceRequest("Winter")],
  );
  await session.close();
}

before(async () => {
  outside = await startOutside();
  const origin = `http://127.0.0.1:${outside.address().port}`;
  harness = await startHarness({ hostArgs: ["--server-list-url", `${origin}/list`, "--news-url", origin] });
  await createInstance();
});

after(async () => {
  await harness?.stop();
  outside?.close();
});

// A page at `hash` whose alert dialogs are collected (and dismissed).
async function openAt(hash, options = {}) {
  const session = await harness.open({ hash, standIns, ...options });
  const alerts = [];
  session.page.on("dialog", (d) => {
    alerts.push(d.message());
    void d.dismiss();
  });
  await session.page.locator(".sidebar").waitFor();
  return { ...session, alerts };
}

async function grantClipboard(page) {
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"], {
    origin: new URL(harness.ready.url).origin,
  });
}

test("servers: whitelisted ones behind the switch, a hostile one inert, copy, and two joins make one favourite", async () => {
  const session = await openAt("#/servers");
  const { page } = session;
  const rows = page.getByTestId("public-server");
  const names = () => rows.getByTestId("server-name").allTextContents();
  await rows.filter({ hasText: "Kingdom of Rivers" }).waitFor();
  await assertSettles(names, ["Kingdom of Rivers", hostileName, "Locked Vault"]);
  await assertAccessible(session, "servers");

  await page.getByRole("switch", { name: "Show whitelisted servers" }).click();
  const walled = rows.filter({ hasText: "Walled Garden" });
  await walled.getByText("Whitelist", { exact: true }).waitFor();
  await assertSettles(names, ["Walled Garden", "Kingdom of Rivers", hostileName, "Locked Vault"]);
  await page.getByRole("button", { name: "Reset" }).click();
  await walled.waitFor({ state: "detached" });

  // The hostile server: its texts as text, its page's markup nowhere. Its
  // record does carry the markup and no languages.
  const record = await page.evaluate(() => window.ServerController.GetPublicServer("66"));
  assert.match(record.descriptionHtml, /onerror/);
  assert.equal(record.languages, null);
  const hostile = rows.filter({ hasText: hostileName });
  await hostile.getByText(hostileDescription).waitFor();
  await hostile.getByRole("button", { name: "View details" }).click();
  const details = page.getByTestId("server-details");
  await details.getByTestId("server-full-description").getByText("Plain words").waitFor();
  await assertSettles(() => details.getByTestId("server-description").textContent(), hostileDescription);
  await assertSettles(() => details.getByRole("heading", { level: 2 }).textContent(), hostileName);
  await details.getByText("No linked instance").waitFor();
  assert.equal(await page.locator("img[src=x]").count(), 0);
  assert.equal(await page.locator("main script, [role=dialog] script").count(), 0);
  await assertAccessible(session, "servers-details");
  await details.getByRole("button", { name: "Close", exact: true }).first().click();
  await details.waitFor({ state: "detached" });

  // Copy puts the address on the clipboard.
  await grantClipboard(page);
  await page.evaluate(() => navigator.clipboard.writeText("before"));
  const rivers = rows.filter({ hasText: "Kingdom of Rivers" });
  await rivers.getByRole("button", { name: "Copy address: Kingdom of Rivers" }).click();
  await page.getByText("Address copied").waitFor();
  await assertSettles(() => page.evaluate(() => navigator.clipboard.readText()), "rivers.example:42420");

  // Two joins of one server: the second finds the favourite the first one
  // saved, with its instance preselected.
  const join = page.getByTestId("join-server-dialog");
  await rivers.getByRole("button", { name: "Join in game" }).click();
  await join.getByLabel("Select an instance to join with").waitFor();
  await assertAccessible(session, "servers-join");
  await join.getByRole("button", { name: "Join in game" }).click();
  await join.waitFor({ state: "detached" });
  await page.getByRole("tab", { name: "Favourites 1" }).waitFor();
  await rivers.getByRole("button", { name: "Remove from favourites: Kingdom of Rivers" }).waitFor();

  await rivers.getByRole("button", { name: "Join in game" }).click();
  await join.getByText("Using Winter").waitFor();
  await join.getByRole("button", { name: "Join in game" }).click();
  await join.waitFor({ state: "detached" });

  const launches = await callsOf(session, "LaunchServer");
  assert.equal(launches.length, 2);
  const instanceId = launches[0].args[0].instanceId;
  assert.ok(instanceId);
  for (const launch of launches) assert.deepEqual(launch.args, [{ instanceId, address: "rivers.example:42420" }]);
  const saves = (await callsOf(session, "SaveFavoriteServer")).map((c) => c.args[0]);
  assert.equal(saves.length, 2);
  assert.equal(saves[0].id, "");
  const favorites = await page.evaluate(() => window.ServerController.ListFavoriteServers());
  assert.equal(favorites.length, 1, JSON.stringify(favorites));
  assert.deepEqual(favorites[0], { id: saves[1].id, name: "Kingdom of Rivers", address: "rivers.example:42420", instanceId });

  // The favourites tab: the linked instance, and the star undone.
  await page.getByRole("tab", { name: "Favourites 1" }).click();
  const favorite = page.getByTestId("favorite-server");
  await favorite.getByText("Linked instance: Winter").waitFor();
  await assertAccessible(session, "servers-favorites");
  await page.getByRole("tab", { name: /^Public servers/ }).click();
  await rivers.getByRole("button", { name: "Remove from favourites: Kingdom of Rivers" }).click();
  await page.getByRole("tab", { name: "Favourites 0" }).waitFor();
  assert.deepEqual(await page.evaluate(() => window.ServerController.ListFavoriteServers()), []);

  assert.deepEqual(session.alerts, []);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("news: five articles and five more, read more opens the article, the shown ones are seen and the dot goes", async () => {
  newsStage = 0;
  const session = await openAt("#/news");
  const { page } = session;
  const articles = page.getByTestId("news-article");
  await articles.filter({ hasText: "Old news two" }).waitFor();

  // The feed gains eight articles; a refresh brings them and the dot.
  newsStage = 1;
  await page.getByRole("main").getByRole("button", { name: "Refresh" }).click();
  await articles.filter({ hasText: hostileTitle }).waitFor();
  const dot = page.locator(".sidebar").getByLabel("Unread news");
  await dot.waitFor();
  const titles = () => page.getByTestId("news-title").allTextContents();
  await assertSettles(titles, [hostileTitle, "Fresh article 9", "Fresh article 8", "Fresh article 7", "Fresh article 6"]);
  assert.equal(await page.locator("img[src=x]").count(), 0);
  await assertAccessible(session, "news");

  await page.getByRole("button", { name: `Read the whole article: ${hostileTitle}` }).click();
  const url = "https://www.vintagestory.at/blog.html/news/article-10-r110/";
  await page.waitForFunction(
    async (expected) => (await window.TestHostController.Opened()).some((o) => o.target === expected),
    url,
    { polling: 100 },
  );
  assert.deepEqual((await callsOf(session, "OpenArticle")).map((c) => c.args), [[url]]);

  await page.getByRole("button", { name: "Load more" }).click();
  await assertSettles(() => articles.count(), 10);
  await page.getByRole("button", { name: "Load more" }).waitFor({ state: "detached" });
  // Every cached article was shown and marked seen: nothing is unread.
  await dot.waitFor({ state: "detached" });
  const seen = (await callsOf(session, "MarkSeen")).map((c) => c.args[0]);
  const shownIds = (n) =>
    [10, 9, 8, 7, 6, 5, 4, 3, 2, 1].slice(0, n).map((i) => `https://www.vintagestory.at/blog.html/news/article-${i}-r${100 + i}/`);
  assert.deepEqual(seen.slice(-2), [shownIds(5), shownIds(10)]);

  assert.deepEqual(session.alerts, []);
  assert.deepEqual(session.violations, []);
  await session.close();
});

// Typing is covered with the accounts screen; this is the clipboard's way in.
test("sign-in code: a code pasted from the clipboard keeps its digits, at most 16", async () => {
  const session = await openAt("#/accounts?add=1", {
    standIns: {
      ...standIns,
      AccountController: {
        Login: () => ({ status: "totp_required", flowId: "flow-1" }),
        CancelLogin: () => null,
      },
    },
  });
  const { page } = session;
  const dialog = page.getByRole("dialog");
  await dialog.getByLabel("Email").fill("b@c.d");
  await dialog.getByLabel("Password").fill("secret");
  await dialog.getByRole("button", { name: "Sign in", exact: true }).click();
  const code = dialog.getByLabel("Verification code");
  await code.waitFor();

  await grantClipboard(page);
  await page.evaluate(() => navigator.clipboard.writeText("12a34"));
  await code.focus();
  await page.keyboard.press("ControlOrMeta+V");
  await assertSettles(() => code.inputValue(), "1234");
  // A code written in groups is longer than 16 characters until its
  // blanks go.
  await code.fill("");
  await page.evaluate(() => navigator.clipboard.writeText("1234 5678 9012 3456 7"));
  await page.keyboard.press("ControlOrMeta+V");
  await assertSettles(() => code.inputValue(), "1234567890123456");
  await dialog.getByRole("button", { name: "Close", exact: true }).click();
  await dialog.waitFor({ state: "detached" });
  assert.deepEqual((await callsOf(session, "CancelLogin")).map((c) => c.args), [["flow-1"]]);
  await session.close();
});
