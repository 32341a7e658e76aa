// The page's one logger, writing through LogController.WriteLog.
import { backendCall } from "../api/backend";
import { createLogger, type LogAttrs } from "./logger";

export type { LogAttrs, LogLevel, Logger } from "./logger";

export const frontendLogger = createLogger({
  // A failing WriteLog is logged like any other call; the repeat
  // suppression then holds its identical lines back.
  send: (line) => backendCall("LogController", "WriteLog", line.level, line.message, line.attrs),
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
