// A launch that keeps running past the startup window records the last
// known good configuration; after a game-version change, a launch that
// fails at once opens the recovery dialog with what changed. The host's
// startup window is 2 seconds.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { callOk, fakeGameFolder, instanceRequest, recordEvents, startHarness, waitForEvent } from "./harness.mjs";

let harness;
let view;

before(async () => {
  harness = await startHarness({ hostArgs: ["--startup-window-seconds", "2"] });
  view = await harness.open();
  await view.page.waitForFunction(() => window.InstanceController && window.LaunchController && window.kestrune);
  await recordEvents(view.page, ["last-known-good:updated", "game:exited", "game:recovery-suggestion"]);
});

after(async () => {
  await view?.close();
  await harness?.stop();
});

test("a failed launch after a version change opens the recovery dialog", async () => {
  const page = view.page;
  await callOk(page, "GameVersionController", "InstallLocalVersion", {
    id: "1.21.0",
    name: "1.21.0",
    sourcePath: fakeGameFolder("exec sleep 600\n"),
  });
  await callOk(page, "GameVersionController", "InstallLocalVersion", {
    id: "1.21.1",
    name: "Spring",
    sourcePath: fakeGameFolder("exit 1\n"),
  });
  const instance = await callOk(page, "InstanceController", "CreateInstance", instanceRequest("Winter"));

  await callOk(page, "LaunchController", "LaunchInstance", { instanceId: instance.id });
  await waitForEvent(page, "last-known-good:updated", instance.id);
  await callOk(page, "LaunchController", "ForceStopInstance", instance.id);
  await waitForEvent(page, "game:exited", instance.id);
  assert.equal(await page.getByTestId("recovery-dialog").count(), 0);

  await callOk(page, "InstanceController", "UpdateInstance", {
    id: instance.id,
    name: "Winter",
    description: "",
    gameVersionId: "1.21.1",
  });
  await callOk(page, "LaunchController", "LaunchInstance", { instanceId: instance.id });
  await waitForEvent(page, "game:exited", instance.id, 2);

  const order = await page.evaluate(() => window.__kstEvents.map((e) => e.name));
  assert.ok(
    order.indexOf("game:recovery-suggestion") < order.lastIndexOf("game:exited"),
    `the suggestion precedes the exit: ${order.join(", ")}`,
  );
  const [suggestion] = await page.evaluate(() =>
    window.__kstEvents.filter((e) => e.name === "game:recovery-suggestion").map((e) => e.payload),
  );
  assert.equal(suggestion.instanceId, instance.id);
  assert.deepEqual(suggestion.changes, {
    gameVersionFrom: "1.21.0",
    gameVersionTo: "Spring",
    updated: [],
    added: [],
    removed: [],
  });
  assert.match(suggestion.stateSignature, /^[0-9a-f]{64}$/);

  const dialog = page.getByTestId("recovery-dialog");
  await dialog.waitFor();
  const text = await dialog.innerText();
  assert.match(text, /1\.21\.0/);
  assert.match(text, /Spring/);
  await view.screenshot("recovery-dialog");
});
