import { AlertCircle, CheckCircle2 } from "lucide-react";
import { useRef } from "react";
import { createPortal } from "react-dom";

import { useToastStore } from "../stores/toast";

const swipeDistance = 80;

// The one toast, bottom right; a swipe to the right dismisses it. It is
// added at the end of the body when it appears, so that a dialog open at
// that moment, which hides the rest of the page from assistive
// technology, does not hide it too.
export function Toast() {
  const { message, type, dismiss } = useToastStore();
  const start = useRef<number | null>(null);
  if (!message) return null;
  return createPortal(
    <div
      className={`toast toast--${type}`}
      role={type === "error" ? "alert" : "status"}
      onPointerDown={(e) => {
        start.current = e.clientX;
      }}
      onPointerUp={(e) => {
        if (start.current !== null && e.clientX - start.current > swipeDistance) dismiss();
        start.current = null;
      }}
    >
      {type === "error" ? <AlertCircle aria-hidden size={18} /> : <CheckCircle2 aria-hidden size={18} />}
      <span>{message}</span>
    </div>,
    document.body,
  );
}
