import { AlertCircle, CheckCircle2 } from "lucide-react";
import { useRef } from "react";

import { useToastStore } from "../stores/toast";

const swipeDistance = 80;

// The one toast, bottom right; a swipe to the right dismisses it.
export function Toast() {
  const { message, type, dismiss } = useToastStore();
  const start = useRef<number | null>(null);
  if (!message) return null;
  return (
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
    </div>
  );
}
