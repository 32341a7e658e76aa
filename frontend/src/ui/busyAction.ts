import { useState } from "react";

import { errorText } from "../runtime";

// Work run one at a time, `busy` while it runs. The text of what it fails
// with goes to `report` where one is given (a toast), else into `error`,
// which the next run clears.
export function useBusyAction(report?: (text: string) => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError("");
    try {
      await work();
    } catch (err) {
      if (report) report(errorText(err));
      else setError(errorText(err));
    } finally {
      setBusy(false);
    }
  };
  return { busy, error, setError, run };
}
