// The one module through which the page reaches the backend: calls to bound
// controller methods and subscriptions to backend events, over whichever
// transport is present (the launcher window's script-message channel, or a
// WebSocket of the browser-test host). Both deliver the same records; the
// signatures are those of ./protocol.

import type { Args, ControllerName, EventName, Events, MethodName, Result } from "./protocol";

export type * from "./protocol";

export type Listener<E extends EventName> = (payload: Events[E]) => void;
export type Unsubscribe = () => void;

type RawListener = (payload: unknown) => void;
type BoundMethod = (...args: unknown[]) => Promise<unknown>;
type BoundController = Record<string, BoundMethod>;
interface BoundList {
  name: string;
  methods: string[];
}

// What the launcher window injects before the page's own scripts run: its
// script-message channel, the controllers bound behind it, and the hook
// through which it hands over events (name, JSON text).
export interface WindowShell {
  platform: string;
  controllers: BoundList[];
  post(message: string): Promise<string>;
  listen(hook: (name: string, data: string) => void): void;
}

// What the page (and a browser test) sees: `window.kestrune.on`.
interface PageBridge {
  on(event: string, listener: RawListener): Unsubscribe;
  platform: string;
}

interface RuntimeGlobals {
  kestrune?: PageBridge;
  kestruneShell?: WindowShell;
  [name: string]: unknown;
}

export class BackendUnavailableError extends Error {
  constructor(controller: string, method: string) {
    super(
      `The backend is unavailable (${controller}.${method}): the page must run inside the desktop application`,
    );
    this.name = "BackendUnavailableError";
  }
}

// A method the backend does not bind, inside the desktop application (or
// the test host): the page reached the backend, which lacks this part.
export class MethodUnavailableError extends Error {
  constructor(controller: string, method: string) {
    super(`The backend does not bind ${controller}.${method}`);
    this.name = "MethodUnavailableError";
  }
}

function globals(): RuntimeGlobals {
  return globalThis as unknown as RuntimeGlobals;
}

function boundMethod(controller: string, method: string): BoundMethod | undefined {
  const target = globals()[controller] as BoundController | undefined;
  const fn = target?.[method];
  return typeof fn === "function" ? fn : undefined;
}

let socketReady: Promise<void> | null = null;
let greeted = false;

// Calls `controller.method(...args)`; the promise settles with the method's
// JSON result or rejects with an Error whose message is the backend's text.
// Only methods of ./protocol can be called, each with its signature.
export function call<C extends ControllerName, M extends MethodName<C>>(
  controller: C,
  method: M,
  ...args: Args<C, M>
): Promise<Result<C, M>>;
export async function call(controller: string, method: string, ...args: unknown[]): Promise<unknown> {
  // Until the socket's greeting names the bound controllers, no lookup is
  // final: what the backend binds replaces anything of the same name.
  if (socketReady && !greeted) await socketReady;
  const fn = boundMethod(controller, method);
  if (!fn) {
    if (globals().kestrune) throw new MethodUnavailableError(controller, method);
    throw new BackendUnavailableError(controller, method);
  }
  return await fn(...args);
}

// Subscribes to every occurrence of a backend event; events of ./protocol
// get their payload's type.
export function on<E extends EventName>(event: E, listener: Listener<E>): Unsubscribe;
export function on(event: string, listener: RawListener): Unsubscribe;
export function on(event: string, listener: RawListener): Unsubscribe {
  const bridge = globals().kestrune;
  if (!bridge) return () => {};
  return bridge.on(event, listener);
}

export function platform(): string {
  return globals().kestrune?.platform ?? "";
}

const codePrefix = /^[A-Z_]+:\s*/;
const leadingCode = /^([A-Z][A-Z_]*):/;

// The text to show for a failure, without its leading code.
export function errorText(err: unknown): string {
  if (err instanceof Error) return err.message.replace(codePrefix, "");
  if (typeof err === "string") return err.replace(codePrefix, "");
  return "An unknown error occurred";
}

// The leading code of a failure's text ("VALIDATION_ERROR"), or "".
export function errorCode(err: unknown): string {
  const text = err instanceof Error ? err.message : typeof err === "string" ? err : "";
  return leadingCode.exec(text)?.[1] ?? "";
}

// Listeners by event name, shared by the transports that deliver events
// into the page themselves.
export class EventHub {
  private listeners = new Map<string, Set<RawListener>>();

  on(event: string, listener: RawListener): Unsubscribe {
    let set = this.listeners.get(event);
    if (!set) {
      set = new Set();
      this.listeners.set(event, set);
    }
    set.add(listener);
    return () => {
      set.delete(listener);
    };
  }

  emit(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) {
      try {
        listener(payload);
      } catch (err) {
        console.error(`listener for ${event} failed`, err);
      }
    }
  }
}

interface Hello {
  type: "hello";
  controllers: BoundList[];
}
interface ReplyFrame {
  type: "reply";
  id: number;
  ok: boolean;
  result?: unknown;
  error?: string;
}
interface EventFrame {
  type: "event";
  name: string;
  data: unknown;
}
type Frame = Hello | ReplyFrame | EventFrame;

type SocketLike = Pick<WebSocket, "send" | "close"> & {
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
};

// Makes each bound controller a global object whose methods send the call
// through `send`: the page reaches `window.AppController.AppInfo()` alike
// over both transports.
function bindGlobals(
  controllers: BoundList[],
  send: (controller: string, method: string, args: unknown[]) => Promise<unknown>,
): void {
  for (const { name, methods } of controllers) {
    const bound: BoundController = {};
    for (const method of methods) {
      bound[method] = (...args: unknown[]) => send(name, method, args);
    }
    globals()[name] = Object.freeze(bound);
  }
}

// The launcher window's transport: calls go through its script-message
// channel and come back as JSON text; events arrive through its hook.
export function connectWindow(shell: WindowShell): void {
  const hub = new EventHub();
  globals().kestrune = { on: (e, l) => hub.on(e, l), platform: shell.platform };
  bindGlobals(shell.controllers, async (controller, method, args) =>
    JSON.parse(await shell.post(JSON.stringify({ controller, method, args }))),
  );
  shell.listen((name, data) => hub.emit(name, JSON.parse(data)));
}

// The browser-test transport: the test host's WebSocket carries calls and
// events; once its greeting names the bound controllers, they appear as the
// same global objects the launcher window provides.
export function connectSocket(
  url: string,
  open: (url: string) => SocketLike = (u) => new WebSocket(u) as unknown as SocketLike,
): Promise<void> {
  const hub = new EventHub();
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  let nextId = 1;
  const socket = open(url);
  globals().kestrune = { on: (e, l) => hub.on(e, l), platform: "web" };

  const failAll = (reason: string) => {
    for (const { reject } of pending.values()) reject(new Error(reason));
    pending.clear();
  };

  const send = (controller: string, method: string, args: unknown[]) =>
    new Promise<unknown>((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      socket.send(JSON.stringify({ id, controller, method, args }));
    });

  greeted = false;
  socketReady = new Promise<void>((resolve, reject) => {
    socket.onmessage = (ev) => {
      const frame = JSON.parse(String(ev.data)) as Frame;
      switch (frame.type) {
        case "hello":
          greeted = true;
          bindGlobals(frame.controllers, send);
          resolve();
          break;
        case "reply": {
          const waiter = pending.get(frame.id);
          pending.delete(frame.id);
          if (!waiter) break;
          if (frame.ok) waiter.resolve(frame.result);
          else waiter.reject(new Error(frame.error ?? "call failed"));
          break;
        }
        case "event":
          hub.emit(frame.name, frame.data);
          break;
      }
    };
    socket.onerror = () => reject(new Error("backend connection failed"));
    socket.onclose = () => {
      failAll("backend connection closed");
      reject(new Error("backend connection closed"));
    };
  });
  return socketReady;
}

// Picks the transport for this page: the launcher window injects its shell
// before any script runs; a page of the test host carries its socket's
// token in the address.
export function startRuntime(location: Location = window.location): Promise<void> {
  const shell = globals().kestruneShell;
  if (shell) {
    connectWindow(shell);
    return Promise.resolve();
  }
  if (globals().kestrune) return Promise.resolve();
  const token = new URLSearchParams(location.search).get("token");
  if (!token) return Promise.resolve();
  const scheme = location.protocol === "https:" ? "wss:" : "ws:";
  return connectSocket(`${scheme}//${location.host}/ws?token=${encodeURIComponent(token)}`);
}
