// @vitest-environment jsdom
import { act } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { afterEach, expect, test, vi } from "vitest";

vi.mock("../log", () => ({
  frontendLogger: { error: vi.fn(), warn: vi.fn(), info: vi.fn(), debug: vi.fn() },
  cutForLog: (text: string) => (text.length > 1000 ? `${text.slice(0, 1000)}…` : text),
  logAttrs: (a: Record<string, unknown>) =>
    Object.fromEntries(Object.entries(a).filter(([, v]) => v !== undefined).map(([k, v]) => [k, String(v)])),
}));

const { frontendLogger } = await import("../log");
const { createI18n } = await import("../i18n");
const { useAppStore } = await import("../stores/app");
const { ErrorBoundary } = await import("./ErrorBoundary");

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  document.body.innerHTML = "";
});

function Broken(): never {
  throw new Error("the library could not render");
}

test("a rendering error replaces the screen, sets the fatal error and is logged", async () => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  await act(async () => {
    root.render(
      <I18nextProvider i18n={createI18n()}>
        <ErrorBoundary>
          <Broken />
        </ErrorBoundary>
      </I18nextProvider>,
    );
  });
  expect(element.querySelector("h1")?.textContent).toBe("Something went wrong in the interface");
  expect(element.textContent).toContain("the library could not render");
  expect(element.querySelector("button")?.textContent).toBe("Reload launcher");
  expect(useAppStore.getState().fatalError).toBe("the library could not render");
  const [message, attrs] = vi.mocked(frontendLogger.error).mock.calls[0];
  expect(message).toBe("the library could not render");
  expect(Object.keys(attrs ?? {}).sort()).toEqual(["componentStack", "stack"]);
  act(() => root.unmount());
});
