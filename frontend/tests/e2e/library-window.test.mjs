// A library of 1,000 instances in Chromium against the test host: the
// document holds only the cards near the screen, keyboard focus walks every
// card in the library's order while the rendered rows follow it, and the
// scroll position comes back after a visit to another page.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startHarness, standInSettings } from "./harness.mjs";

let harness;

before(async () => {
  harness = await startHarness();
});

after(async () => {
  await harness?.stop();
});

const count = 1000;
// The window's 1240 × 780 shows two rows of four cards; a screen above and
// below them is rendered too.
const mostCards = 40;

function standIns() {
  return {
    InstanceController: {
      ListInstances: () =>
        Array.from({ length: 1000 }, (_, i) => ({
          id: `i${i}`,
          name: `World ${String(i).padStart(4, "0")}`,
          description: "",
          gameVersionId: "1.20.4",
          gameClient: "vanilla",
          directory: `/tmp/instances/i${i}`,
          status: "ready",
          launchArguments: [],
          environmentVariables: {},
          isPinned: false,
          createdAt: "2026-01-01T00:00:00Z",
          enabledModCount: 0,
          totalModCount: 3,
          playtimeSeconds: 0,
        })),
      DetectExistingVintageStoryData: [],
    },
    SettingsController: { GetSettings: { ...standInSettings, librarySort: "name" } },
    LauncherUpdateController: { CurrentVersion: "0.5.6" },
    NewsController: { Sync: { unreadCount: 0, items: [] } },
  };
}

const cardsInDocument = (page) => page.getByTestId("instance-card").count();

test("a thousand cards: a few screens in the document, focus reaches every one in order, the scroll comes back", async () => {
  const session = await harness.open({ standIns: standIns(), hash: "#/library" });
  const { page } = session;
  await page.getByTestId("instance-card").first().waitFor();
  assert.match(await page.getByTestId("instances-count").textContent(), /1,?000/);
  const initial = await cardsInDocument(page);
  assert.ok(initial > 0 && initial <= mostCards, `${initial} cards rendered at the top`);

  // Every card that receives focus, in order, seen by the page itself.
  await page.evaluate(() => {
    window.__kstFocused = [];
    document.addEventListener("focusin", (e) => {
      const card = e.target.closest?.('[data-testid="instance-card"]');
      const name = card?.getAttribute("aria-label");
      if (name && window.__kstFocused.at(-1) !== name) window.__kstFocused.push(name);
    });
  });
  await page.getByRole("searchbox").or(page.locator(".library__toolbar input")).first().focus();
  let most = initial;
  for (let press = 0; press < count * 6; press++) {
    await page.keyboard.press("Tab");
    if (press % 50 === 0) most = Math.max(most, await cardsInDocument(page));
    const last = await page.evaluate(() => window.__kstFocused.at(-1));
    if (last === "World 0999") break;
  }
  const focused = await page.evaluate(() => window.__kstFocused);
  const expected = Array.from({ length: count }, (_, i) => `World ${String(i).padStart(4, "0")}`);
  assert.deepEqual(focused, expected);
  assert.ok(most <= mostCards, `at most ${most} cards rendered while walking`);

  // Away and back: the same scroll position and the same cards on screen.
  const onScreen = () =>
    page.evaluate(() => {
      const main = document.querySelector("main");
      const view = main.getBoundingClientRect();
      const names = [...document.querySelectorAll('[data-testid="instance-card"]')]
        .filter((c) => {
          const r = c.getBoundingClientRect();
          return r.bottom > view.top && r.top < view.bottom;
        })
        .map((c) => c.getAttribute("aria-label"));
      return { top: main.scrollTop, names };
    });
  // The scroll that the last focus caused is announced in the next frame's
  // rendering steps; after two frames the page has heard of it.
  await page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
  );
  const before = await onScreen();
  assert.ok(before.top > 0 && before.names.includes("World 0999"));
  await page.evaluate(() => (location.hash = "#/versions"));
  await page.locator(".library").waitFor({ state: "detached" });
  await page.evaluate(() => (location.hash = "#/library"));
  await page.getByTestId("instance-card").first().waitFor();
  assert.deepEqual(await onScreen(), before);
  await session.close();
});
