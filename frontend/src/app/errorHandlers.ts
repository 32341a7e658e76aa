// Uncaught errors and unhandled rejections end up in the launcher's log.
import { cutForLog, frontendLogger, logAttrs } from "../log";

export function installGlobalErrorHandlers(): void {
  window.addEventListener("error", (event) => {
    frontendLogger.error(event.message || "Uncaught window error", logAttrs({
      source: cutForLog(event.filename ?? ""),
      line: event.lineno,
      column: event.colno,
    }));
  });
  window.addEventListener("unhandledrejection", (event) => {
    const reason: unknown = event.reason;
    const message =
      reason instanceof Error
        ? reason.message
        : typeof reason === "string"
          ? reason
          : "Unhandled promise rejection";
    const stack = reason instanceof Error && reason.stack ? cutForLog(reason.stack) : undefined;
    frontendLogger.error(message || "Unhandled promise rejection", logAttrs({ stack }));
  });
}
