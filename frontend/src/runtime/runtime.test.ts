import { afterEach, describe, expect, it } from "vitest";

import {
  BackendUnavailableError,
  call,
  connectSocket,
  connectWindow,
  errorCode,
  errorText,
  MethodUnavailableError,
  on,
  type WindowShell,
} from "./index";

const g = globalThis as Record<string, unknown>;

afterEach(() => {
  delete g.AppController;
  delete g.kestrune;
});

// Calls with arguments the protocol does not declare, as a page with a
// stale build would make them.
const untypedCall = call as unknown as (c: string, m: string, ...args: unknown[]) => Promise<unknown>;

class FakeSocket {
  sent: unknown[] = [];
  onopen: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.onclose?.({});
  }
  receive(frame: unknown) {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
}

function connectFake() {
  const socket = new FakeSocket();
  const ready = connectSocket("ws://test/ws?token=t", () => socket);
  return { socket, ready };
}

const hello = {
  type: "hello",
  controllers: [{ name: "AppController", methods: ["AppInfo"] }],
};

describe("call", () => {
  it("calls the bound global object's method", async () => {
    g.AppController = { AppInfo: async (...args: unknown[]) => ({ args }) };
    await expect(untypedCall("AppController", "AppInfo", 1, "x")).resolves.toEqual({ args: [1, "x"] });
  });

  it("fails as unavailable when there is no backend", async () => {
    await expect(call("AppController", "AppInfo")).rejects.toBeInstanceOf(BackendUnavailableError);
  });

  it("fails as a missing part when the backend is there without the method", async () => {
    connectWindow({ platform: "linux", controllers: [], post: async () => "null", listen: () => {} });
    await expect(call("AppController", "AppInfo")).rejects.toBeInstanceOf(MethodUnavailableError);
  });
});

describe("error texts", () => {
  it.each([
    [new Error("VALIDATION_ERROR: Enter your password"), "Enter your password", "VALIDATION_ERROR"],
    ["INSTANCE_NOT_FOUND:  gone", "gone", "INSTANCE_NOT_FOUND"],
    [new Error("login: VALIDATION_ERROR: x"), "login: VALIDATION_ERROR: x", ""],
    [new Error("plain failure"), "plain failure", ""],
    [42, "An unknown error occurred", ""],
  ])("%s", (err, text, code) => {
    expect(errorText(err)).toBe(text);
    expect(errorCode(err)).toBe(code);
  });
});

describe("socket transport", () => {
  it("binds the greeted controllers and settles calls by id", async () => {
    const { socket, ready } = connectFake();
    socket.receive(hello);
    await ready;

    const ok = call("AppController", "AppInfo");
    const failing = untypedCall("AppController", "AppInfo", "extra");
    expect(socket.sent).toEqual([
      { id: 1, controller: "AppController", method: "AppInfo", args: [] },
      { id: 2, controller: "AppController", method: "AppInfo", args: ["extra"] },
    ]);
    socket.receive({ type: "reply", id: 2, ok: false, error: "CODE: bad" });
    socket.receive({ type: "reply", id: 1, ok: true, result: { name: "n" } });
    await expect(ok).resolves.toEqual({ name: "n" });
    await expect(failing).rejects.toThrow("CODE: bad");
  });

  it("waits for the greeting before a call", async () => {
    const { socket } = connectFake();
    const pending = call("AppController", "AppInfo");
    socket.receive(hello);
    await Promise.resolve();
    await Promise.resolve();
    expect(socket.sent).toHaveLength(1);
    socket.receive({ type: "reply", id: 1, ok: true, result: 7 });
    await expect(pending).resolves.toBe(7);
  });

  it("delivers events in order until unsubscribed", async () => {
    const { socket, ready } = connectFake();
    socket.receive(hello);
    await ready;
    const seen: unknown[] = [];
    const off = on("navigation:mouse", (p) => seen.push(p));
    socket.receive({ type: "event", name: "navigation:mouse", data: -1 });
    socket.receive({ type: "event", name: "other", data: 0 });
    socket.receive({ type: "event", name: "navigation:mouse", data: 1 });
    off();
    socket.receive({ type: "event", name: "navigation:mouse", data: 5 });
    expect(seen).toEqual([-1, 1]);
  });

  it("rejects pending calls when the connection closes", async () => {
    const { socket, ready } = connectFake();
    socket.receive(hello);
    await ready;
    const pending = call("AppController", "AppInfo");
    socket.close();
    await expect(pending).rejects.toThrow("backend connection closed");
  });
});

describe("window transport", () => {
  function fakeShell() {
    const posted: unknown[] = [];
    let hook: ((name: string, data: string) => void) | null = null;
    const shell: WindowShell = {
      platform: "linux",
      controllers: [{ name: "AppController", methods: ["AppInfo"] }],
      post: async (message) => {
        posted.push(JSON.parse(message));
        return JSON.stringify({ name: "Kestrune Launcher" });
      },
      listen: (h) => {
        hook = h;
      },
    };
    return { shell, posted, emit: (name: string, data: unknown) => hook?.(name, JSON.stringify(data)) };
  }

  it("posts calls through the channel and parses the reply", async () => {
    const { shell, posted } = fakeShell();
    connectWindow(shell);
    await expect(call("AppController", "AppInfo")).resolves.toEqual({ name: "Kestrune Launcher" });
    expect(posted).toEqual([{ controller: "AppController", method: "AppInfo", args: [] }]);
  });

  it("hands the hook's events to their listeners", () => {
    const { shell, emit } = fakeShell();
    connectWindow(shell);
    const seen: number[] = [];
    on("navigation:mouse", (p) => seen.push(p));
    emit("navigation:mouse", 1);
    emit("logs:append", "line");
    expect(seen).toEqual([1]);
  });
});
