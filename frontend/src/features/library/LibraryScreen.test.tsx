// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

vi.mock("../../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
}));

const { byText, click, fakeBackend, renderScreen, settingsRecord, settle, typeInto } = await import("../testkit");
const { LibraryScreen } = await import("./LibraryScreen");
const { useToastStore } = await import("../../stores/toast");
const { useLibraryStore } = await import("./store");
const { useBusyStore } = await import("./actions");
import type { GameVersionDTO, InstanceDTO, SettingsDTO } from "../../api/types";
import { act } from "react";

const settings = settingsRecord({ librarySort: "name" });

function instance(id: string, extra: Partial<InstanceDTO> = {}): InstanceDTO {
  return {
    id,
    name: id,
    description: "",
    gameVersionId: "1.20.0",
    gameClient: "vanilla",
    directory: `/data/instances/${id}`,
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

function version(id: string, name: string, channel = "stable"): GameVersionDTO {
  return { id, name, channel, platform: "linux", architecture: "x64", installationDir: "", executablePath: "", status: "installed", sizeBytes: 0, installedAt: "" };
}

function backend(overrides: Record<string, Record<string, unknown>> = {}) {
  const base: Record<string, Record<string, unknown>> = {
    InstanceController: { ListInstances: [] },
    GameVersionController: { ListInstalledVersions: [] },
    AccountController: { ListAccounts: [] },
    SettingsController: { GetSettings: settings },
  };
  for (const [controller, methods] of Object.entries(overrides)) base[controller] = { ...base[controller], ...methods };
  return fakeBackend(base);
}

const names = (root: ParentNode) => [...root.querySelectorAll('[data-testid="instance-name"]')].map((e) => e.textContent);

beforeEach(() => {
  useToastStore.getState().dismiss();
  useLibraryStore.setState({ dialog: undefined, updatesAvailable: {} });
  useBusyStore.setState({ busy: {}, pinning: {} });
});

afterEach(() => {
  document.body.innerHTML = "";
});

describe("library", () => {
  test("an empty library invites to light the first world", async () => {
    backend();
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    expect(screen.element.textContent).toContain("Light your first world");
    expect(byText(screen.element, "button", "Add instance")).toBeTruthy();
    screen.unmount();
  });

  test("a search matching none of two pinned instances finds nothing", async () => {
    backend({
      InstanceController: {
        ListInstances: [instance("a", { name: "Alpha", isPinned: true }), instance("b", { name: "Beta", isPinned: true })],
      },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    expect(names(screen.element)).toEqual(["Alpha", "Beta"]);
    await typeInto(screen.element.querySelector('input[type="search"]'), "zzz");
    expect(screen.element.textContent).toContain("Nothing found");
    expect(screen.element.textContent).toContain("0 instances");
    screen.unmount();
  });

  test("a pin moves the card first at once; a failing pin puts it back with a toast", async () => {
    let fail = false;
    const fake = backend({
      InstanceController: {
        ListInstances: [instance("a", { name: "Alpha" }), instance("b", { name: "Beta" })],
        SetInstancePinned: () => {
          if (fail) throw new Error("INSTANCE_NOT_FOUND: The instance is gone");
          return instance("b", { name: "Beta", isPinned: true });
        },
      },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    const pinOf = (name: string) =>
      [...screen.element.querySelectorAll("article")].find((a) => a.getAttribute("aria-label") === name)?.querySelector(".instance-card__pin");
    await click(pinOf("Beta"));
    expect(names(screen.element)).toEqual(["Beta", "Alpha"]);
    expect(fake.of("SetInstancePinned")[0].args).toEqual(["b", true]);
    fail = true;
    await click(pinOf("Alpha"));
    expect(names(screen.element)).toEqual(["Beta", "Alpha"]);
    expect(useToastStore.getState()).toMatchObject({ message: "The instance is gone", type: "error" });
    screen.unmount();
  });

  test("three quick sort changes go out one at a time and leave the third", async () => {
    const answers: ((value: SettingsDTO) => void)[] = [];
    const fake = backend({
      InstanceController: { ListInstances: [instance("a")] },
      SettingsController: {
        GetSettings: settings,
        SetLibrarySort: (key: unknown) =>
          new Promise<SettingsDTO>((resolve) => answers.push(() => resolve({ ...settings, librarySort: String(key) }))),
      },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    const select = screen.element.querySelector("select")!;
    await typeInto(select, "playtime");
    await typeInto(select, "createdAt");
    await typeInto(select, "gameVersion");
    expect(select.value).toBe("gameVersion");
    expect(fake.of("SetLibrarySort")).toHaveLength(1);
    while (answers.length) {
      answers.shift()!(settings);
      await settle();
    }
    expect(fake.of("SetLibrarySort").map((c) => c.args[0])).toEqual(["playtime", "createdAt", "gameVersion"]);
    expect(screen.client.getQueryData<SettingsDTO>(["settings"])?.librarySort).toBe("gameVersion");
    expect(select.value).toBe("gameVersion");
    screen.unmount();
  });

  test("play toasts the start; warnings ask first, one per line; an invalid launch toasts its issues", async () => {
    let validation = { valid: true, issues: [] as string[], warnings: [] as string[] };
    const fake = backend({
      InstanceController: { ListInstances: [instance("a", { name: "Alpha", defaultAccountId: "acc" })] },
      LaunchController: {
        ValidateLaunch: () => validation,
        LaunchInstance: { id: "s1", instanceId: "a" },
      },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    await click(byText(screen.element, "button", "Play"));
    expect(useToastStore.getState().message).toBe("Started “Alpha”");
    expect(fake.of("LaunchInstance")[0].args).toEqual([{ instanceId: "a", accountId: "acc" }]);

    validation = { valid: true, issues: [], warnings: ["No account is signed in", "Optimum is old"] };
    await click(byText(screen.element, "button", "Play"));
    const dialog = document.querySelector('[role="alertdialog"], [role="dialog"]')!;
    expect(dialog.textContent).toContain("Launch anyway?");
    expect(dialog.querySelector(".dialog__message")?.textContent).toBe("No account is signed in\nOptimum is old");
    expect(fake.of("LaunchInstance")).toHaveLength(1);
    await click(byText(dialog, "button", "Play"));
    expect(fake.of("LaunchInstance")).toHaveLength(2);

    validation = { valid: false, issues: ["The game version is not installed", "No executable"], warnings: [] };
    await click(byText(screen.element, "button", "Play"));
    expect(useToastStore.getState()).toMatchObject({
      message: "The game version is not installed. No executable",
      type: "error",
    });
    expect(fake.of("LaunchInstance")).toHaveLength(2);
    screen.unmount();
  });

  test("a running instance stops with the graceful-stop toast", async () => {
    const fake = backend({
      InstanceController: { ListInstances: [instance("a", { status: "running" })] },
      LaunchController: { StopInstance: null },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    await click(byText(screen.element, "button", "Stop"));
    expect(fake.of("StopInstance")[0].args).toEqual(["a"]);
    expect(useToastStore.getState().message).toBe("A graceful stop signal was sent");
    screen.unmount();
  });

  test.each([
    { action: "Play", status: "ready", method: "LaunchInstance" },
    { action: "Stop", status: "running", method: "StopInstance" },
  ])("while $method runs, the card's pin is held with its other buttons", async ({ action, status, method }) => {
    let finish = () => {};
    backend({
      InstanceController: { ListInstances: [instance("a", { status })] },
      LaunchController: {
        ValidateLaunch: { valid: true, issues: [], warnings: [] },
        [method]: () => new Promise<null>((resolve) => (finish = () => resolve(null))),
      },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    const card = screen.element.querySelector("article")!;
    const held = () =>
      [
        card.querySelector(".instance-card__pin"),
        byText(card, "button", action),
        card.querySelector('button[aria-label="Instance actions"]'),
      ].map((button) => (button as HTMLButtonElement).disabled);
    await click(byText(card, "button", action));
    expect(held()).toEqual([true, true, true]);
    await act(async () => finish());
    await settle();
    expect(held()).toEqual([false, false, false]);
    screen.unmount();
  });

  // As a click or a key would: the control takes the focus first.
  const press = async (target: Element | null | undefined) => {
    await act(async () => (target as HTMLElement).focus());
    await click(target);
  };
  const createDialog = () => document.querySelector('[data-testid="create-instance-dialog"]')!;
  const chooseCreate = () => press(byText(document.body, "button", /Create a new instance/));

  test.each([
    ["the add dialog closes", () => press(document.querySelector('[data-testid="add-instance-dialog"] .dialog__close'))],
    [
      "the create dialog it led to is cancelled",
      async () => {
        await chooseCreate();
        await press(byText(createDialog(), "button", "Cancel"));
      },
    ],
    [
      "the create dialog it led to creates",
      async () => {
        await chooseCreate();
        await typeInto(createDialog().querySelector("input"), "Fresh");
        await press(byText(createDialog(), "button", "Create"));
      },
    ],
  ])("focus goes back to the add button when %s", async (_case, finish) => {
    backend({
      GameVersionController: { ListInstalledVersions: [version("v1", "1.21.0")] },
      InstanceController: {
        ListInstances: [instance("a", { name: "Alpha" })],
        CreateInstance: (request: unknown) => instance("new", request as Partial<InstanceDTO>),
      },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    const add = byText(screen.element, "button", "Add instance")!;
    await press(add);
    expect(document.activeElement).not.toBe(add);
    await finish();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(add);
    screen.unmount();
  });

  test("with no version, creating goes to the versions page; with two, the newest stable is preselected", async () => {
    backend();
    let screen = await renderScreen(<LibraryScreen />);
    await settle();
    await click(byText(screen.element, "button", "Add instance"));
    await click(byText(document.body, "button", /Create a new instance/));
    expect(useLibraryStore.getState().dialog).toBeUndefined();
    screen.unmount();
    document.body.innerHTML = "";

    const fake = backend({
      GameVersionController: { ListInstalledVersions: [version("v1", "1.19.8"), version("v2", "1.20.1"), version("v3", "1.21.0-rc.1", "unstable")] },
      InstanceController: {
        ListInstances: [],
        CreateInstance: (request: unknown) => instance("new", request as Partial<InstanceDTO>),
      },
    });
    screen = await renderScreen(<LibraryScreen />);
    await settle();
    await click(byText(screen.element, "button", "Add instance"));
    await click(byText(document.body, "button", /Create a new instance/));
    const dialog = document.querySelector('[data-testid="create-instance-dialog"]')!;
    expect(dialog.querySelector("select")!.value).toBe("v2");
    await typeInto(dialog.querySelector("input"), "  Fresh  ");
    await click(byText(dialog, "button", "Create"));
    expect(fake.of("CreateInstance")[0].args).toEqual([
      {
        name: "Fresh",
        description: "",
        gameVersionId: "v2",
        gameClient: "vanilla",
        directory: "",
        launchArguments: [],
        environmentVariables: {},
      },
    ]);
    expect(useToastStore.getState().message).toBe("Instance created");
    expect(useLibraryStore.getState().dialog).toBeUndefined();
    screen.unmount();
  });

  test("names and descriptions from outside show as text", async () => {
    const hostile = "<img src=x onerror=alert(1)>";
    backend({
      InstanceController: { ListInstances: [instance("a", { name: hostile, description: "<script>alert(1)</script>" })] },
    });
    const screen = await renderScreen(<LibraryScreen />);
    await settle();
    expect(names(screen.element)).toEqual([hostile]);
    await click(screen.element.querySelector('[aria-label="Open details"]'));
    const details = document.querySelector('[data-testid="details-dialog"]')!;
    expect(details.querySelector('[data-testid="details-name"]')?.textContent).toBe(hostile);
    expect(details.querySelector('[data-testid="details-description"]')?.textContent).toBe("<script>alert(1)</script>");
    expect(document.querySelectorAll('img[src="x"], script')).toHaveLength(0);
    screen.unmount();
  });
  test("the cards show the update counts of their checks, which reach the store together", async () => {
    const library = ["u1", "u2", "u3", "u4", "u5", "u6"].map((id) => instance(id));
    const counts: Record<string, number> = { u1: 0, u2: 1, u3: 0, u4: 3, u5: 0, u6: 2 };
    const fake = backend({
      InstanceController: { ListInstances: library },
      ModManagerController: {
        CheckInstanceModUpdates: (id: unknown) => ({
          gameVersion: "1.20.0",
          mods: [],
          summary: { totalMods: 3, upToDate: 0, updatesAvailable: counts[String(id)], notUpdatableLocal: 0, notUpdatableAbsent: 0, notUpdatableCatalogError: 0, incompatible: 0 },
        }),
      },
    });
    const changes: Record<string, number>[] = [];
    const landed = new Promise<void>((resolve) => {
      const off = useLibraryStore.subscribe((state, before) => {
        if (state.updatesAvailable === before.updatesAvailable) return;
        changes.push(state.updatesAvailable);
        if (Object.keys(state.updatesAvailable).length === library.length) {
          off();
          resolve();
        }
      });
    });
    const screen = await renderScreen(<LibraryScreen />);
    await act(() => landed);
    expect(fake.of("CheckInstanceModUpdates").map((c) => c.args[0])).toEqual(library.map((i) => i.id));
    expect(changes).toEqual([counts]);
    const badges = Object.fromEntries(
      [...screen.element.querySelectorAll("article")].map((card) => [
        card.getAttribute("aria-label"),
        card.querySelector('[data-testid="mod-updates"]')?.textContent ?? "",
      ]),
    );
    expect(badges).toEqual({
      u1: "",
      u2: " · 1 mod update available",
      u3: "",
      u4: " · 3 mod updates available",
      u5: "",
      u6: " · 2 mod updates available",
    });
    screen.unmount();
  });

  test("a large library renders the rows near the screen and moves them with the scroll", async () => {
    // A layout of four 200-pixel columns and 100-pixel rows in a window
    // 800 pixels high, scrolled by `scrolled`.
    let scrolled = 0;
    const realStyle = window.getComputedStyle.bind(window);
    const style = vi.spyOn(window, "getComputedStyle").mockImplementation((element, pseudo) =>
      element.classList.contains("library__grid")
        ? ({ gridTemplateColumns: "200px 200px 200px 200px", rowGap: "0px" } as CSSStyleDeclaration)
        : realStyle(element, pseudo),
    );
    const rect = vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
      if (this.classList.contains("library__grid")) return { top: -scrolled, height: 25000 } as DOMRect;
      return { top: 0, height: this.tagName === "ARTICLE" ? 100 : 0 } as DOMRect;
    });
    vi.stubGlobal("innerHeight", 800);
    try {
      const library = Array.from({ length: 1000 }, (_, i) => instance(`i${String(i).padStart(4, "0")}`));
      backend({ InstanceController: { ListInstances: library } });
      const screen = await renderScreen(<LibraryScreen />);
      await settle();
      const grid = screen.element.querySelector<HTMLElement>(".library__grid")!;
      const shown = () => names(screen.element);
      // Eight rows on screen and eight below: 64 cards, then padding for
      // the 234 rows left out.
      expect(shown()).toEqual(library.slice(0, 64).map((i) => i.name));
      expect(grid.style.paddingTop).toBe("0px");
      expect(grid.style.paddingBottom).toBe("23400px");

      scrolled = 10000;
      await act(async () => window.dispatchEvent(new Event("scroll")));
      // Rows 92 to 115: a screen above the 100th row and one below.
      expect(shown()).toEqual(library.slice(92 * 4, 116 * 4).map((i) => i.name));
      expect(grid.style.paddingTop).toBe("9200px");
      expect(grid.style.paddingBottom).toBe(`${(250 - 116) * 100}px`);

      // Tab on the last rendered row renders the next one before the
      // browser looks for the next control, Shift+Tab on the first row the
      // one above.
      const cards = () => [...grid.querySelectorAll("article")];
      const press = (target: Element, shiftKey: boolean) =>
        act(async () => target.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true })));
      const focused = cards().at(-1)!.querySelector("button")!;
      act(() => focused.focus());
      await press(focused, false);
      expect(shown()).toEqual(library.slice(92 * 4, 117 * 4).map((i) => i.name));
      const top = cards()[0].querySelector("button")!;
      act(() => top.focus());
      await press(top, true);
      expect(shown()[0]).toBe(library[91 * 4].name);

      // The focused card (row 92) stays in the document while the rows move
      // on, up to a window's span away; further away, focus moves to the
      // grid and the row goes.
      scrolled = 12000;
      await act(async () => window.dispatchEvent(new Event("scroll")));
      expect(shown()).toEqual(library.slice(92 * 4, 136 * 4).map((i) => i.name));
      expect(document.activeElement).toBe(top);
      expect(grid.style.paddingTop).toBe("9200px");
      scrolled = 20000;
      await act(async () => window.dispatchEvent(new Event("scroll")));
      expect(shown()).toEqual(library.slice(192 * 4, 216 * 4).map((i) => i.name));
      expect(document.activeElement).toBe(grid);

      await typeInto(screen.element.querySelector("input")!, "i0999");
      expect(shown()).toEqual(["i0999"]);
      screen.unmount();
    } finally {
      style.mockRestore();
      rect.mockRestore();
      vi.unstubAllGlobals();
    }
  });
});
