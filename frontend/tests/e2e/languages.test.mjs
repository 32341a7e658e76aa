// The interface in each of its languages in Chromium against the test
// host, the language chosen in the settings: every route and the main
// dialogs show no catalog key and no English text the language translates;
// buttons and labels fit in German and Kazakh at the window's size and its
// minimum; the library and the settings are kept as screenshots, and axe
// checks them in Russian and German. Then, in Russian: a launch's toast and
// operation titles with their parameters, shown as text.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { allowedSameAsEnglish } from "../../scripts/check-locales.mjs";
import {
  assertNothingSerious,
  callOk,
  eventually,
  fakeGameFolder,
  instanceRequest,
  standInSettings,
  startHarness,
} from "./harness.mjs";

const localesDir = join(import.meta.dirname, "../../src/locales");
const catalogs = Object.fromEntries(
  readdirSync(localesDir)
    .filter((f) => f.endsWith(".json"))
    .map((f) => [f.slice(0, -".json".length), JSON.parse(readFileSync(join(localesDir, f), "utf8"))]),
);
const english = catalogs.en;
const textKeys = Object.keys(english).filter((k) => k !== "_glossary");

// The languages whose catalog has texts; the others still show English.
const translated = Object.keys(catalogs)
  .filter((code) => code !== "en" && textKeys.some((k) => catalogs[code][k] !== ""))
  .sort();

const nativeNames = ["English", "Русский", "Беларускі", "Español", "Français", "Deutsch", "Қазақша", "Polski", "Svenska", "Português"];

// What a page in `code` must not show: a catalog key, or an English text
// that is none of the language's own (German writes "Server" for
// "Servers"); texts with placeholders are filled in, so only whole texts
// count.
function forbiddenTexts(code) {
  const allowed = new Set(allowedSameAsEnglish[code] ?? []);
  const own = new Set(textKeys.map((k) => catalogs[code][k]));
  const out = new Map(textKeys.map((k) => [k, `the key ${k}`]));
  for (const key of textKeys) {
    const value = english[key];
    if (allowed.has(key) || value.includes("{{") || own.has(value)) continue;
    if (!out.has(value)) out.set(value, `the English text of ${key}`);
  }
  return out;
}

// Every text a reader meets on the page: visible text nodes, and the
// placeholders, labels and titles of visible elements.
function shownTexts() {
  const visible = (el) => el && el.checkVisibility({ visibilityProperty: true, opacityProperty: true });
  const texts = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.trim();
    if (text && visible(node.parentElement)) texts.push(text);
  }
  for (const el of document.body.querySelectorAll("[placeholder], [aria-label], [title]")) {
    if (!visible(el)) continue;
    for (const name of ["placeholder", "aria-label", "title"]) {
      const value = el.getAttribute(name)?.trim();
      if (value) texts.push(value);
    }
  }
  return texts;
}

// Buttons, labels and tabs, or a part of one, whose text is wider than its
// box (cut off, or shortened with an ellipsis).
function clippedControls() {
  const selector = "button, label, [role=tab], [role=menuitem], .badge, .sidebar a";
  const controls = [...document.querySelectorAll(selector)].filter((el) => el.checkVisibility());
  const parts = controls.flatMap((el) => [el, ...el.querySelectorAll("*")]);
  return [...new Set(parts)]
    .filter((el) => el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1)
    .map((el) => `${el.tagName.toLowerCase()} "${el.textContent.trim()}" ${el.scrollWidth} > ${el.clientWidth}`);
}

let harness;

// The installed game version that the create dialog offers and the
// launch starts.
const versionId = "1.21.5";

before(async () => {
  harness = await startHarness();
  const session = await harness.open();
  await session.page.locator(".sidebar").waitFor();
  await callOk(session.page, "GameVersionController", "InstallLocalVersion", {
    id: versionId,
    name: versionId,
    sourcePath: fakeGameFolder("exec sleep 120\n"),
  });
  await eventually(
    () => callOk(session.page, "GameVersionController", "ListInstalledVersions"),
    (list) => list.some((v) => v.id === versionId),
  );
  await session.close();
});

after(async () => {
  await harness?.stop();
});

const title = (page) => page.locator("h1.page-header__title");

// A page of the test host; the language is the stored one.
async function openAt(hash, options = {}) {
  const session = await harness.open({ hash, ...options });
  await session.page.locator(".sidebar").waitFor();
  return session;
}

const storedLanguage = (page) => callOk(page, "SettingsController", "GetSettings").then((s) => s.language);

// Chooses the language `name` in the settings and waits until it is stored
// and the page speaks it.
async function chooseLanguage(page, code) {
  const settings = catalogs[code].settings || english.settings;
  await page.evaluate(() => {
    window.location.hash = "#/settings";
  });
  await page.locator("#settings-language").selectOption(code);
  await page.waitForFunction((c) => document.documentElement.lang === c, code);
  await title(page).getByText(settings, { exact: true }).waitFor();
  await eventually(() => storedLanguage(page), (stored) => stored === code);
}

// Goes to `hash` and waits for its title in `code`.
async function visit(page, code, hash, titleKey) {
  await page.evaluate((h) => {
    window.location.hash = h;
  }, hash);
  await title(page).getByText(catalogs[code][titleKey] || english[titleKey], { exact: true }).waitFor();
}

// The shown texts of the page that `forbidden` names, as "text (why)".
async function untranslated(page, forbidden) {
  const texts = await page.evaluate(shownTexts);
  return [...new Set(texts.filter((t) => forbidden.has(t)))].map((t) => `${t} (${forbidden.get(t)})`);
}

const routes = [
  ["#/library", "library"],
  ["#/mods", "mod_browser"],
  ["#/versions", "game_versions"],
  ["#/servers", "servers"],
  ["#/news", "news"],
  ["#/operations", "operations"],
  ["#/accounts", "accounts"],
  ["#/statistics", "statistics"],
  ["#/settings", "settings"],
];

// The main dialogs, each opened from its screen: `open` shows it and gives
// its locator.
const dialogs = [
  {
    name: "add instance",
    async open(page, t) {
      await visit(page, this.code, "#/library", "library");
      await page.getByRole("button", { name: t("add_instance") }).first().click();
      return page.getByRole("dialog");
    },
  },
  {
    name: "create instance",
    async open(page, t) {
      await visit(page, this.code, "#/library", "library");
      await page.getByRole("button", { name: t("add_instance") }).first().click();
      await page.getByRole("button", { name: new RegExp(t("create_new_instance")) }).click();
      return page.getByTestId("create-instance-dialog");
    },
  },
  {
    name: "sign in",
    async open(page) {
      await page.evaluate(() => {
        window.location.hash = "#/accounts?add=1";
      });
      return page.getByRole("dialog");
    },
  },
  {
    name: "install from file",
    async open(page, t) {
      await visit(page, this.code, "#/versions", "game_versions");
      await page.getByRole("button", { name: t("install_from_file") }).click();
      return page.getByRole("dialog");
    },
  },
  {
    name: "support",
    async open(page, t, session) {
      await session.publish("game:exited", { message: "exit 3" });
      await page.locator(".icon-button__badge").waitFor();
      await page.getByRole("button", { name: t("notifications") }).click();
      await page.getByRole("menuitem").filter({ hasText: "exit 3" }).click();
      return page.getByRole("dialog");
    },
  },
];

const sizes = [
  { width: 1240, height: 780 },
  { width: 620, height: 640 },
];

async function assertNothingClipped(session, what) {
  for (const viewport of sizes) {
    await session.page.setViewportSize(viewport);
    assert.deepEqual(await session.page.evaluate(clippedControls), [], `${what} at ${viewport.width} × ${viewport.height}`);
  }
  await session.page.setViewportSize(sizes[0]);
}

test("the settings list the ten native names; Қазақша is stored as kk and names the document's language", async () => {
  const session = await openAt("#/settings");
  const { page } = session;
  const select = page.locator("#settings-language");
  // The settings page loads its script when first shown.
  await select.waitFor();
  assert.deepEqual(await select.locator("option").allTextContents(), nativeNames);
  await select.selectOption({ label: "Қазақша" });
  await page.waitForFunction(() => document.documentElement.lang === "kk");
  assert.equal(await eventually(() => storedLanguage(page), (code) => code === "kk"), "kk");
  await select.selectOption("en");
  await eventually(() => storedLanguage(page), (code) => code === "en");
  await session.close();
});

test("a stored language that is no language starts in English without an error", async () => {
  for (const language of ["xx", "<b>"]) {
    const session = await openAt("#/library", {
      standIns: { SettingsController: { GetSettings: { ...standInSettings, language } } },
    });
    const { page } = session;
    await title(page).getByText(english.library, { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en", language);
    assert.equal(await page.locator("b").count(), 0, language);
    assert.deepEqual(session.consoleErrors, [], language);
    await session.close();
  }
});

for (const code of translated) {
  test(`${code}: no route or main dialog shows a key or an English text`, async () => {
    const forbidden = forbiddenTexts(code);
    const t = (key) => catalogs[code][key] || english[key];
    const session = await openAt("#/settings");
    const { page } = session;
    await chooseLanguage(page, code);
    const found = [];
    for (const [hash, titleKey] of routes) {
      await visit(page, code, hash, titleKey);
      found.push(...(await untranslated(page, forbidden)).map((f) => `${hash}: ${f}`));
      if (code === "de" || code === "kk") await assertNothingClipped(session, `${code} ${hash}`);
      if (hash === "#/library" || hash === "#/settings") {
        await session.screenshot(`language-${code}-${hash.slice(2)}`);
        if (code === "ru" || code === "de") await assertNothingSerious(session, `${code} ${hash}`);
      }
    }
    for (const dialog of dialogs) {
      const shown = await dialog.open.call({ code }, page, t, session);
      await shown.waitFor();
      found.push(...(await untranslated(page, forbidden)).map((f) => `${dialog.name} dialog: ${f}`));
      if (code === "de" || code === "kk") await assertNothingClipped(session, `${code} ${dialog.name} dialog`);
      await page.keyboard.press("Escape");
      await shown.waitFor({ state: "detached" });
    }
    assert.deepEqual(found, [], `${code} shows English or keys`);
    assert.deepEqual(session.consoleErrors, []);
    await chooseLanguage(page, "en");
    await session.close();
  });
}

test("in Russian a launch toasts its name as text, and operation titles fill their parameters as text", async () => {
  const ru = catalogs.ru;
  const operation = (id, titleKey, titleParams) => ({
    id,
    type: "snapshot_restore",
    title: "Restoring",
    titleKey,
    titleParams,
    status: "running",
    progress: 0.5,
    currentBytes: 0,
    totalBytes: 0,
    bytesPerSecond: 0,
    createdAt: new Date().toISOString(),
    startedAt: new Date().toISOString(),
  });
  const operations = [
    operation("op-mods", "operation_restoring_mods_progress", { done: "2", total: "5" }),
    operation("op-count", "operation_installing_mod", { name: "{{count}}" }),
    operation("op-script", "operation_importing_instance", { name: "<script>window.__kstOwned = 1</script>" }),
  ];
  const session = await openAt("#/settings", {
    standIns: {
      LaunchController: { ValidateLaunch: { valid: true, issues: [], warnings: [] } },
      OperationController: { ListOperations: operations },
    },
  });
  const { page } = session;
  await chooseLanguage(page, "ru");
  const name = "<b>x</b>";
  await callOk(page, "InstanceController", "CreateInstance", instanceRequest(name, { gameVersionId: versionId }));
  await page.reload();
  await visit(page, "ru", "#/library", "library");
  const card = page.getByTestId("instance-card").filter({ has: page.getByTestId("instance-name").getByText(name, { exact: true }) });
  await card.getByRole("button", { name: ru.play }).click();
  await page.getByRole("status").filter({ hasText: ru.started_instance.replace("{{name}}", name) }).waitFor();
  assert.equal(await page.locator("b").count(), 0);
  await card.getByRole("button", { name: ru.stop }).click();
  await card.getByRole("button", { name: ru.play }).waitFor();

  await visit(page, "ru", "#/operations", "operations");
  const titles = page.getByTestId("operation-title");
  await titles.first().waitFor();
  assert.deepEqual(await titles.allTextContents(), [
    "Восстановление модов: 2 из 5",
    "Установка {{count}}",
    "Импорт <script>window.__kstOwned = 1</script>",
  ]);
  assert.equal(await page.locator("b, script:not([src])").count(), 0);
  assert.equal(await page.evaluate(() => window.__kstOwned), undefined);
  await chooseLanguage(page, "en");
  await session.close();
});
