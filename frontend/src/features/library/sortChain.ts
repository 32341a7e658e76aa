// Sort changes reach the backend one after another; only the answer of the
// latest change counts, so quick changes end on the last key whatever
// order the answers come in.
export interface SortChainHandlers<T> {
  send: (key: string) => Promise<T>;
  // The answer of the latest change.
  onAnswer: (answer: T) => void;
  // The latest change failed.
  onFailure: (err: unknown) => void;
}

export function createSortChain<T>({ send, onAnswer, onFailure }: SortChainHandlers<T>) {
  let tail: Promise<void> = Promise.resolve();
  let latest = 0;
  return function change(key: string): Promise<void> {
    const number = ++latest;
    tail = tail.then(
      () =>
        send(key).then(
          (answer) => {
            if (number === latest) onAnswer(answer);
          },
          (err: unknown) => {
            if (number === latest) onFailure(err);
          },
        ),
    );
    return tail;
  };
}
