// The backups tab, the last-known-good panel and the recovery dialog's
// restore against the container's own snapshot and last-known-good
// controllers (startup window 2 seconds), checked on the disk.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import {
  assertNothingSerious,
  callOk,
  installFakeVersion,
  instanceRequest,
  recordEvents,
  startHarness,
  waitForEvent,
} from "./harness.mjs";

let harness;

before(async () => {
  harness = await startHarness({ hostArgs: ["--startup-window-seconds", "2"] });
});

after(async () => {
  await harness?.stop();
});

async function openLibrary() {
  const session = await harness.open({ hash: "#/library" });
  await session.page.locator(".sidebar").waitFor();
  await session.page.waitForFunction(() => window.SnapshotController && window.kestrune);
  await recordEvents(session.page, ["last-known-good:updated", "game:exited"]);
  return session;
}

const card = (page, name) =>
  page
    .getByTestId("instance-card")
    .filter({ has: page.getByTestId("instance-name").getByText(name, { exact: true }) });

// The open details dialog hides toasts from the accessibility tree.
const toast = (page, text) => page.locator(".toast").getByText(text, { exact: true });

async function openDetails(page, name) {
  await card(page, name).getByRole("button", { name: "Open details" }).click();
  return page.getByTestId("details-dialog");
}

test("the backups tab creates, restores after a confirmation and deletes a snapshot", async () => {
  const session = await openLibrary();
  const { page } = session;
  await installFakeVersion(page, "1.21.0", { script: "exit 0\n" });
  const instance = await callOk(page, "InstanceController", "CreateInstance", instanceRequest("Meadow"));
  const options = join(instance.directory, "options.txt");
  writeFileSync(options, "fov=70");
  await page.reload();

  const details = await openDetails(page, "Meadow");
  await details.getByRole("tab", { name: "Backups" }).click();
  const backups = details.getByTestId("backups-tab");
  await backups.getByText("No snapshots", { exact: true }).waitFor();
  await backups.getByRole("button", { name: "Create snapshot" }).click();
  await toast(page, "Snapshot created").waitFor();
  const row = backups.getByTestId("snapshot-row");
  await row.getByText("Manual", { exact: true }).waitFor();
  await row.getByText(/Game version 1\.21\.0/).waitFor();
  await assertNothingSerious(session, "backups tab with a snapshot");
  await session.screenshot("backups-tab");

  writeFileSync(options, "fov=110");
  await row.getByRole("button", { name: "Restore" }).click();
  const confirm = page.getByRole("dialog").filter({ hasText: "Restore this snapshot?" });
  await confirm.getByRole("button", { name: "Restore" }).click();
  await toast(page, "Snapshot restored").waitFor();
  assert.equal(readFileSync(options, "utf8"), "fov=70");

  await row.getByRole("button", { name: "Delete" }).click();
  const ask = page.getByRole("dialog").filter({ hasText: "Delete this snapshot?" });
  await ask.getByRole("button", { name: "Delete" }).click();
  await toast(page, "Snapshot deleted").waitFor();
  await row.waitFor({ state: "detached" });
  assert.deepEqual(await callOk(page, "SnapshotController", "ListInstanceSnapshots", instance.id), []);

  await page.keyboard.press("Escape");
  await callOk(page, "InstanceController", "DeleteInstance", instance.id, true);
  assert.deepEqual(session.violations, []);
  await session.close();
});

test("the last-known-good panel tells what changed, and the recovery dialog restores the snapshot", async () => {
  const session = await openLibrary();
  const { page } = session;
  await installFakeVersion(page, "1.21.2", { script: "exec sleep 600\n" });
  await installFakeVersion(page, "1.21.3", { name: "Autumn", script: "exit 1\n" });
  const instance = await callOk(
    page,
    "InstanceController",
    "CreateInstance",
    instanceRequest("Harbor", { gameVersionId: "1.21.2" }),
  );
  const notes = join(instance.directory, "notes.txt");
  writeFileSync(notes, "before");
  await callOk(page, "SnapshotController", "CreateInstanceSnapshot", instance.id);
  await callOk(page, "LaunchController", "LaunchInstance", { instanceId: instance.id });
  await waitForEvent(page, "last-known-good:updated", instance.id);
  await callOk(page, "LaunchController", "ForceStopInstance", instance.id);
  await waitForEvent(page, "game:exited", instance.id);

  await page.reload();
  let details = await openDetails(page, "Harbor");
  const panel = details.getByTestId("last-known-good");
  await panel.getByText("Nothing changed since the last successful launch.").waitFor();
  await page.keyboard.press("Escape");
  await details.waitFor({ state: "detached" });

  await callOk(page, "InstanceController", "UpdateInstance", {
    id: instance.id,
    name: "Harbor",
    description: "",
    gameVersionId: "1.21.3",
  });
  writeFileSync(notes, "after");
  await page.reload();
  await page.waitForFunction(() => window.kestrune);
  await recordEvents(page, ["game:exited"]);
  details = await openDetails(page, "Harbor");
  await panel.getByText("1 change since the last successful launch.").waitFor();
  await panel.getByRole("button", { name: "View changes" }).click();
  const changes = page.getByRole("dialog", { name: /^Changes since / });
  await changes.getByText("Autumn").waitFor();
  await session.screenshot("last-known-good-changes");
  await page.keyboard.press("Escape");
  await changes.waitFor({ state: "detached" });
  await page.keyboard.press("Escape");
  await details.waitFor({ state: "detached" });

  await callOk(page, "LaunchController", "LaunchInstance", { instanceId: instance.id });
  const dialog = page.getByTestId("recovery-dialog");
  await dialog.getByRole("button", { name: "Restore last known good" }).waitFor();
  await waitForEvent(page, "game:exited", instance.id);
  await dialog.getByRole("button", { name: "Restore last known good" }).click();
  await toast(page, "Snapshot restored").waitFor();
  await dialog.waitFor({ state: "detached" });
  assert.equal(readFileSync(notes, "utf8"), "before");

  await callOk(page, "InstanceController", "DeleteInstance", instance.id, true);
  assert.deepEqual(session.violations, []);
  await session.close();
});
