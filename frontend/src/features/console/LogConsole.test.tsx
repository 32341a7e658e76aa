// @vitest-environment jsdom
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { useToastStore } from "../../stores/toast";
import { byText, click, fakeBackend, renderScreen, settle } from "../testkit";

// The terminal under jsdom cannot draw; a stand-in records what it is given.
const terminals = vi.hoisted(() => [] as { written: string[]; disposed: boolean; cleared: number }[]);
vi.mock("@xterm/xterm", () => ({
  Terminal: class {
    state = { written: [] as string[], disposed: false, cleared: 0 };
    parser = { registerOscHandler: () => ({ dispose() {} }) };
    constructor() {
      terminals.push(this.state);
    }
    loadAddon() {}
    attachCustomKeyEventHandler() {}
    open() {}
    writeln(line: string) {
      this.state.written.push(line);
    }
    clear() {
      this.state.cleared++;
      this.state.written.length = 0;
    }
    reset() {}
    dispose() {
      this.state.disposed = true;
    }
  },
}));
vi.mock("@xterm/addon-fit", () => ({ FitAddon: class { fit() {} } }));
globalThis.ResizeObserver ??= class {
  observe() {}
  disconnect() {}
  unobserve() {}
} as unknown as typeof ResizeObserver;

import LogConsole from "./LogConsole";

type Listener = (payload: unknown) => void;
const listeners = new Map<string, Set<Listener>>();
const emit = (event: string, payload: unknown) =>
  act(() => listeners.get(event)?.forEach((l) => l(payload)));
let clipboard: string[];
let clipboardFails: boolean;

beforeEach(() => {
  terminals.length = 0;
  listeners.clear();
  clipboard = [];
  clipboardFails = false;
  (globalThis as { kestrune?: unknown }).kestrune = {
    platform: "linux",
    on: (event: string, l: Listener) => {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(l);
      return () => set.delete(l);
    },
  };
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: {
      writeText: async (text: string) => {
        if (clipboardFails) throw new Error("denied");
        clipboard.push(text);
      },
    },
  });
  useToastStore.getState().dismiss();
});
afterEach(() => {
  delete (globalThis as { kestrune?: unknown }).kestrune;
  document.body.innerHTML = "";
});

const button = (root: ParentNode, text: string) => byText(root, "button", text);

describe("LogConsole", () => {
  it("shows the kept lines, then appended ones, copies and clears them, and lets go on leaving", async () => {
    const backend = fakeBackend({ LogController: { ListLogs: ["one", "two"] } });
    const screen = await renderScreen(<LogConsole />, { path: "/operations" });
    await settle();
    expect(backend.of("ListLogs")[0]?.args).toEqual([0]);
    await emit("logs:append", "three");
    await emit("logs:append", { not: "text" });
    expect(terminals[0]?.written).toEqual(["one", "two", "three", ""]);

    await click(button(screen.element, "Copy logs"));
    expect(clipboard).toEqual(["one\ntwo\nthree\n"]);
    expect(button(screen.element, "Logs copied")).toBeDefined();

    await click(button(screen.element, "Clear"));
    expect(terminals[0]?.written).toEqual([]);
    await click(button(screen.element, "Logs copied"));
    expect(clipboard.at(-1)).toBe("");

    await screen.unmount();
    expect(terminals[0]?.disposed).toBe(true);
    expect(listeners.get("logs:append")?.size).toBe(0);
  });

  it("toasts a failed copy", async () => {
    fakeBackend({ LogController: { ListLogs: [] } });
    const screen = await renderScreen(<LogConsole />);
    clipboardFails = true;
    await click(button(screen.element, "Copy logs"));
    expect(useToastStore.getState()).toMatchObject({ message: "The logs could not be copied", type: "error" });
    await screen.unmount();
  });

  it.each([
    ["a chosen path toasts it", "/home/u/logs.zip", { message: "Logs saved to /home/u/logs.zip", type: "ok" }],
    ["a cancelled export shows nothing", "", { message: undefined }],
    ["a failure toasts its text", new Error("IO_ERROR: disk full"), { message: "disk full", type: "error" }],
  ])("export: %s", async (_name, answer, toast) => {
    fakeBackend({
      LogController: {
        ListLogs: [],
        ExportLogs: () => {
          if (answer instanceof Error) throw answer;
          return answer;
        },
      },
    });
    const screen = await renderScreen(<LogConsole />);
    await click(button(screen.element, "Export logs"));
    expect(useToastStore.getState()).toMatchObject(toast);
    await screen.unmount();
  });

  it("opens the logs folder and toasts a failure", async () => {
    const backend = fakeBackend({
      LogController: {
        ListLogs: [],
        OpenLogsDirectory: () => {
          throw new Error("no file manager");
        },
      },
    });
    const screen = await renderScreen(<LogConsole />);
    await click(button(screen.element, "Open logs folder"));
    expect(backend.of("OpenLogsDirectory")).toHaveLength(1);
    expect(useToastStore.getState()).toMatchObject({ message: "no file manager", type: "error" });
    await screen.unmount();
  });
});
