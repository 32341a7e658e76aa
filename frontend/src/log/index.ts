// The page's one logger, writing through LogController.WriteLog.
import { call } from "../runtime";
import { createLogger, type LogAttrs } from "./logger";

export type { LogAttrs, LogLevel, Logger } from "./logger";

export const frontendLogger = createLogger({
  // Straight to the controller, outside the logging wrapper: a failing
  // WriteLog logged through this logger would queue another WriteLog, and
  // so on without end. The logger puts a line it could not send on the
  // console instead.
  send: (line) => call("LogController", "WriteLog", line.level, line.message, line.attrs),
});

// `text` cut to 1000 characters and an ellipsis, for scripts and stacks.
export function cutForLog(text: string, max = 1000): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

export function logAttrs(attrs: Record<string, string | number | undefined>): LogAttrs {
  const out: LogAttrs = {};
  for (const [k, v] of Object.entries(attrs)) if (v !== undefined) out[k] = String(v);
  return out;
}
