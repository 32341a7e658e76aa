// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle, typeInto } = await import("../testkit");
const { LibraryScreen } = await import("../library");
const { RecoveryDialog } = await import("./RecoveryDialog");
const { useToastStore } = await import("../../stores/toast");
const { useRecoveryStore } = await import("../../stores/recovery");
const { useLibraryStore } = await import("../library");
const { frontendLogger } = await import("../../log");
import type { InstanceDTO, SettingsDTO } from "../../api/types";

const settings = {
  language: "en",
  confirmDeletion: true,
  librarySort: "name",
  globalLaunchArguments: [],
  globalEnvironmentVariables: {},
} as unknown as SettingsDTO;

function instance(extra: Partial<InstanceDTO> = {}): InstanceDTO {
  return {
    id: "i1",
    name: "World",
    description: "",
    gameVersionId: "1.20.0",
    gameClient: "vanilla",
    directory: "/data/instances/world",
    status: "ready",
    launchArguments: [],
    environmentVariables: {},
    isPinned: false,
    createdAt: "2026-01-01T00:00:00Z",
    enabledModCount: 0,
    totalModCount: 0,
    playtimeSeconds: 0,
    ...extra,
  };
}

// The backend with one stored instance that UpdateInstance merges into,
// as the instance controller does.
function backend(stored: InstanceDTO, extra: Record<string, Record<string, unknown>> = {}) {
  let current = stored;
  return fakeBackend({
    InstanceController: {
      ListInstances: () => [current],
      UpdateInstance: (request: unknown) => {
        const r = request as Record<string, unknown>;
        current = {
          ...current,
          name: r.name as string,
          description: r.description as string,
          gameVersionId: r.gameVersionId as string,
          launchArguments: (r.launchArguments as string[]) ?? [],
          environmentVariables: (r.environmentVariables as Record<string, string>) ?? current.environmentVariables,
          coverUrl:
            r.coverSourcePath === undefined ? current.coverUrl : r.coverSourcePath ? "/instance-covers/i1?v=2" : undefined,
        };
        if (!current.coverUrl) delete current.coverUrl;
        return current;
      },
      SelectInstanceCover: "/home/me/cover.png",
      DeleteInstance: null,
      ...extra.InstanceController,
    },
    GameVersionController: { ListInstalledVersions: [] },
    AccountController: { ListAccounts: [] },
    SettingsController: { GetSettings: settings, ...extra.SettingsController },
  });
}

async function openDetails(tab: "overview" | "mods" | "settings" | "backups") {
  const screen = await renderScreen(<LibraryScreen />);
  await settle();
  await click(screen.element.querySelector('[aria-label="Open details"]'));
  const dialog = document.querySelector<HTMLElement>('[data-testid="details-dialog"]')!;
  await click(byText(dialog, '[role="tab"]', tab[0].toUpperCase() + tab.slice(1)));
  return { screen, dialog };
}

const field = (dialog: HTMLElement, label: string) =>
  [...dialog.querySelectorAll("label")].find((l) => l.querySelector(".field__label")?.textContent === label)
    ?.querySelector("input, textarea, select");

beforeEach(() => {
  useToastStore.getState().dismiss();
  useLibraryStore.setState({ dialog: undefined, updatesAvailable: {} });
  useRecoveryStore.setState({ suggestion: undefined, restoring: false, dismissedSignatures: {} });
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("settings tab", () => {
  test("an invalid environment line refuses the save and names its line", async () => {
    const fake = backend(instance());
    const { screen, dialog } = await openDetails("settings");
    await typeInto(field(dialog, "Environment variables"), "A=1\n\n=x");
    await click(byText(dialog, "button", "Save changes"));
    expect(dialog.textContent).toContain("Invalid environment variable on line 3. Use KEY=VALUE.");
    expect(fake.of("UpdateInstance")).toHaveLength(0);
    screen.unmount();
  });

  test("blanks around and between arguments split into the arguments", async () => {
    const fake = backend(instance());
    const { screen, dialog } = await openDetails("settings");
    await typeInto(field(dialog, "Launch arguments"), "  -a   -b ");
    await click(byText(dialog, "button", "Save changes"));
    expect((fake.of("UpdateInstance")[0].args[0] as { launchArguments: string[] }).launchArguments).toEqual(["-a", "-b"]);
    expect(useToastStore.getState().message).toBe("Instance settings saved");
    expect(dialog.querySelector('[data-testid="form-state"]')?.textContent).toBe("All changes saved");
    screen.unmount();
  });

  test("a rename keeps an imported argument that holds a blank, and a variable that holds a line feed", async () => {
    const fake = backend(
      instance({ launchArguments: ["-c", "my server"], environmentVariables: { MOTD: "one\ntwo" } }),
    );
    const { screen, dialog } = await openDetails("settings");
    await typeInto(field(dialog, "Name"), "Renamed");
    expect(dialog.querySelector('[data-testid="form-state"]')?.textContent).toBe("Unsaved changes");
    await click(byText(dialog, "button", "Save changes"));
    const request = fake.of("UpdateInstance")[0].args[0] as Record<string, unknown>;
    expect(request).toMatchObject({
      id: "i1",
      name: "Renamed",
      launchArguments: ["-c", "my server"],
      environmentVariables: { MOTD: "one\ntwo" },
    });
    expect("coverSourcePath" in request).toBe(false);
    expect("defaultAccountId" in request).toBe(false);
    screen.unmount();
  });

  test("a chosen cover shows its new address after the save; remove clears it", async () => {
    const fake = backend(instance());
    const { screen, dialog } = await openDetails("settings");
    await click(byText(dialog, "button", "Browse"));
    expect(dialog.querySelector('[data-testid="chosen-cover"]')?.textContent).toBe("/home/me/cover.png");
    await click(byText(dialog, "button", "Save changes"));
    expect((fake.of("UpdateInstance")[0].args[0] as Record<string, unknown>).coverSourcePath).toBe("/home/me/cover.png");
    expect(dialog.querySelector<HTMLImageElement>(".details__cover img")?.getAttribute("src")).toBe("/instance-covers/i1?v=2");
    expect(dialog.querySelector('[data-testid="chosen-cover"]')).toBeNull();
    await click(byText(dialog, "button", "Remove"));
    await click(byText(dialog, "button", "Save changes"));
    expect((fake.of("UpdateInstance")[1].args[0] as Record<string, unknown>).coverSourcePath).toBe("");
    expect(dialog.querySelector(".details__cover img")).toBeNull();
    screen.unmount();
  });

  test("delete asks with the name unless confirmation is off, then closes the dialog", async () => {
    const fake = backend(instance({ name: "<b>World</b>" }));
    const { screen, dialog } = await openDetails("settings");
    await click(byText(dialog, "button", "Delete instance"));
    const confirm = [...document.querySelectorAll('[role="dialog"]')].find((d) => d !== dialog)!;
    expect(confirm.querySelector(".dialog__message")?.textContent).toBe("Delete “<b>World</b>” and all of its files?");
    await click(byText(confirm, "button", "Delete"));
    expect(fake.of("DeleteInstance")[0].args).toEqual(["i1", true]);
    expect(useToastStore.getState().message).toBe("Instance deleted");
    expect(useLibraryStore.getState().dialog).toBeUndefined();
    screen.unmount();
    document.body.innerHTML = "";

    const quiet = backend(instance(), { SettingsController: { GetSettings: { ...settings, confirmDeletion: false } } });
    const again = await openDetails("settings");
    await click(byText(again.dialog, "button", "Delete instance"));
    expect(quiet.of("DeleteInstance")).toHaveLength(1);
    expect(document.querySelectorAll('[role="dialog"]')).toHaveLength(0);
    again.screen.unmount();
  });
});

describe("without the mod and snapshot controllers", () => {
  // Inside the application: the backend is there and binds neither.
  beforeEach(() => {
    (globalThis as Record<string, unknown>).kestrune = { on: () => () => {}, platform: "linux" };
  });
  afterEach(() => {
    delete (globalThis as Record<string, unknown>).kestrune;
  });

  test("the mods and backups tabs say that part is not available, and the dialog goes on working", async () => {
    backend(instance());
    const { screen, dialog } = await openDetails("mods");
    await settle();
    const unavailable = "This part of the launcher is not available.";
    const mods = dialog.querySelector('[data-testid="mods-tab"]')!;
    expect(mods.textContent).toContain("Could not load mods");
    expect(mods.textContent).toContain(unavailable);
    expect(byText(mods, "button", "Retry")).toBeTruthy();
    await click(byText(dialog, '[role="tab"]', "Backups"));
    await settle();
    const backups = dialog.querySelector('[data-testid="backups-tab"]')!;
    expect(backups.textContent).toContain(unavailable);
    await click(byText(backups, "button", "Create snapshot"));
    expect(useToastStore.getState()).toMatchObject({ type: "error", message: unavailable });
    expect(dialog.textContent).not.toMatch(/desktop application/);
    await click(byText(dialog, '[role="tab"]', "Overview"));
    expect(dialog.querySelector('[data-testid="last-known-good"]')).toBeNull();
    expect(dialog.textContent).toContain("Export instance");
    screen.unmount();
  });
});

describe("recovery dialog", () => {
  const suggestion = (stateSignature: string, snapshot = true) => ({
    instanceId: "i1",
    recordedAt: "2026-01-02T10:00:00Z",
    snapshotId: snapshot ? "snap-1" : undefined,
    snapshotExists: snapshot,
    changes: {
      gameVersionFrom: "1.20.0",
      gameVersionTo: "1.21.0",
      updated: [{ name: "<i>Carry</i>", from: "1.0", to: "1.1" }],
      added: [{ name: "New", to: "2.0" }],
      removed: [],
    },
    stateSignature,
  });

  test("shows the changes; a kept state stays quiet, another shows; a failed restore keeps the dialog", async () => {
    fakeBackend({});
    const screen = await renderScreen(<RecoveryDialog />);
    await settle();
    await act(() => useRecoveryStore.getState().show(suggestion("s1")));
    let dialog = document.querySelector<HTMLElement>('[data-testid="recovery-dialog"]')!;
    expect(dialog.textContent).toContain("The game did not start properly");
    expect([...dialog.querySelectorAll(".change-list__row")].map((r) => r.textContent)).toEqual([
      "Vintage Story1.20.01.21.0",
      "Updated<i>Carry</i>1.01.1",
      "AddedNew2.0",
    ]);
    await click(byText(dialog, "button", "Restore last known good"));
    expect(useToastStore.getState().type).toBe("error");
    expect(vi.mocked(frontendLogger.info)).toHaveBeenCalledWith("last known good restore requested", {
      instanceId: "i1",
      snapshotId: "snap-1",
    });
    dialog = document.querySelector<HTMLElement>('[data-testid="recovery-dialog"]')!;
    expect(dialog).toBeTruthy();
    await click(byText(dialog, "button", "Keep current state"));
    expect(document.querySelector('[data-testid="recovery-dialog"]')).toBeNull();
    await act(() => useRecoveryStore.getState().show(suggestion("s1")));
    expect(document.querySelector('[data-testid="recovery-dialog"]')).toBeNull();
    await act(() => useRecoveryStore.getState().show(suggestion("s2", false)));
    dialog = document.querySelector<HTMLElement>('[data-testid="recovery-dialog"]')!;
    expect(dialog.textContent).toContain("No snapshot to restore");
    expect(byText(dialog, "button", "Restore last known good")).toBeUndefined();
    screen.unmount();
  });

  test("a restore that works toasts and closes", async () => {
    const fake = fakeBackend({ SnapshotController: { RestoreInstanceSnapshot: null } });
    const screen = await renderScreen(<RecoveryDialog />);
    await act(() => useRecoveryStore.getState().show(suggestion("s3")));
    await click(byText(document.body, "button", "Restore last known good"));
    expect(fake.of("RestoreInstanceSnapshot")[0].args).toEqual(["i1", "snap-1"]);
    expect(useToastStore.getState().message).toBe("Snapshot restored");
    expect(document.querySelector('[data-testid="recovery-dialog"]')).toBeNull();
    screen.unmount();
  });
});

async function act(work: () => void) {
  const { act: reactAct } = await import("react");
  await reactAct(async () => work());
  await settle();
}
