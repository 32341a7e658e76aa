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
// layout at all) every cell is rendered.
//
// Keyboard focus survives the windowing. The rows follow the scroll only
// once the browser announces it (a frame later, and the render after that),
// while focus moves at once, so the grid does not wait for them: the row of
// the focused cell stays rendered whatever the scroll position says, and Tab
// on the last rendered row (Shift+Tab on the first) renders the next row
// before the browser looks for the next control, so the walk never falls
// off the rendered rows. Only when the page scrolls far from the focused
// cell does its row go, and focus moves to the grid itself first, so the
// next Tab starts at the rendered rows rather than at the top of the page.
import {
  type FocusEvent,
  Fragment,
  type KeyboardEvent,
  type ReactNode,
  useLayoutEffect,
  useRef,
  useState,
} from "react";
import { flushSync } from "react-dom";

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

// The position among the rendered cells of the cell that holds `target`,
// or -1 when it is the grid itself or outside it.
function renderedCellOf(grid: HTMLElement, target: EventTarget | null): number {
  let node = target instanceof Node ? target : null;
  while (node && node.parentNode !== grid) node = node.parentNode;
  return node ? Array.prototype.indexOf.call(grid.children, node) : -1;
}

// The cells to render, from `from` up to `to`, and the padding that stands
// in for the rows left out: the rows near the screen, and the focused
// cell's row wherever it is.
interface Shown {
  from: number;
  to: number;
  rows?: Rows; // the rendered rows, when the grid is windowed
  rowCount: number;
  padTop: number;
  padBottom: number;
}

function shownCells(count: number, metrics: Metrics | null | undefined, rows: Rows | undefined, focused: number): Shown {
  if (!metrics) {
    // Nothing measured yet: about a screen; nothing to measure: every cell.
    const to = metrics === undefined ? Math.min(count, initialCells) : count;
    return { from: 0, to, rowCount: 0, padTop: 0, padBottom: 0 };
  }
  const rowCount = Math.ceil(count / metrics.columns);
  // Until the first measurement of this showing, the rows from the top.
  const range = rows ?? { first: 0, last: Math.ceil(initialCells / metrics.columns) };
  let first = Math.min(range.first, rowCount);
  let last = Math.min(Math.max(range.last, first), rowCount);
  if (focused >= 0) {
    const row = Math.floor(focused / metrics.columns);
    first = Math.min(first, row);
    last = Math.max(last, row + 1);
  }
  return {
    from: first * metrics.columns,
    to: Math.min(count, last * metrics.columns),
    rows: { first, last },
    rowCount,
    padTop: first * metrics.stride,
    padBottom: (rowCount - last) * metrics.stride,
  };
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
  // The key of the cell that holds keyboard focus, if any.
  const [focusedKey, setFocusedKey] = useState<string | undefined>();
  const focusedIndex = focusedKey === undefined ? -1 : items.findIndex((item) => itemKey(item) === focusedKey);
  const cells = shownCells(items.length, metrics, rows, focusedIndex);
  const shown = items.slice(cells.from, cells.to);

  // What the handlers below need of the last render, read when they run.
  const latest = useRef({ shown, cells, focusedIndex, metrics, itemKey });
  useLayoutEffect(() => {
    latest.current = { shown, cells, focusedIndex, metrics, itemKey };
  });

  useLayoutEffect(() => {
    const grid = ref.current;
    if (!grid) return;
    // Keeping a focused row far from the screen would render every row
    // between them: past a window's span away, focus moves to the grid.
    const letFocusGoWhenFar = (grid: HTMLElement, next: Rows, measured: Metrics) => {
      const { focusedIndex } = latest.current;
      if (focusedIndex < 0) return;
      const row = Math.floor(focusedIndex / measured.columns);
      const span = Math.max(1, next.last - next.first);
      if (row >= next.first - span && row < next.last + span) return;
      if (grid.contains(document.activeElement)) grid.focus({ preventScroll: true });
      setFocusedKey(undefined);
    };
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
      letFocusGoWhenFar(grid, next, measured);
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

  const focusedItemKey = (target: EventTarget | null): string | undefined => {
    const { shown, itemKey } = latest.current;
    const cell = ref.current ? renderedCellOf(ref.current, target) : -1;
    return cell >= 0 && cell < shown.length ? itemKey(shown[cell]) : undefined;
  };

  const onFocus = (event: FocusEvent) => {
    const key = focusedItemKey(event.target);
    if (key !== undefined) setFocusedKey(key);
  };

  const onBlur = (event: FocusEvent) => {
    // Focus that leaves for nowhere (another window) comes back to the
    // same control, which must still be there.
    const to = event.relatedTarget;
    if (to instanceof Node && !ref.current?.contains(to)) setFocusedKey(undefined);
  };

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.altKey || event.ctrlKey || event.metaKey) return;
    const { cells, metrics } = latest.current;
    const rendered = cells.rows;
    const cell = ref.current ? renderedCellOf(ref.current, event.target) : -1;
    if (!metrics || !rendered || cell < 0) return;
    const row = Math.floor((cells.from + cell) / metrics.columns);
    if (!event.shiftKey && row + 1 >= rendered.last && rendered.last < cells.rowCount) {
      flushSync(() => setRows({ first: rendered.first, last: row + 2 }));
    } else if (event.shiftKey && row <= rendered.first && rendered.first > 0) {
      flushSync(() => setRows({ first: row - 1, last: rendered.last }));
    }
  };

  return (
    <div
      ref={ref}
      className={className}
      tabIndex={-1}
      style={{ paddingTop: cells.padTop, paddingBottom: cells.padBottom, outline: "none" }}
      onFocus={onFocus}
      onBlur={onBlur}
      onKeyDown={onKeyDown}
    >
      {shown.map((item) => (
        <Fragment key={itemKey(item)}>{renderItem(item)}</Fragment>
      ))}
    </div>
  );
}
