// The mod screens in Chromium against the test host with the mod database
// out of reach: their error state.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { assertAccessible, startHarness } from "./harness.mjs";

let harness;

before(async () => {
  harness = await startHarness();
});

after(async () => {
  await harness?.stop();
});

test("with the mod database out of reach the screens show their error state", async () => {
  const session = await harness.open({ hash: "#/mods" });
  const { page } = session;
  await page.getByText("Could not load mods").waitFor();
  await assertAccessible(session, "mods-browser-offline");
  await page.goto(page.url().replace(/#.*$/, "#/mods/1"));
  await page.getByText("Could not load the mod").waitFor();
  assert.equal(await page.getByText("Something went wrong in the interface").count(), 0);
  await session.close();
});
