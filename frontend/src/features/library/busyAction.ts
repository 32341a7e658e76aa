import { useState } from "react";

import { errorText } from "../../api/backend";

// A dialog's work, one run at a time: `busy` while it runs, and the text
// of what it failed with in `error`, cleared as the next run starts.
export function useBusyAction() {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError("");
    try {
      await work();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
