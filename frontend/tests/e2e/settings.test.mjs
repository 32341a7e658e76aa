// The settings screen and the launcher update dialog in Chromium against
// the test host, with the test-signed release feed: autosave, the
// data-folder move (a folder the host cannot write, with the host run as
// another user), Optimum, and the update from the prerelease's dialog to an
// installed copy of the host that replaces itself and quits.
import assert from "node:assert/strict";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { startFakeRelease, startHarness, writeDownloadedRelease } from "./harness.mjs";

const hostPath = process.env.KESTRUNE_TESTHOST;

let release;
let harness;
const scratch = mkdtempSync(join(tmpdir(), "kst-settings-"));

before(async () => {
  release = await startFakeRelease();
  harness = await startHarness({ hostArgs: release.args });
});

after(async () => {
  await harness?.stop();
  await release?.stop();
  rmSync(scratch, { recursive: true, force: true });
});

async function openSettings(h, options = {}) {
  const view = await h.open({ hash: "#/settings", ...options });
  await view.page.getByRole("heading", { name: "Appearance" }).waitFor();
  await view.page.evaluate(() => window.TestHostController.ClearCalls());
  return view;
}

// The backend's own record of the calls of one method.
async function backendCalls(view, method) {
  const calls = await view.page.evaluate(() => window.TestHostController.Calls());
  return calls.filter((c) => c.method === method);
}

// Reads the backend until what it answers satisfies `accept`.
async function poll(read, accept, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await read();
    if (accept(value)) return value;
    assert.ok(Date.now() < deadline, `never matched: ${JSON.stringify(value)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

function waitForStored(view, accept) {
  return poll(() => view.page.evaluate(() => window.SettingsController.GetSettings()), accept);
}

function assertClean(view, results) {
  assert.deepEqual(
    results.violations.map((v) => v.id),
    [],
    JSON.stringify(results.violations.map((v) => [v.id, v.nodes.map((n) => n.target)])),
  );
  assert.deepEqual(view.violations, []);
}

// Types into the focused field as three separate input events of one task,
// so that they fall inside the 400 ms however loaded the machine is.
function typeThreeQuickly(page, selector, text) {
  return page.evaluate(
    ([sel, chars]) => {
      const input = document.querySelector(sel);
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      input.focus();
      for (const char of chars) {
        setter.call(input, input.value + char);
        input.dispatchEvent(new InputEvent("input", { bubbles: true, data: char, inputType: "insertText" }));
      }
    },
    [selector, text],
  );
}

describe("settings", () => {
  test("three keystrokes within 400 ms save once; the screen passes axe", async () => {
    const view = await openSettings(harness);
    try {
      await typeThreeQuickly(view.page, "#settings-launch-arguments", "abc");
      await view.page.getByRole("status").filter({ hasText: "Settings saved" }).waitFor();
      const saves = await backendCalls(view, "UpdateSettings");
      assert.equal(saves.length, 1, JSON.stringify(saves));
      assert.deepEqual(saves[0].args[0].globalLaunchArguments, ["abc"]);
      const stored = await view.page.evaluate(() => window.SettingsController.GetSettings());
      assert.deepEqual(stored.globalLaunchArguments, ["abc"]);
      assertClean(view, await view.axe());
      await view.screenshot("settings");
      // Back to none for the tests that follow.
      await view.page.locator("#settings-launch-arguments").fill("");
      await waitForStored(view, (s) => s.globalLaunchArguments.length === 0);
    } finally {
      await view.close();
    }
  });

  test("unchanged launch arguments go back as the stored list", async () => {
    const setup = await openSettings(harness);
    await setup.page.evaluate(async () => {
      const s = await window.SettingsController.GetSettings();
      await window.SettingsController.UpdateSettings({ ...s, globalLaunchArguments: ["--name=a b", "-x"] });
    });
    await setup.close();
    const view = await openSettings(harness);
    try {
      assert.equal(await view.page.locator("#settings-launch-arguments").inputValue(), "--name=a b -x");
      const tray = view.page.getByRole("switch", { name: "Close to tray" });
      const before = await tray.getAttribute("aria-checked");
      await tray.click();
      await waitForStored(view, (s) => String(s.closeToTray) !== before);
      const saves = await backendCalls(view, "UpdateSettings");
      assert.equal(saves.length, 1);
      assert.deepEqual(saves[0].args[0].globalLaunchArguments, ["--name=a b", "-x"]);
      await view.page.evaluate(async () => {
        const s = await window.SettingsController.GetSettings();
        await window.SettingsController.UpdateSettings({ ...s, globalLaunchArguments: [], closeToTray: true });
      });
    } finally {
      await view.close();
    }
  });

  test("two quick scale changes end with the second, whichever answer comes first", async () => {
    // The first value's save answers last.
    const view = await openSettings(harness, {
      standIns: {
        SettingsController: {
          UpdateSettings: (s) => {
            window.__kstSaving = (window.__kstSaving ?? 0) + 1;
            const wait = s.uiScale === 1.25 ? 1200 : 0;
            return new Promise((resolve) => setTimeout(resolve, wait))
              .then(() => window.__kstBackend.SettingsController.UpdateSettings(s))
              .finally(() => (window.__kstSaving -= 1));
          },
        },
      },
    });
    try {
      const scale = view.page.getByLabel("Interface scale");
      await scale.selectOption("1.25");
      await scale.selectOption("1.5");
      await view.page.waitForFunction(
        () =>
          window.__kstSaving === 0 &&
          document.documentElement.style.getPropertyValue("--ui-scale") === "1.5",
      );
      assert.equal(await scale.inputValue(), "1.5");
      const stored = await view.page.evaluate(() => window.SettingsController.GetSettings());
      assert.equal(stored.uiScale, 1.5);
      const sent = await view.page.evaluate(() => window.__kstCalls.filter((c) => c.method === "UpdateSettings"));
      assert.equal(sent.at(-1).args[0].uiScale, 1.5);
      await scale.selectOption("1");
      await view.page.waitForFunction(
        () => document.documentElement.style.getPropertyValue("--ui-scale") === "1",
      );
    } finally {
      await view.close();
    }
  });

  test("a failed save puts the last saved language back", async () => {
    const view = await openSettings(harness, {
      standIns: {
        SettingsController: {
          UpdateSettings: (s) =>
            s.language === "de"
              ? Promise.reject(new Error("VALIDATION_ERROR: German refused by the test"))
              : window.__kstBackend.SettingsController.UpdateSettings(s),
        },
      },
    });
    try {
      const language = view.page.locator("#settings-language");
      await language.selectOption("ru");
      await view.page.waitForFunction(() => document.documentElement.lang === "ru");
      await language.selectOption("de");
      await view.page.getByRole("alert").filter({ hasText: "German refused by the test" }).waitFor();
      await view.page.waitForFunction(
        () => document.querySelector("#settings-language").value === "ru" && document.documentElement.lang === "ru",
      );
      assert.equal((await waitForStored(view, () => true)).language, "ru");
      await language.selectOption("en");
      await waitForStored(view, (s) => s.language === "en");
      await view.page.waitForFunction(() => document.documentElement.lang === "en");
    } finally {
      await view.close();
    }
  });

  test("the data-folder move follows its progress and ends with its error", async () => {
    const target = join(scratch, "new-data-folder");
    const view = await openSettings(harness, {
      standIns: { SettingsController: { MoveDataFolder: () => null } },
    });
    try {
      const { page } = view;
      await page.evaluate((path) => window.TestHostController.AnswerDialog(path), target);
      await page.getByRole("button", { name: "Change" }).click();
      const confirm = page.getByRole("dialog", { name: "Move the data folder?" });
      await confirm.waitFor();
      await confirm.getByText(target, { exact: false }).waitFor();
      assertClean(view, await view.axe());
      await confirm.getByRole("button", { name: "Move" }).click();
      const moving = page.getByTestId("data-folder-moving");
      await moving.waitFor();
      await view.publish("data-folder:progress", { copiedBytes: 512, totalBytes: 2048, progress: 0.25, phase: "moving" });
      await page.getByTestId("data-folder-bytes").filter({ hasText: "512 B of 2.0 KB" }).waitFor();
      assert.equal(await moving.getByRole("progressbar").getAttribute("aria-valuenow"), "0.25");
      await view.publish("data-folder:error", { message: "No space left on the target" });
      await moving.waitFor({ state: "detached" });
      await page.getByTestId("data-folder-error").filter({ hasText: "No space left on the target" }).waitFor();
      await page.getByRole("alert").filter({ hasText: "No space left on the target" }).first().waitFor();
      const moves = await page.evaluate(() => window.__kstCalls.filter((c) => c.method === "MoveDataFolder"));
      assert.deepEqual(moves.map((c) => c.args), [[target]]);
    } finally {
      await view.close();
    }
  });

  test("only the newest Optimum request applies", async () => {
    const view = await openSettings(harness, {
      standIns: {
        SettingsController: {
          GetOptimumStatus: () =>
            window.__kstOptimum ?? { path: "", executable: "", gameVersion: "", ready: false, message: "" },
          DetectOptimum: () =>
            new Promise((resolve) => {
              window.__kstReleaseDetect = () =>
                resolve({ path: "/detected/optimum", executable: "", gameVersion: "1.19.0", ready: true, message: "" });
            }),
          SelectOptimumInstallation: () => "/chosen/optimum",
          InspectOptimum: (path) => {
            window.__kstOptimum = { path, executable: `${path}/Vintagestory`, gameVersion: "1.21.0", ready: true, message: "" };
            return window.__kstOptimum;
          },
        },
      },
    });
    try {
      const { page } = view;
      await page.getByRole("button", { name: "Detect" }).click();
      await page.waitForFunction(() => typeof window.__kstReleaseDetect === "function");
      await page.getByRole("button", { name: "Browse" }).click();
      await page.getByTestId("optimum-path").filter({ hasText: "/chosen/optimum" }).waitFor();
      await waitForStored(view, (s) => s.optimumPath === "/chosen/optimum");
      // The older detection answers last and is dropped.
      await page.evaluate(async () => {
        window.__kstReleaseDetect();
        await new Promise((resolve) => setTimeout(resolve, 100));
      });
      assert.equal(await page.getByTestId("optimum-path").textContent(), "/chosen/optimum");
      const saves = await backendCalls(view, "UpdateSettings");
      assert.ok(saves.every((c) => c.args[0].optimumPath !== "/detected/optimum"), JSON.stringify(saves));
      await page.evaluate(async () => {
        const s = await window.SettingsController.GetSettings();
        await window.SettingsController.UpdateSettings({ ...s, optimumPath: "" });
      });
    } finally {
      await view.close();
    }
  });

  test("cleaning the downloaded mods says when nothing is unused, else asks and removes the release", async () => {
    const view = await openSettings(harness);
    try {
      const { page } = view;
      const clean = page.getByRole("button", { name: "Remove unused downloads" });
      await clean.click();
      await page.getByRole("status").filter({ hasText: "No unused downloads" }).waitFor();

      const release = writeDownloadedRelease(harness.home, { modId: "42", versionId: "4200", name: "Forty Two" });
      await clean.click();
      const question = page.getByRole("dialog", { name: "Remove 1 unused downloaded mods?" });
      await question.getByRole("button", { name: "Delete" }).click();
      await page.getByRole("status").filter({ hasText: "Unused downloads removed" }).waitFor();
      assert.equal(existsSync(release), false, "the release folder is gone");
    } finally {
      await view.close();
    }
  });
});

describe("data folder the host cannot write", () => {
  let unprivileged;
  // An empty folder the host may read but not write: root's, as the host
  // runs as nobody; a read-only one of the user's own when the tests do not
  // run as root.
  const locked = join(scratch, "locked");

  before(async () => {
    const asRoot = process.getuid() === 0;
    chmodSync(scratch, 0o755);
    mkdirSync(locked);
    chmodSync(locked, asRoot ? 0o755 : 0o555);
    unprivileged = await startHarness({ unprivileged: asRoot });
  });

  after(async () => {
    await unprivileged?.stop();
  });

  test("opens the not-writable explanation and never moves", async () => {
    const view = await openSettings(unprivileged);
    try {
      const { page } = view;
      await page.evaluate((path) => window.TestHostController.AnswerDialog(path), locked);
      await page.getByRole("button", { name: "Change" }).click();
      const dialog = page.getByRole("dialog", { name: "The folder cannot be written" });
      await dialog.waitFor();
      await dialog.getByText("Choose a folder you are allowed to write to.").waitFor();
      assertClean(view, await view.axe());
      await dialog.getByRole("button", { name: "Close" }).first().click();
      await dialog.waitFor({ state: "detached" });
      const methods = (await page.evaluate(() => window.TestHostController.Calls())).map((c) => c.method);
      assert.ok(methods.includes("ValidateDataFolderTarget"), methods.join());
      assert.ok(!methods.includes("MoveDataFolder"), methods.join());
    } finally {
      await view.close();
    }
  });
});

// A saved change of channel makes the shell close the dialog and check
// again (when automatic checks are on); the test's own check comes after
// that one has been asked, so that it is the newest.
async function openPrereleaseDialog(view) {
  const { page } = view;
  await page.locator("#settings-update-channel").selectOption("prerelease");
  const stored = await waitForStored(view, (s) => s.updateChannel === "prerelease");
  await page.getByRole("status").filter({ hasText: "Settings saved" }).waitFor();
  if (stored.checkForUpdates) {
    await poll(
      () => view.calls(),
      (calls) => calls.some((c) => c.method === "CheckUpdates" && c.args[0] === "prerelease"),
    );
  }
  await page.getByRole("button", { name: "Check for updates" }).click();
  const dialog = page.getByRole("dialog", { name: "A prerelease is available" });
  await dialog.waitFor();
  return dialog;
}

describe("update dialog", () => {
  test("shows the prerelease with its notes rendered inert; a portable copy is sent to the release page", async () => {
    const view = await openSettings(harness);
    try {
      const { page } = view;
      const dialog = await openPrereleaseDialog(view);
      const transition = dialog.getByTestId("update-transition");
      assert.match(await transition.textContent(), /^Current version: .+ → New version: 99\.0\.0-beta\.1$/);
      assert.equal(await transition.locator("mark.version-new").textContent(), "99.0.0-beta.1");
      await dialog.getByTestId("portable-update-hint").filter({ hasText: "Download the new version and replace this one." }).waitFor();
      await dialog.getByRole("button", { name: "Download update" }).waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Download and install" }).count(), 0);

      const notes = dialog.getByTestId("release-notes");
      assert.equal(await notes.locator("mark.mention").textContent(), "@someone");
      assert.equal(await notes.locator("script").count(), 0);
      const inert = notes.getByText("x", { exact: true });
      assert.equal(await inert.getAttribute("href"), null);
      await inert.click();
      await notes.getByRole("link", { name: "the notes" }).click();
      const opened = await poll(
        () => page.evaluate(() => window.TestHostController.Opened()),
        (list) => list.length > 0,
      );
      assert.deepEqual(opened, [{ kind: "url", target: "https://example.org/notes" }]);
      assert.equal(await page.evaluate(() => window.__kstNotesRan ?? null), null);

      assertClean(view, await view.axe());
      await view.screenshot("update-dialog");
      await dialog.getByRole("button", { name: "Remind me later" }).click();
      await dialog.waitFor({ state: "detached" });
      await page.locator("#settings-update-channel").selectOption("stable");
      await waitForStored(view, (s) => s.updateChannel === "stable");
    } finally {
      await view.close();
    }
  });

  test("while installing shows the phases and cannot be closed", async () => {
    const view = await openSettings(harness, {
      standIns: {
        LauncherUpdateController: {
          CheckUpdates: () => ({
            installedVersion: "1.0.0",
            version: "99.0.0-beta.1",
            available: true,
            downgrade: false,
            prerelease: true,
            releaseNotes: "",
            releasePageUrl: "https://example.org/release",
            assetName: "Kestrune-Launcher-v99.0.0-beta.1-linux-amd64.tar.gz",
            assetSize: 2048,
            installationMode: "installed",
          }),
          InstallUpdate: () => new Promise(() => {}),
        },
      },
    });
    try {
      const { page } = view;
      const dialog = await openPrereleaseDialog(view);
      await dialog.getByText("No release notes").waitFor();
      await dialog.getByText("Version 99.0.0-beta.1 · 2.0 KB").waitFor();
      await dialog.getByRole("button", { name: "Download and install" }).click();
      await dialog.getByTestId("update-phase").filter({ hasText: "Downloading…" }).waitFor();
      await view.publish("updates:progress", { phase: "signature", downloadedBytes: 2048, totalBytes: 2048, progress: 1 });
      await dialog.getByTestId("update-phase").filter({ hasText: "Verifying the signature…" }).waitFor();
      await dialog.getByTestId("update-percent").filter({ hasText: "100%" }).waitFor();
      await dialog.getByText("Kestrune Launcher 99.0.0-beta.1").waitFor();
      assert.equal(await dialog.getByRole("button").count(), 0);
      await page.keyboard.press("Escape");
      await page.mouse.click(5, 5);
      await dialog.getByTestId("update-phase").waitFor();
      assert.ok(await dialog.isVisible());
      assertClean(view, await view.axe());
    } finally {
      await view.close();
    }
  });
});

describe("installing an update end to end", () => {
  let installed;
  let app;

  before(async () => {
    // An installed copy of the host: a folder with the install marker.
    app = join(scratch, "app");
    mkdirSync(app);
    copyFileSync(hostPath, join(app, "kestrune-testhost"));
    chmodSync(join(app, "kestrune-testhost"), 0o755);
    writeFileSync(join(app, ".kestrune-install"), "");
    installed = await startHarness({ host: join(app, "kestrune-testhost"), hostArgs: release.args });
  });

  after(async () => {
    await installed?.stop();
  });

  test("the prerelease installs with its phases in order, then the host quits and the helper replaces it", async () => {
    const view = await openSettings(installed);
    const { page } = view;
    await page.evaluate(() => {
      window.__kstPhases = [];
      window.__kstPhaseTexts = [];
      window.kestrune.on("updates:progress", (p) => window.__kstPhases.push(p.phase));
      new MutationObserver(() => {
        const text = document.querySelector("[data-testid=update-phase]")?.textContent;
        if (text && window.__kstPhaseTexts.at(-1) !== text) window.__kstPhaseTexts.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    const dialog = await openPrereleaseDialog(view);
    await dialog.getByRole("button", { name: "Download and install" }).click();

    const exit = await Promise.race([
      installed.hostExit,
      new Promise((resolve) => setTimeout(() => resolve({ timedOut: true }), 60_000)),
    ]);
    assert.deepEqual(exit, { code: 0, signal: null });

    // Every event the host sent before it went has arrived.
    await page.waitForFunction(() => window.__kstPhases.includes("restarting"));
    const phases = await page.evaluate(() => window.__kstPhases);
    const distinct = phases.filter((p, i) => p !== phases[i - 1]);
    assert.deepEqual(distinct, ["checking", "downloading", "signature", "installing", "restarting"]);
    const texts = await page.evaluate(() => window.__kstPhaseTexts);
    const phaseTexts = ["Checking…", "Downloading…", "Verifying the signature…", "Installing…", "Restarting…"];
    assert.ok(texts.length > 0 && texts.every((t) => phaseTexts.includes(t)), JSON.stringify(texts));
    await view.close();

    // The helper waits for the host's exit, moves the release's files in
    // and starts the new launcher (here a script that exits at once).
    const log = join(installed.scratch, "XDG_STATE_HOME", "kestrune", "update.log");
    const deadline = Date.now() + 30_000;
    while (!(existsSync(log) && readFileSync(log, "utf8").includes("Update completed successfully"))) {
      assert.ok(Date.now() < deadline, existsSync(log) ? readFileSync(log, "utf8") : "no update log");
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(existsSync(join(app, "kestrune")));
  });
});
