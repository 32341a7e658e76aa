// Back and forward through the page's history: mouse buttons 3 and 4,
// Alt with the left or right arrow, and the window's "navigation:mouse"
// event with -1 or +1.

export type Step = -1 | 1;

export function stepForMouseButton(button: number): Step | null {
  if (button === 3) return -1;
  if (button === 4) return 1;
  return null;
}

export function stepForKey(event: Pick<KeyboardEvent, "key" | "altKey" | "ctrlKey" | "metaKey" | "shiftKey">): Step | null {
  if (!event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return null;
  if (event.key === "ArrowLeft") return -1;
  if (event.key === "ArrowRight") return 1;
  return null;
}

export function stepForEvent(payload: unknown): Step | null {
  const value = typeof payload === "number" ? payload : Number(payload);
  if (value === -1) return -1;
  if (value === 1) return 1;
  return null;
}
