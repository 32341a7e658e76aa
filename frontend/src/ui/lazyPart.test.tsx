// @vitest-environment jsdom
import { act, useState } from "react";
import { createRoot } from "react-dom/client";
import { expect, test } from "vitest";

import { lazyPart, loadAllLazyParts } from "./lazyPart";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

function Counter({ label }: { label: string }) {
  const [count, setCount] = useState(0);
  return (
    <button type="button" onClick={() => setCount(count + 1)}>
      {label} {count}
    </button>
  );
}

test("a part shows once its script is there, keeps its state as it renders on, and later mounts render at once", async () => {
  let arrive!: () => void;
  const Part = lazyPart<{ label: string }>(
    () => new Promise((resolve) => (arrive = () => resolve(Counter))),
  );
  const element = document.createElement("div");
  document.body.append(element);
  const root = createRoot(element);
  const render = (label: string, second = false) =>
    act(() =>
      root.render(
        <div>
          before <Part label={label} />
          {second && <Part label="second" />}
        </div>,
      ),
    );

  await render("first");
  expect(element.textContent).toBe("before ");
  await act(async () => arrive());
  expect(element.textContent).toBe("before first 0");
  await act(async () => element.querySelector("button")!.click());
  await render("renamed", true);
  // The first part was not mounted anew; the second needed no wait.
  const texts = [...element.querySelectorAll("button")].map((b) => b.textContent);
  expect(texts).toEqual(["renamed 1", "second 0"]);
  act(() => root.unmount());
});

test("loading every part ahead also loads the parts that loaded parts declare", async () => {
  const loaded: string[] = [];
  let Inner: unknown;
  lazyPart(async () => {
    loaded.push("outer");
    Inner = lazyPart(async () => {
      loaded.push("inner");
      return Counter;
    });
    return Counter;
  });
  await loadAllLazyParts();
  expect(Inner).toBeDefined();
  expect(loaded).toEqual(["outer", "inner"]);
});
