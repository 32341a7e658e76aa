// Parts of the page the first screen does not show (the other screens, the
// dialogs) load on demand, each from a script of its own, so that the page
// parses less before its load event. A part shows nothing until its script
// is there, within a boundary of its own, so that nothing around it waits;
// once loaded, it renders at once. Each part loads once; everything
// declared can be loaded ahead, for instance before a test renders.
import { createElement, lazy, Suspense, useState, type ComponentType } from "react";

const loaders = new Set<() => Promise<unknown>>();

export function lazyPart<P extends object>(load: () => Promise<ComponentType<P>>): ComponentType<P> {
  let loaded: ComponentType<P> | undefined;
  let loading: Promise<{ default: ComponentType<P> }> | undefined;
  const start = () =>
    (loading ??= load().then((component) => {
      loaded = component;
      return { default: component };
    }));
  loaders.add(start);
  const Part = lazy(start);
  return function LazyPart(props: P) {
    // Chosen once per mount: a part that mounted while loading keeps its
    // boundary, so it is not mounted anew when the script arrives.
    const [ready] = useState(() => loaded);
    if (ready) return createElement(ready, props);
    return (
      <Suspense fallback={null}>
        <Part {...props} />
      </Suspense>
    );
  };
}

// Loads every part, and the parts those declare in turn.
export async function loadAllLazyParts(): Promise<void> {
  for (let started = -1; started !== loaders.size; ) {
    started = loaders.size;
    await Promise.all([...loaders].map((load) => load()));
  }
}
