// The settings screen's saving: edits are saved 400 ms after the last one,
// one save at a time in the order they were made, and only the newest
// save's answer (or failure) is applied.

export const autosaveDelayMs = 400;

export interface AutosaveHandlers<T> {
  // Whether the copy differs from the last saved record.
  differs: (copy: T) => boolean;
  save: (copy: T) => Promise<T>;
  onSaved: (answer: T) => void;
  onFailed: (err: unknown) => void;
  delayMs?: number;
}

export function createAutosave<T>({ differs, save, onSaved, onFailed, delayMs = autosaveDelayMs }: AutosaveHandlers<T>) {
  let timer: ReturnType<typeof setTimeout> | undefined;
  let pending: T | undefined;
  let tail: Promise<void> = Promise.resolve();
  let latest = 0;

  const queue = (copy: T): Promise<void> => {
    const number = ++latest;
    tail = tail.then(() =>
      save(copy).then(
        (answer) => {
          if (number === latest) onSaved(answer);
        },
        (err: unknown) => {
          if (number === latest) onFailed(err);
        },
      ),
    );
    return tail;
  };

  const flush = (): Promise<void> => {
    if (timer) clearTimeout(timer);
    timer = undefined;
    const copy = pending;
    pending = undefined;
    if (copy === undefined || !differs(copy)) return tail;
    return queue(copy);
  };

  return {
    change(copy: T) {
      pending = copy;
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void flush(), delayMs);
    },
    flush,
    // Drops an edit that has not been queued yet.
    cancel() {
      if (timer) clearTimeout(timer);
      timer = undefined;
      pending = undefined;
    },
  };
}

// The newest of several requests of one kind wins: an older one's answer
// arrives too late to be applied.
export function createLatest() {
  let latest = 0;
  return async function run<R>(request: () => Promise<R>, apply: (answer: R) => void): Promise<void> {
    const number = ++latest;
    const answer = await request();
    if (number === latest) apply(answer);
  };
}

// Launch arguments as typed: split at runs of blanks after trimming. Text
// that reads the same as the stored list goes back as that list, so
// arguments the split would change (one holding a blank) survive an edit
// elsewhere.
export function launchArguments(text: string, stored: readonly string[]): string[] {
  if (text === stored.join(" ")) return [...stored];
  const trimmed = text.trim();
  return trimmed ? trimmed.split(/\s+/) : [];
}

export { typedStep } from "../../ui/NumberStepper";
