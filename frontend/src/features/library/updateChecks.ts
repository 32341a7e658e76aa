// The mod-update checks of the library's instances: each instance once per
// page life, at most three at a time; a failed check is not retried.
export interface UpdateCheckHandlers<T> {
  run: (instanceId: string) => Promise<T>;
  onResult: (instanceId: string, result: T) => void;
  limit?: number;
}

export class UpdateCheckQueue<T> {
  private readonly requested = new Set<string>();
  private readonly waiting: string[] = [];
  private running = 0;
  private readonly limit: number;

  constructor(private readonly handlers: UpdateCheckHandlers<T>) {
    this.limit = handlers.limit ?? 3;
  }

  // Queues the instances not asked for before.
  request(instanceIds: Iterable<string>): void {
    for (const id of instanceIds) {
      if (this.requested.has(id)) continue;
      this.requested.add(id);
      this.waiting.push(id);
    }
    this.pump();
  }

  private pump(): void {
    while (this.running < this.limit && this.waiting.length > 0) {
      const id = this.waiting.shift()!;
      this.running++;
      let pending: Promise<T>;
      try {
        pending = this.handlers.run(id);
      } catch (err) {
        pending = Promise.reject(err);
      }
      pending
        .then(
          (result) => this.handlers.onResult(id, result),
          () => {},
        )
        .finally(() => {
          this.running--;
          this.pump();
        });
    }
  }
}

export type Schedule = (flush: () => void) => void;

const nextFrame: Schedule = (flush) => {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(flush);
  else setTimeout(flush, 0);
};

// Values gathered by key and handed on together once per frame, so that a
// thousand check results make a few store updates rather than a thousand;
// a later value for a key replaces an earlier one of the same batch.
export class FrameBatch<V> {
  private pending = new Map<string, V>();
  private scheduled = false;

  constructor(
    private readonly apply: (values: ReadonlyMap<string, V>) => void,
    private readonly schedule: Schedule = nextFrame,
  ) {}

  add(key: string, value: V): void {
    this.pending.set(key, value);
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => {
      this.scheduled = false;
      this.flush();
    });
  }

  // Hands on what is pending now; a value added later still waits for the
  // frame already asked for.
  flush(): void {
    const values = this.pending;
    this.pending = new Map();
    if (values.size > 0) this.apply(values);
  }
}
