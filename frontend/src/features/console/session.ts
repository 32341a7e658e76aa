// What the log console shows and remembers: the launcher's lines so far,
// then every appended one, in the order the launcher wrote them. The
// terminal only draws; the remembered lines are what "copy" hands out.
import { lineOf } from "./logLines";

export interface LineSink {
  writeln(line: string): void;
  clear(): void;
}

export interface LogSource {
  // Subscribes to appended lines; the payload is whatever the event carried.
  subscribe(listener: (payload: unknown) => void): () => void;
  // Every line the launcher has kept (limit 0).
  list(): Promise<string[]>;
}

export interface LogSession {
  lines(): readonly string[];
  clear(): void;
  dispose(): void;
}

export function openLogSession(sink: LineSink, source: LogSource): LogSession {
  const remembered: string[] = [];
  let disposed = false;
  // Appended lines wait until the listing is written: a line that arrives
  // while the listing is on its way belongs after it.
  let held: string[] | null = [];

  const write = (line: string) => {
    remembered.push(line);
    sink.writeln(line);
  };
  const unsubscribe = source.subscribe((payload) => {
    if (disposed) return;
    const line = lineOf(payload);
    if (held) held.push(line);
    else write(line);
  });
  const release = (listed: string[]) => {
    if (disposed || !held) return;
    const waiting = held;
    held = null;
    for (const line of listed) write(lineOf(line));
    for (const line of waiting) write(line);
  };
  source.list().then(release, () => release([]));

  return {
    lines: () => remembered,
    clear: () => {
      remembered.length = 0;
      if (held) held.length = 0;
      sink.clear();
    },
    dispose: () => {
      disposed = true;
      unsubscribe();
    },
  };
}
