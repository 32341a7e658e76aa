// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settle, typeInto } = await import("../testkit");
const { VersionsScreen } = await import("./VersionsScreen");
const { useToastStore } = await import("../../stores/toast");
const { useConfirmStore } = await import("../../ui/confirm");
import type { AvailableGameVersionDTO, GameVersionDTO } from "../../runtime/protocol";
import { act } from "react";

function installed(id: string): GameVersionDTO {
  return { id, name: id, channel: "stable", platform: "linux", architecture: "x64", installationDir: "", executablePath: "", status: "installed", sizeBytes: 1024, installedAt: "" };
}

function available(count: number, channel = "stable"): AvailableGameVersionDTO[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `1.${i}.0${channel === "stable" ? "" : "-rc.1"}`,
    name: `1.${i}.0${channel === "stable" ? "" : "-rc.1"}`,
    channel,
    platform: "linux",
    architecture: "x64",
    downloadSize: 1,
    latest: i === 0,
    installed: false,
  }));
}

const operation = { id: "op", type: "game_install", title: "", status: "queued", progress: 0, currentBytes: 0, totalBytes: 0, bytesPerSecond: 0, createdAt: "" };

const rows = (root: ParentNode) => root.querySelectorAll('[data-testid="available-versions"] li');

beforeEach(() => {
  useToastStore.getState().dismiss();
  useConfirmStore.setState({ request: undefined, busy: false });
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("versions", () => {
  test("20 stable rows, 20 more per request, and download starts the install", async () => {
    const backend = fakeBackend({
      GameVersionController: {
        ListInstalledVersions: [],
        ListAvailableVersions: [...available(45), ...available(3, "unstable")],
        InstallVersion: operation,
      },
      OperationController: { ListOperations: [] },
    });
    const { element } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    expect(rows(element)).toHaveLength(20);
    await click(byText(element, "button", "Show more versions"));
    expect(rows(element)).toHaveLength(40);
    await click(byText(element, "button", "Show more versions"));
    expect(rows(element)).toHaveLength(45);
    expect(byText(element, "button", "Show more versions")).toBeUndefined();

    await click(element.querySelector('button[aria-label="Download 1.3.0"]'));
    expect(backend.of("InstallVersion").map((c) => c.args)).toEqual([["1.3.0"]]);
    expect(useToastStore.getState().message).toBe("Downloading 1.3.0…");
  });

  test("the catalog is read once; installs and removals come from the installed list", async () => {
    let installedNow = [installed("1.1.0")];
    const backend = fakeBackend({
      GameVersionController: {
        ListInstalledVersions: () => installedNow,
        ListAvailableVersions: available(3),
        InstallVersion: () => {
          installedNow = [...installedNow, installed("1.2.0")];
          return operation;
        },
        RemoveVersion: () => {
          installedNow = installedNow.filter((v) => v.id !== "1.1.0");
          return null;
        },
      },
      OperationController: { ListOperations: [] },
    });
    const { element } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    await click(element.querySelector('button[aria-label="Download 1.2.0"]'));
    await settle();
    await click(element.querySelector('button[aria-label="Remove 1.1.0"]'));
    await click(byText(document.body, ".dialog button", "Remove"));
    await settle();
    expect(backend.of("ListAvailableVersions")).toHaveLength(1);
    expect(element.querySelector('button[aria-label="Installed: 1.2.0"]')).not.toBeNull();
    expect(element.querySelector('button[aria-label="Download 1.1.0"]')).not.toBeNull();
  });

  test("a started download shows as running at once, and its end reads the installed versions again", async () => {
    const started = { ...operation, type: "game_version_download", resourceId: "1.3.0", progress: 0.25 };
    let operations: (typeof started)[] = [];
    let versions: GameVersionDTO[] = [];
    const backend = fakeBackend({
      GameVersionController: {
        ListInstalledVersions: () => versions,
        ListAvailableVersions: available(5),
        InstallVersion: () => {
          operations = [started];
          return started;
        },
      },
      OperationController: { ListOperations: () => operations },
    });
    const { element, client } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    await click(element.querySelector('button[aria-label="Download 1.3.0"]'));
    const running = element.querySelector<HTMLButtonElement>('button[aria-label="Downloading 1.3.0…"]');
    expect(running?.disabled).toBe(true);
    expect(running?.textContent).toBe("25%");
    await click(running);
    expect(backend.of("InstallVersion")).toHaveLength(1);

    // The install completes: its event marks the cached operation so.
    versions = [installed("1.3.0")];
    operations = [{ ...started, status: "completed", progress: 1 }];
    const reads = backend.of("ListInstalledVersions").length;
    await act(async () => client.setQueryData(["operations"], operations));
    await settle();
    expect(backend.of("ListInstalledVersions").length).toBeGreaterThan(reads);
    expect(element.querySelector<HTMLButtonElement>('button[aria-label="Installed: 1.3.0"]')?.disabled).toBe(true);
  });

  test("an installed catalog entry cannot be downloaded again", async () => {
    fakeBackend({
      GameVersionController: { ListInstalledVersions: [installed("1.1.0")], ListAvailableVersions: available(3) },
    });
    const { element } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    const button = element.querySelector<HTMLButtonElement>('button[aria-label="Installed: 1.1.0"]');
    expect(button?.disabled).toBe(true);
  });

  test("a catalog that fails to load says so", async () => {
    fakeBackend({
      GameVersionController: {
        ListInstalledVersions: [],
        ListAvailableVersions: () => {
          throw new Error("NETWORK: offline");
        },
      },
    });
    const { element } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    expect(element.textContent).toContain("Could not load the available versions");
  });

  test("an installed id in the local install shows the clash and disables install", async () => {
    const backend = fakeBackend({
      GameVersionController: {
        ListInstalledVersions: [installed("1.20.4")],
        ListAvailableVersions: [],
        InstallLocalVersion: operation,
      },
      SettingsController: { SelectGameArchive: "/tmp/vs.tar.gz" },
    });
    const { element } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    await click(byText(element, "button", "Install from file"));
    const dialog = document.querySelector('[data-testid="install-local-dialog"]')!;
    const [idField] = dialog.querySelectorAll("input");
    await typeInto(idField, "1.20.4");
    await click(byText(dialog, "button", "Choose archive"));
    expect(dialog.textContent).toContain("Vintage Story 1.20.4 is already installed.");
    const install = byText(dialog, "button", "Install") as HTMLButtonElement;
    expect(install.disabled).toBe(true);

    await typeInto(idField, " 1.20.5 ");
    expect(dialog.textContent).not.toContain("already installed");
    expect(install.disabled).toBe(false);
    await click(install);
    // As typed: the backend decides what it trims.
    expect(backend.of("InstallLocalVersion").map((c) => c.args)).toEqual([
      [{ id: " 1.20.5 ", name: "", sourcePath: "/tmp/vs.tar.gz", executableRelativePath: "", expectedSha256: "" }],
    ]);
    expect(document.querySelector('[data-testid="install-local-dialog"]')).toBeNull();
  });

  test("the checksum field tells its format, and says the file does not match only when the install found so", async () => {
    let answer: () => unknown = () => {
      throw new Error("CHECKSUM_MISMATCH: Failed to install the game version");
    };
    fakeBackend({
      GameVersionController: {
        ListInstalledVersions: [],
        ListAvailableVersions: [],
        InstallLocalVersion: () => answer(),
      },
    });
    const { element } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    await click(byText(element, "button", "Install from file"));
    const dialog = document.querySelector('[data-testid="install-local-dialog"]')!;
    const [idField, , sourceField, , shaField] = dialog.querySelectorAll("input");
    const checksum = () => shaField.closest(".field")!;
    expect(checksum().querySelector(".field__hint")?.textContent).toBe("64 hexadecimal characters");
    expect(dialog.textContent).not.toContain("The file does not match the checksum.");

    await typeInto(idField, "9.9.9");
    await typeInto(sourceField, "/tmp/vs.tar.gz");
    await typeInto(shaField, "ab".repeat(32));
    await click(byText(dialog, "button", "Install"));
    expect(checksum().querySelector(".field__error")?.textContent).toBe("The file does not match the checksum.");
    await typeInto(shaField, "cd".repeat(32));
    expect(checksum().querySelector(".field__error")).toBeNull();

    answer = () => {
      throw new Error("ARCHIVE_INVALID: Failed to install the game version");
    };
    await click(byText(dialog, "button", "Install"));
    expect(dialog.textContent).toContain("Failed to install the game version");
    expect(checksum().querySelector(".field__error")).toBeNull();
  });

  test("removal asks first, then removes the files", async () => {
    const backend = fakeBackend({
      GameVersionController: { ListInstalledVersions: [installed("1.20.4")], ListAvailableVersions: [], RemoveVersion: null },
    });
    const { element } = await renderScreen(<VersionsScreen />, { path: "/versions" });
    await settle();
    await click(element.querySelector('button[aria-label="Remove 1.20.4"]'));
    expect(document.body.textContent).toContain("Remove Vintage Story 1.20.4?");
    expect(backend.of("RemoveVersion")).toHaveLength(0);
    await click(byText(document.body, ".dialog button", "Remove"));
    expect(backend.of("RemoveVersion").map((c) => c.args)).toEqual([["1.20.4", true]]);
    expect(useToastStore.getState().message).toBe("Game version removed");
  });
});
