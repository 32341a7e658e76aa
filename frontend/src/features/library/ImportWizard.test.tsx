// @vitest-environment jsdom
import { act } from "react";
import { Route, Routes, useNavigate } from "react-router";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle, typeInto } = await import("../testkit");
const { LibraryScreen } = await import("./LibraryScreen");
const { folderName, matchingVersionId } = await import("./ImportWizard");
const { useLibraryStore } = await import("./store");
import type { MigrationCandidateDTO, OperationDTO } from "../../api/types";

const candidate: MigrationCandidateDTO = {
  path: "/home/me/.config/VintagestoryData",
  worldCount: 2,
  modCount: 1,
  totalBytes: 1536,
  totalFiles: 12,
  hasClientSettings: true,
  hasModConfig: false,
  detectedGameVersion: "1.20.4",
  versionConfidence: "high",
  warnings: [],
};

const operation = (status: string, extra: Partial<OperationDTO> = {}): OperationDTO => ({
  id: "op-1",
  type: "existing_data_import",
  title: "Import",
  status,
  progress: 0,
  currentBytes: 0,
  totalBytes: 0,
  bytesPerSecond: 0,
  createdAt: "2026-01-01T00:00:00Z",
  ...extra,
});

function VersionsPage() {
  const navigate = useNavigate();
  return (
    <button type="button" onClick={() => void navigate(-1)}>
      back from versions
    </button>
  );
}

function backend(versions: { id: string; name: string }[]) {
  return fakeBackend({
    InstanceController: {
      ListInstances: [],
      DetectExistingVintageStoryData: [candidate],
      InspectExistingVintageStoryData: candidate,
      StartExistingDataImport: operation("queued"),
      GetInstance: { id: "new", name: "VintagestoryData" },
    },
    GameVersionController: {
      ListInstalledVersions: versions.map((v) => ({ ...v, channel: "stable", status: "installed" })),
    },
    OperationController: { ListOperations: [], CancelOperation: null },
    ModManagerController: {
      ListInstalledMods: [{ id: "m1", name: "Carry", managed: false, source: "local" }],
    },
    AccountController: { ListAccounts: [] },
    SettingsController: { GetSettings: { librarySort: "name", language: "en" } },
  });
}

async function openWizard() {
  const screen = await renderScreen(
    <Routes>
      <Route path="/library" element={<LibraryScreen />} />
      <Route path="/versions" element={<VersionsPage />} />
    </Routes>,
  );
  await settle();
  await click(byText(screen.element, "button", "Add instance"));
  await click(byText(document.body, "button", /Import existing game data/));
  await settle();
  return { screen, wizard: () => document.querySelector<HTMLElement>('[data-testid="import-wizard"]') };
}

const nameInput = (wizard: HTMLElement) =>
  [...wizard.querySelectorAll("label")].find((l) => l.textContent?.startsWith("Name"))!.querySelector("input")!;

beforeEach(() => useLibraryStore.setState({ dialog: undefined }));
afterEach(() => {
  document.body.innerHTML = "";
});

describe("existing-data import", () => {
  test.each([
    ["/home/me/VintagestoryData/", "VintagestoryData"],
    ["C:\\Users\\me\\AppData\\Roaming\\VintagestoryData", "VintagestoryData"],
    ["", ""],
  ])("the name of %j is %j", (path, name) => {
    expect(folderName(path)).toBe(name);
  });

  test("the detected version matches an installed id or name", () => {
    const versions = [{ id: "a", name: "1.20.4" }, { id: "1.21.0", name: "Latest" }] as never[];
    expect(matchingVersionId(versions, "1.20.4")).toBe("a");
    expect(matchingVersionId(versions, "1.21.0")).toBe("1.21.0");
    expect(matchingVersionId(versions, "1.19")).toBe("");
    expect(matchingVersionId(versions, "")).toBe("");
  });

  test("a found folder leads to its summary; the versions page and back keep the name", async () => {
    backend([]);
    const { screen, wizard } = await openWizard();
    expect(wizard()!.textContent).toContain("Worlds: 2 · Mods: 1 · 1.5 KB");
    await click(byText(wizard()!, "button", /VintagestoryData/));
    expect(nameInput(wizard()!).value).toBe("VintagestoryData");
    expect(wizard()!.textContent).toContain("The detected version is not installed yet.");
    expect(byText(wizard()!, "button", "Start import")?.hasAttribute("disabled")).toBe(true);
    await typeInto(nameInput(wizard()!), "My old world");
    await click(byText(wizard()!, "button", "Open game versions"));
    expect(wizard()).toBeNull();
    await click(byText(screen.element, "button", "back from versions"));
    await settle();
    expect(wizard()!.querySelector('[data-testid="import-source"]')?.textContent).toBe(candidate.path);
    expect(nameInput(wizard()!).value).toBe("My old world");
    screen.unmount();
  });

  test("the import runs to its summary of mods; cancelling shows the cancelled step", async () => {
    const fake = backend([{ id: "v1204", name: "1.20.4" }]);
    const { screen, wizard } = await openWizard();
    await click(byText(wizard()!, "button", /VintagestoryData/));
    await click(byText(wizard()!, "button", "Start import"));
    expect(fake.of("StartExistingDataImport")[0].args).toEqual([
      { sourcePath: candidate.path, name: "VintagestoryData", description: "", gameVersionId: "v1204" },
    ]);
    expect(wizard()!.textContent).toContain("Importing game data…");
    await act(async () => {
      screen.client.setQueryData(["operations"], [operation("running", { progress: 0.42 })]);
    });
    await settle();
    expect(wizard()!.textContent).toContain("42%");
    await act(async () => {
      screen.client.setQueryData(["operations"], [operation("completed", { progress: 1, resourceId: "new" })]);
    });
    await settle();
    expect(wizard()!.querySelector('[data-testid="import-mods"]')?.textContent).toBe(
      "Mods imported: 1 · Linked: 0 · Local: 1",
    );
    screen.unmount();
    document.body.innerHTML = "";

    const again = await openWizard();
    await click(byText(again.wizard()!, "button", /VintagestoryData/));
    await click(byText(again.wizard()!, "button", "Start import"));
    await click(byText(again.wizard()!, "button", "Cancel import"));
    expect(again.wizard()!.querySelector('[data-testid="import-cancelled"]')?.textContent).toContain(
      "The import was cancelled",
    );
    again.screen.unmount();
  });
});
