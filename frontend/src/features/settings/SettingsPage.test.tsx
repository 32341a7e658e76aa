// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { click, fakeBackend, renderScreen, settingsRecord, settle, typeInto } = await import("../testkit");
const { SettingsPage } = await import("./SettingsPage");
const { useToastStore } = await import("../../stores/toast");
import type { SettingsDTO } from "../../api/types";

const stored = settingsRecord({ globalEnvironmentVariables: { KEEP: "1" } });

const optimum = { path: "", executable: "", gameVersion: "", ready: false, message: "" };

function backend() {
  return fakeBackend({
    SettingsController: {
      GetSettings: () => stored,
      UpdateSettings: (s: unknown) => s,
      GetOptimumStatus: optimum,
      GetDataFolder: { currentPath: "/data", defaultPath: "/data", lastError: "" },
    },
    PresenceController: { SetEnabled: null },
  });
}

// Past the autosave's 400 ms.
const afterAutosave = () => new Promise((resolve) => setTimeout(resolve, 450));

beforeEach(() => useToastStore.getState().dismiss());
afterEach(() => {
  document.body.innerHTML = "";
});

describe("settings page", () => {
  test("an invalid environment line is marked and saves nothing", async () => {
    const calls = backend();
    const { element } = await renderScreen(<SettingsPage />, { path: "/settings" });
    await settle();
    await typeInto(element.querySelector("#settings-environment"), "KEEP=1\nnot a variable");
    expect(element.textContent).toContain("Invalid environment variable on line 2. Use KEY=VALUE.");
    await afterAutosave();
    await settle();
    expect(calls.of("UpdateSettings")).toHaveLength(0);

    await typeInto(element.querySelector("#settings-environment"), "KEEP=1\nNEW=2");
    expect(element.textContent).not.toContain("Invalid environment variable");
    await afterAutosave();
    await settle();
    expect(calls.of("UpdateSettings").map((c) => (c.args[0] as SettingsDTO).globalEnvironmentVariables)).toEqual([
      { KEEP: "1", NEW: "2" },
    ]);
  });

  test("a typed stepper value is clamped; text that is no number is ignored", async () => {
    const calls = backend();
    const { element } = await renderScreen(<SettingsPage />, { path: "/settings" });
    await settle();
    const field = element.querySelector<HTMLInputElement>('input[aria-label="Parallel downloads"]');
    await typeInto(field, "x");
    await typeInto(field, "25");
    expect(field?.value).toBe("10");
    await afterAutosave();
    await settle();
    expect(calls.of("UpdateSettings").map((c) => (c.args[0] as SettingsDTO).downloadsParallel)).toEqual([10]);
    expect(field?.value).toBe("10");
  });

  test("a changed presence flag is handed to the presence controller once saved", async () => {
    const calls = backend();
    const { element } = await renderScreen(<SettingsPage />, { path: "/settings" });
    await settle();
    await click(element.querySelector('[role="switch"][aria-label="Discord rich presence"]'));
    await afterAutosave();
    await settle();
    expect(calls.of("SetEnabled").map((c) => c.args)).toEqual([[true]]);
    expect(useToastStore.getState().message).toBe("Settings saved");
  });
});
