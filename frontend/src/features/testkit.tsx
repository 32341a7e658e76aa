// Screens under jsdom for the unit tests: a fake backend of plain
// functions per controller method with a log of the calls, the
// translations, the cache and a memory router.
import { QueryClientProvider } from "@tanstack/react-query";
import { act, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { MemoryRouter } from "react-router";

import { createQueryClient } from "../api/queries";
import type { InstanceDTO, SettingsDTO } from "../api/types";
import { createI18n } from "../i18n";
import { loadAllLazyParts } from "../ui/lazyPart";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type Answer = unknown | ((...args: unknown[]) => unknown);

export interface Call {
  controller: string;
  method: string;
  args: unknown[];
}

const installed = new Set<string>();

// Binds `controllers` as the page's global controller objects; a method
// answers its value or the result of its function (a thrown error rejects).
export function fakeBackend(controllers: Record<string, Record<string, Answer>>) {
  const calls: Call[] = [];
  for (const name of installed) delete (globalThis as Record<string, unknown>)[name];
  installed.clear();
  for (const [controller, methods] of Object.entries(controllers)) {
    const bound: Record<string, (...args: unknown[]) => Promise<unknown>> = {};
    for (const [method, answer] of Object.entries(methods)) {
      bound[method] = async (...args: unknown[]) => {
        calls.push({ controller, method, args: structuredClone(args) });
        return typeof answer === "function" ? (answer as (...a: unknown[]) => unknown)(...args) : structuredClone(answer);
      };
    }
    (globalThis as Record<string, unknown>)[controller] = bound;
    installed.add(controller);
  }
  return {
    calls,
    of: (method: string) => calls.filter((c) => c.method === method),
  };
}

// The parts loaded on demand are loaded first, so a dialog opens as soon
// as it is asked for, as with the page's own scripts at hand.
export async function renderScreen(node: ReactNode, { path = "/library" } = {}) {
  await loadAllLazyParts();
  const client = createQueryClient();
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  await act(async () => {
    root.render(
      <I18nextProvider i18n={createI18n()}>
        <QueryClientProvider client={client}>
          <MemoryRouter initialEntries={[path]}>{node}</MemoryRouter>
        </QueryClientProvider>
      </I18nextProvider>,
    );
  });
  return {
    client,
    element,
    unmount: () => act(() => root.unmount()),
  };
}

// Lets pending promises and the renders they cause finish.
export async function settle(rounds = 5) {
  for (let i = 0; i < rounds; i++) {
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
  }
}

export async function click(target: Element | null | undefined) {
  if (!target) throw new Error("nothing to click");
  await act(async () => {
    (target as HTMLElement).click();
  });
  await settle();
}

// Types into an input, textarea or select the way React notices.
export async function typeInto(target: Element | null | undefined, value: string) {
  if (!target) throw new Error("nothing to type into");
  const prototype = Object.getPrototypeOf(target) as object;
  const setter = Object.getOwnPropertyDescriptor(prototype, "value")?.set;
  await act(async () => {
    setter?.call(target, value);
    target.dispatchEvent(new Event(target instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
  await settle();
}

export function byText(root: ParentNode, selector: string, text: string | RegExp): HTMLElement | undefined {
  return [...root.querySelectorAll<HTMLElement>(selector)].find((el) =>
    typeof text === "string" ? el.textContent?.trim() === text : text.test(el.textContent ?? ""),
  );
}

// A stored settings record with the defaults a fresh install has; a test
// names only the fields it depends on.
export function settingsRecord(overrides: Partial<SettingsDTO> = {}): SettingsDTO {
  return {
    language: "en",
    downloadsParallel: 3,
    confirmDeletion: true,
    globalLaunchArguments: [],
    globalEnvironmentVariables: {},
    optimumPath: "",
    checkForUpdates: false,
    updateChannel: "stable",
    skippedUpdateVersion: "",
    richPresenceEnabled: false,
    automaticSafetySnapshots: true,
    automaticSnapshotRetention: 10,
    librarySort: "lastPlayed",
    uiScale: 1,
    closeToTray: true,
    ...overrides,
  };
}

// An instance record of a fresh install; a test names what it depends on.
export function instanceRecord(id: string, overrides: Partial<InstanceDTO> = {}): InstanceDTO {
  return {
    id,
    name: id,
    description: "",
    gameVersionId: "1.21.5",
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
    ...overrides,
  } as InstanceDTO;
}
