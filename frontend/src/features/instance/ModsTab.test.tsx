// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle } = await import("../testkit");
const { LibraryScreen } = await import("../library");
const { useToastStore } = await import("../../stores/toast");
const { useLibraryStore } = await import("../library");
import { useLocation } from "react-router";

import type { InstalledModDTO } from "../../api/types";

function mod(id: string, extra: Partial<InstalledModDTO> = {}): InstalledModDTO {
  return {
    id,
    instanceId: "i1",
    name: id,
    version: "1.0.0",
    fileName: `${id}.zip`,
    filePath: `/data/instances/i1/Mods/${id}.zip`,
    enabled: true,
    managed: false,
    source: "local",
    updatePolicy: "automatic",
    sizeBytes: 10,
    installedAt: "2026-01-01T00:00:00Z",
    ...extra,
  };
}

const report = (updatesAvailable: number) => ({
  gameVersion: "1.20.4",
  mods: [],
  summary: { totalMods: 2, upToDate: 0, updatesAvailable, notUpdatableLocal: 0, notUpdatableAbsent: 0, notUpdatableCatalogError: 0, incompatible: 0 },
});

function backend(manager: Record<string, unknown> = {}) {
  return fakeBackend({
    InstanceController: {
      ListInstances: [
        {
          id: "i1",
          name: "World",
          description: "",
          gameVersionId: "1.20.4",
          gameClient: "vanilla",
          directory: "/data/instances/i1",
          status: "ready",
          launchArguments: [],
          environmentVariables: {},
          isPinned: false,
          createdAt: "2026-01-01T00:00:00Z",
          enabledModCount: 2,
          totalModCount: 2,
          playtimeSeconds: 0,
        },
      ],
    },
    GameVersionController: { ListInstalledVersions: [] },
    AccountController: { ListAccounts: [] },
    SettingsController: { GetSettings: { language: "en", confirmDeletion: true, librarySort: "name" }, SelectModFiles: ["/a.zip", "/b.zip"] },
    ModManagerController: {
      ListInstalledMods: [mod("Local One"), mod("Catalog Two", { source: "moddb:77:901", managed: true, updatePolicy: "pinned" })],
      CheckInstanceModUpdates: () => report(1),
      LinkLocalMods: { linked: [{ name: "Local One", version: "1.0.0", fileName: "Local One.zip" }], notMatched: [{ name: "x", version: "", fileName: "x.zip" }], failed: [] },
      SetModEnabled: (id: unknown) => mod(String(id), { enabled: false }),
      GetModDeletePreview: { modId: "Catalog Two", modName: "Catalog Two", dependencies: [mod("Dep")] },
      RemoveMod: null,
      InstallModFiles: { installed: ["/a.zip"], skipped: ["/b.zip"], failed: [] },
      ...manager,
    },
  });
}

beforeEach(() => {
  useToastStore.getState().dismiss();
  useLibraryStore.setState({ dialog: undefined, updatesAvailable: {} });
});
afterEach(() => {
  document.body.innerHTML = "";
});

function Address() {
  const location = useLocation();
  return <output data-testid="address">{location.pathname + location.search}</output>;
}

async function openMods() {
  const screen = await renderScreen(
    <>
      <LibraryScreen />
      <Address />
    </>,
  );
  await settle();
  await click(screen.element.querySelector('[aria-label="Open details"]'));
  const dialog = document.querySelector<HTMLElement>('[data-testid="details-dialog"]')!;
  await click(byText(dialog, '[role="tab"]', "Mods"));
  await settle();
  return { screen, dialog };
}

test("local mods are linked once per dialog, with the counts toasted and the card's summary refreshed", async () => {
  const fake = backend();
  const { screen, dialog } = await openMods();
  expect(fake.of("LinkLocalMods")).toHaveLength(1);
  expect(useToastStore.getState().message).toBe(
    "1 mod linked to the mod database · 1 mod not found in the mod database",
  );
  expect(useLibraryStore.getState().updatesAvailable.i1).toBe(1);
  await click(byText(dialog, '[role="tab"]', "Overview"));
  await click(byText(dialog, '[role="tab"]', "Mods"));
  await settle();
  expect(fake.of("LinkLocalMods")).toHaveLength(1);
  screen.unmount();
});

test("only catalog mods have a version menu; a pinned one shows its mark", async () => {
  backend();
  const { screen, dialog } = await openMods();
  const rows = [...dialog.querySelectorAll('[data-testid="mod-row"]')];
  expect(rows.map((r) => r.querySelector(".mod-row__name")?.textContent)).toEqual(["Local One", "Catalog Two"]);
  expect(rows[0].querySelector('[aria-label="Mod version"]')).toBeNull();
  expect(rows[1].querySelector('[aria-label="Mod version"]')).not.toBeNull();
  expect(rows[1].querySelector('[aria-label="Pinned"]')).not.toBeNull();
  expect(rows[0].querySelector('[aria-label="Pinned"]')).toBeNull();
  screen.unmount();
});

test("switching, removing with dependencies and installing files call the mod manager", async () => {
  const fake = backend();
  const { screen, dialog } = await openMods();
  const rows = () => [...dialog.querySelectorAll<HTMLElement>('[data-testid="mod-row"]')];
  await click(rows()[0].querySelector('[role="switch"]'));
  expect(fake.of("SetModEnabled")[0].args).toEqual(["Local One", false]);

  await click(rows()[1].querySelector('[aria-label="Remove"]'));
  const ask = byText(document.body, '[role="dialog"]', /Remove its dependencies too\?/)!;
  expect(ask.textContent).toContain("Dep");
  await click(byText(ask, "button", "Remove with dependencies"));
  expect(fake.of("RemoveMod")[0].args).toEqual(["Catalog Two", true]);

  await click(byText(dialog, "button", "Install files"));
  expect(fake.of("InstallModFiles")[0].args).toEqual([{ instanceId: "i1", sourcePaths: ["/a.zip", "/b.zip"] }]);
  expect(useToastStore.getState().message).toBe("1 mod installed · 1 mod skipped");
  screen.unmount();
});

function updateReport(available: boolean) {
  return {
    gameVersion: "1.20.4",
    mods: available
      ? [
          {
            modId: "77",
            name: "Catalog Two",
            installedVersion: "1.0.0",
            targetVersionId: "902",
            targetVersion: "1.1.0",
            status: "update_available",
            reason: "",
            changelog: "<script>alert(1)</script> fixed",
            compatible: true,
            prerelease: false,
            addedDeps: [{ modId: "dep-id", name: "", requirement: "*" }],
            removedDeps: [],
          },
        ]
      : [],
    summary: { ...report(available ? 1 : 0).summary },
  };
}

test("the updates dialog keeps the report's version, shows the changelog as text and clears the card's count", async () => {
  let available = true;
  const bound = backend({
    CheckInstanceModUpdates: () => updateReport(available),
    GetInstanceModUpgradeVersions: [],
    UpdateInstanceMods: () => {
      available = false;
      return { updated: 1, skippedByPolicy: 1 };
    },
  });
  const { screen, dialog } = await openMods();
  await click(byText(dialog, "button", "Update mods"));
  const updates = document.querySelector<HTMLElement>('[data-testid="mod-updates-dialog"]')!;
  const row = updates.querySelector<HTMLElement>('[data-testid="mod-update-row"]')!;
  expect(row.querySelector<HTMLInputElement>('input[type="checkbox"]')!.checked).toBe(true);
  expect(row.textContent).toContain("1.0.0 → 1.1.0");
  expect(row.querySelector("pre")?.textContent).toBe("<script>alert(1)</script> fixed");
  expect(row.querySelector("script")).toBeNull();
  expect(row.textContent).toContain("Dependencies added: dep-id");
  await click(byText(updates, "button", "Update 1 mod"));
  expect(bound.of("UpdateInstanceMods")[0].args).toEqual([
    { instanceId: "i1", mods: [{ modId: "77", versionId: "" }], allowIncompatible: false },
  ]);
  await settle();
  expect(useToastStore.getState().message).toBe("1 mod updated · 1 mod skipped by its update policy");
  expect(document.querySelector('[data-testid="mod-updates-dialog"]')).toBeNull();
  expect(useLibraryStore.getState().updatesAvailable.i1).toBe(0);
  expect(byText(dialog, "button", "Update mods")).toBeUndefined();
  screen.unmount();
});

test("browse mods opens the browser for this instance through the address", async () => {
  backend();
  const { screen, dialog } = await openMods();
  await click(byText(dialog, "button", "Browse mods"));
  expect(useLibraryStore.getState().dialog).toBeUndefined();
  expect(screen.element.querySelector('[data-testid="address"]')?.textContent).toBe("/mods?instanceId=i1");
  screen.unmount();
});
