// The page's logger: its lines land in the launcher's log through
// LogController.WriteLog. Lines below info are dropped; a line repeated
// within 30 seconds only counts up and is summarised when another line
// comes; lines go out in batches (50 waiting, or 500 ms after the first).

export type LogLevel = "debug" | "info" | "warn" | "error";
export type LogAttrs = Record<string, string>;

export interface LogLine {
  level: LogLevel;
  message: string;
  attrs: LogAttrs;
}

export interface Logger {
  debug(message: string, attrs?: LogAttrs): void;
  info(message: string, attrs?: LogAttrs): void;
  warn(message: string, attrs?: LogAttrs): void;
  error(message: string, attrs?: LogAttrs): void;
  // Sends what is queued now.
  flush(): Promise<void>;
}

export interface LoggerOptions {
  // Sends one line; a rejection sends it to the console instead.
  send: (line: LogLine) => Promise<unknown>;
  now?: () => number;
  setTimer?: (fn: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
  console?: Pick<Console, "warn">;
}

const levelRank: Record<LogLevel, number> = { debug: 0, info: 1, warn: 2, error: 3 };
const minimumLevel: LogLevel = "info";
export const repeatWindowMs = 30_000;
export const batchSize = 50;
export const batchDelayMs = 500;
export const maxMessageLength = 4000;

// The first `max` UTF-16 units of `text`, one less when the cut would
// leave half of a surrogate pair (the backend refuses a lone half).
export function truncateMessage(text: string, max = maxMessageLength): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end);
}

function lineKey(level: LogLevel, message: string, attrs: LogAttrs): string {
  const pairs = Object.keys(attrs)
    .sort()
    .map((name) => `${name}=${attrs[name]}`)
    .join("&");
  return `${level}|${message}|${pairs}`;
}

export function createLogger(options: LoggerOptions): Logger {
  const now = options.now ?? (() => Date.now());
  const setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = options.clearTimer ?? ((h) => clearTimeout(h as ReturnType<typeof setTimeout>));
  const fallback = options.console ?? console;

  let window: { key: string; level: LogLevel; started: number; count: number } | null = null;
  let queue: LogLine[] = [];
  let timer: unknown = null;

  const sendOne = (line: LogLine) =>
    options
      .send({ ...line, message: truncateMessage(line.message) })
      .then(
        () => undefined,
        () => fallback.warn(`[launcher] ${line.message}`, line.attrs),
      );

  // Each batch goes out after the one before it has, so lines reach the
  // log in the order they were written even when a flush comes while an
  // earlier batch is still being sent.
  let sending: Promise<void> = Promise.resolve();
  const flush = () => {
    if (timer !== null) {
      clearTimer(timer);
      timer = null;
    }
    const batch = queue;
    queue = [];
    sending = sending.then(async () => {
      for (const line of batch) await sendOne(line);
    });
    return sending;
  };

  const enqueue = (line: LogLine) => {
    queue.push(line);
    if (queue.length >= batchSize) {
      void flush();
    } else if (timer === null) {
      timer = setTimer(() => {
        timer = null;
        void flush();
      }, batchDelayMs);
    }
  };

  const log = (level: LogLevel, message: string, attrs: LogAttrs = {}) => {
    if (levelRank[level] < levelRank[minimumLevel]) return;
    const key = lineKey(level, message, attrs);
    const at = now();
    if (window && window.key === key && at - window.started < repeatWindowMs) {
      window.count++;
      return;
    }
    if (window && window.count > 1) {
      const repeated = window.count - 1;
      enqueue({
        level: window.level,
        message: `Suppressed ${repeated} repeated log line${repeated === 1 ? "" : "s"}`,
        attrs: {},
      });
    }
    window = { key, level, started: at, count: 1 };
    enqueue({ level, message, attrs });
  };

  return {
    debug: (m, a) => log("debug", m, a),
    info: (m, a) => log("info", m, a),
    warn: (m, a) => log("warn", m, a),
    error: (m, a) => log("error", m, a),
    flush,
  };
}
