// The mod screens in Chromium against the test host with the mod database
// out of reach: their error state, and the updates dialog over stand-ins
// of the instance's update check (a stand-in answers in place of the
// bound method), which the backend does not offer yet.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import {
  assertAccessible,
  callOk,
  installFakeVersion,
  instanceRequest,
  standInSettings,
  startHarness,
} from "./harness.mjs";

let harness;

before(async () => {
  harness = await startHarness();
  const session = await harness.open();
  await session.page.waitForFunction(() => window.InstanceController && window.GameVersionController);
  await installFakeVersion(session.page, "1.21.5");
  await callOk(session.page, "InstanceController", "CreateInstance", instanceRequest("World", { gameVersionId: "1.21.5" }));
  await session.close();
});

after(async () => {
  await harness?.stop();
});

// Runs in the page: every function is its own source there, so each keeps
// its data inside.
function catalogStandIns() {
  return {
    ModCatalogController: {
      SearchMods: (request) => {
        const mod = (id, name, authorName) => ({
          id,
          name,
          authorName,
          summary: "",
          side: "both",
          gameVersions: ["1.21.5"],
          downloads: 12345,
          updatedAt: "2026-01-01T00:00:00Z",
          tags: [],
          isDownloaded: false,
          isInstalled: false,
          updateAvailable: false,
        });
        const items =
          request.page === 1
            ? [mod("evil", "<img src=x onerror=alert(1)>", "<script>alert(1)</script>"), mod("plain", "Plain mod", "Someone")]
            : [mod("third", "Third mod", "Someone")];
        return { items, page: request.page, pageSize: 24, totalItems: 3, totalPages: 2, hasNext: request.page === 1 };
      },
      GetMod: (id) => ({
        id,
        name: "<img src=x onerror=alert(1)>",
        authorName: "<script>alert(1)</script>",
        summary: "",
        side: "both",
        gameVersions: ["1.21.5"],
        downloads: 12345,
        tags: [],
        isDownloaded: false,
        isInstalled: false,
        updateAvailable: false,
        description: [
          "Intro <script>alert(1)</script>",
          '<img src=x onerror="alert(2)">',
          '<iframe src="https://example.org"></iframe>',
          "<style>body{display:none}</style>",
          '<form action="https://example.org"><input name=a></form>',
          "[bad](javascript:alert(1)) [data](data:text/html,hi) [good](https://example.org/page)",
        ].join("\n\n"),
        screenshots: [],
        versions: [
          { id: "r2", version: "2.0.0", gameVersions: ["1.22.0"], releaseType: "stable", fileName: "a.zip", fileSize: 10 },
          { id: "r1", version: "1.0.0", gameVersions: ["1.21.5"], releaseType: "stable", fileName: "a.zip", fileSize: 10 },
        ],
        websiteUrl: "javascript:alert(1)",
      }),
      ListModTags: [{ name: "qol", count: 2 }],
      ListDownloadedMods: [],
      ListFavoriteModIDs: [],
      ListFavoriteMods: [],
      CheckModUpdates: [],
    },
    // The page's own log lines stay in the page, where a test reads them.
    LogController: { WriteLog: null },
    // No launcher update check: its refusal is no concern of these screens.
    SettingsController: { GetSettings: standInSettings },
  };
}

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

// The catalog stand-ins and the mod manager's with one update for the
// instance, whose update check the backend does not offer yet.
function dialogStandIns() {
  const standIns = catalogStandIns();
  standIns.ModManagerController = {
    ListInstalledMods: [],
    LinkLocalMods: { linked: [], notMatched: [], failed: [] },
    CheckInstanceModUpdates: {
      gameVersion: "1.21.5",
      mods: [
        {
          modId: "77",
          name: "<b>Catalog</b> mod",
          installedVersion: "1.0.0",
          targetVersionId: "902",
          targetVersion: "1.1.0",
          status: "update_available",
          reason: "",
          changelog: "<script>alert(1)</script> fixed",
          compatible: true,
          prerelease: true,
          addedDeps: [],
          removedDeps: [],
        },
      ],
      summary: { totalMods: 1, upToDate: 0, updatesAvailable: 1, notUpdatableLocal: 0, notUpdatableAbsent: 0, notUpdatableCatalogError: 0, incompatible: 0 },
    },
    GetInstanceModUpgradeVersions: [],
  };
  return standIns;
}

test("the updates dialog from the instance's mods tab shows the changelog as text and is accessible", async () => {
  const session = await harness.open({ standIns: dialogStandIns(), hash: "#/library" });
  const { page } = session;
  await page.getByRole("button", { name: "Open details" }).first().click();
  const details = page.getByTestId("details-dialog");
  await details.getByRole("tab", { name: "Mods" }).click();
  await details.getByRole("button", { name: "Update mods" }).click();
  const updates = page.getByTestId("mod-updates-dialog");
  await updates.getByText("1.0.0 → 1.1.0").waitFor();
  await updates.getByText("Changelog").click();
  assert.equal(await updates.locator("pre").textContent(), "<script>alert(1)</script> fixed");
  assert.equal(await updates.locator("script").count(), 0);
  await assertAccessible(session, "mods-updates-dialog");
  await session.close();
});
