// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle, typeInto } = await import("../testkit");
const { LibraryScreen } = await import("./LibraryScreen");
const { useToastStore } = await import("../../stores/toast");
const { useLibraryStore } = await import("./store");

const world = {
  id: "i1",
  name: "World",
  description: "old",
  gameVersionId: "1.20.4",
  gameClient: "vanilla",
  directory: "/data/instances/i1",
  status: "ready",
  launchArguments: [],
  environmentVariables: {},
  isPinned: false,
  createdAt: "2026-01-01T00:00:00Z",
  enabledModCount: 0,
  totalModCount: 0,
  playtimeSeconds: 0,
};

function backend(exportPath: string) {
  return fakeBackend({
    InstanceController: { ListInstances: [world], CloneInstance: { ...world, id: "i2", name: "Copy" } },
    InstancePackageController: { SelectExportPath: exportPath, ExportInstance: { name: "World" } },
    GameVersionController: { ListInstalledVersions: [] },
    AccountController: { ListAccounts: [] },
    SettingsController: { GetSettings: { language: "en", librarySort: "name" } },
  });
}

beforeEach(() => {
  useToastStore.getState().dismiss();
  useLibraryStore.setState({ dialog: undefined });
});
afterEach(() => {
  document.body.innerHTML = "";
});

test("export proposes the name as a package file; a cancelled dialog writes nothing", async () => {
  let fake = backend("");
  let screen = await renderScreen(<LibraryScreen />);
  await settle();
  await openDialog("export");
  let dialog = document.querySelector<HTMLElement>('[data-testid="export-dialog"]')!;
  await click(byText(dialog, "button", "Export"));
  expect(fake.of("SelectExportPath")[0].args).toEqual(["World.kestrune"]);
  expect(fake.of("ExportInstance")).toHaveLength(0);
  expect(document.querySelector('[data-testid="export-dialog"]')).not.toBeNull();
  screen.unmount();
  document.body.innerHTML = "";

  fake = backend("/home/me/Renamed.kestrune");
  screen = await renderScreen(<LibraryScreen />);
  await settle();
  await openDialog("export");
  dialog = document.querySelector<HTMLElement>('[data-testid="export-dialog"]')!;
  const [name, description] = dialog.querySelectorAll("input, textarea");
  await typeInto(name, "  Renamed ");
  await typeInto(description, " for friends ");
  await click(byText(dialog, "button", "Export"));
  expect(fake.of("SelectExportPath")[0].args).toEqual(["Renamed.kestrune"]);
  expect(fake.of("ExportInstance")[0].args).toEqual([
    { instanceId: "i1", targetPath: "/home/me/Renamed.kestrune", name: "Renamed", description: "for friends" },
  ]);
  expect(useToastStore.getState().message).toBe("Instance exported");
  screen.unmount();
});

test("clone sends the trimmed name and toasts", async () => {
  const fake = backend("");
  const screen = await renderScreen(<LibraryScreen />);
  await settle();
  await openDialog("clone");
  const dialog = document.querySelector<HTMLElement>('[data-testid="clone-dialog"]')!;
  await typeInto(dialog.querySelector("input"), " Copy ");
  await click(byText(dialog, "button", "Clone instance"));
  expect(fake.of("CloneInstance")[0].args).toEqual([{ sourceId: "i1", name: "Copy" }]);
  expect(useToastStore.getState().message).toBe("Instance cloned");
  screen.unmount();
});

// Opens a dialog the way the card's menu does.
async function openDialog(kind: "export" | "clone") {
  const { act } = await import("react");
  await act(async () => useLibraryStore.getState().open({ kind, instanceId: "i1" }));
  await settle();
  return null;
}
