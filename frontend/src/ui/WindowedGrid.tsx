// A grid of equal cells that renders only the rows on screen and a screen
// above and below them: a library of a thousand cards keeps the document,
// its hooks and its styles at a few screens whatever its size, and the
// scrollbar still spans the whole list. Padding above and below the
// rendered rows stands in for the rows left out, so the scroll position
// means the same as with every row there, and the page's scroll memory
// restores it.
//
// The rows are found from the grid's own tracks and the first cell's
// height, measured after each layout; where nothing can be measured (no
// layout at all) every cell is rendered. Keyboard focus walks the rendered
// cells in order; focusing one scrolls it into view, which moves the rows
// on, so Tab reaches every cell.
import { Fragment, type ReactNode, useLayoutEffect, useRef, useState } from "react";

interface Metrics {
  columns: number;
  stride: number; // a row's height and the gap below it
}

interface Rows {
  first: number;
  last: number; // exclusive
}

// The last metrics of each grid, so that a grid shown again starts at its
// full height and a remembered scroll position fits at once.
const remembered = new Map<string, Metrics>();

// Cells rendered before anything is known: about a screen on any window.
const initialCells = 24;

// The page's scrolling <main>, or null when the window itself scrolls.
function scrollerOf(element: Element): HTMLElement | null {
  return element.closest("main");
}

function measure(grid: HTMLElement): Metrics | undefined {
  const cell = grid.firstElementChild;
  const height = cell?.getBoundingClientRect().height ?? 0;
  if (height <= 0) return undefined;
  const style = getComputedStyle(grid);
  const columns = style.gridTemplateColumns.split(" ").filter((track) => track !== "").length;
  return { columns: Math.max(1, columns), stride: height + (parseFloat(style.rowGap) || 0) };
}

// The rows on screen and one screen's worth on either side.
function visibleRows(grid: HTMLElement, metrics: Metrics, rowCount: number): Rows {
  const scroller = scrollerOf(grid);
  const viewTop = scroller ? scroller.getBoundingClientRect().top : 0;
  const view = scroller ? scroller.clientHeight : window.innerHeight;
  // The grid's top in the scroller's content, whatever the padding above.
  const top = grid.getBoundingClientRect().top - viewTop;
  const screen = Math.ceil(view / metrics.stride);
  const first = Math.floor(-top / metrics.stride) - screen;
  const last = Math.ceil((view - top) / metrics.stride) + screen;
  return { first: Math.max(0, Math.min(first, rowCount)), last: Math.max(0, Math.min(last, rowCount)) };
}

export function WindowedGrid<T>({
  items,
  itemKey,
  renderItem,
  className,
  memoryKey,
}: {
  items: readonly T[];
  itemKey: (item: T) => string;
  renderItem: (item: T) => ReactNode;
  className: string;
  memoryKey: string;
}) {
  const ref = useRef<HTMLDivElement>(null);
  const [metrics, setMetrics] = useState<Metrics | null | undefined>(() => remembered.get(memoryKey));
  const [rows, setRows] = useState<Rows | undefined>();
  const rowCount = metrics ? Math.ceil(items.length / metrics.columns) : 0;

  useLayoutEffect(() => {
    const grid = ref.current;
    if (!grid) return;
    const update = () => {
      const measured = measure(grid);
      if (!measured) {
        remembered.delete(memoryKey);
        setMetrics(null);
        return;
      }
      remembered.set(memoryKey, measured);
      setMetrics((m) => (m && m.columns === measured.columns && m.stride === measured.stride ? m : measured));
      const next = visibleRows(grid, measured, Math.ceil(items.length / measured.columns));
      setRows((r) => (r && r.first === next.first && r.last === next.last ? r : next));
    };
    update();
    const target = scrollerOf(grid) ?? window;
    target.addEventListener("scroll", update, { passive: true });
    window.addEventListener("resize", update);
    const resized = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(update);
    resized?.observe(grid);
    return () => {
      target.removeEventListener("scroll", update);
      window.removeEventListener("resize", update);
      resized?.disconnect();
    };
  }, [items.length, memoryKey]);

  let shown: readonly T[] = items;
  let padTop = 0;
  let padBottom = 0;
  if (metrics === undefined) {
    shown = items.slice(0, initialCells);
  } else if (metrics !== null) {
    // Until the first measurement of this showing, the rows from the top.
    const range = rows ?? { first: 0, last: Math.min(rowCount, Math.ceil(initialCells / metrics.columns)) };
    const first = Math.min(range.first, rowCount);
    const last = Math.min(Math.max(range.last, first), rowCount);
    shown = items.slice(first * metrics.columns, last * metrics.columns);
    padTop = first * metrics.stride;
    padBottom = (rowCount - last) * metrics.stride;
  }

  return (
    <div ref={ref} className={className} style={{ paddingTop: padTop, paddingBottom: padBottom }}>
      {shown.map((item) => (
        <Fragment key={itemKey(item)}>{renderItem(item)}</Fragment>
      ))}
    </div>
  );
}
