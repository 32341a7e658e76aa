import { useState } from "react";

// How many rows a paged list shows after `pages` requests for more.
export function shownCount(pages: number, pageSize: number): number {
  return (Math.max(0, Math.floor(pages)) + 1) * pageSize;
}

// A long list shown a page at a time: each `showMore` adds a page, and
// `firstPage` goes back to one (a list whose filter changed).
export function usePagedList<T>(items: readonly T[], pageSize: number) {
  const [pages, setPages] = useState(0);
  const shown = items.slice(0, shownCount(pages, pageSize));
  return {
    shown,
    hasMore: shown.length < items.length,
    showMore: () => setPages((p) => p + 1),
    firstPage: () => setPages(0),
  };
}
