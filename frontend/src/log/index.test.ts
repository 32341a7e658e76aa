import { expect, test, vi } from "vitest";

import { frontendLogger } from "./index";

test("a line the backend cannot take goes to the console once, without logging its own failure", async () => {
  const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  try {
    frontendLogger.error("disk full", { source: "test" });
    await frontendLogger.flush();
    // Two batch delays: a failure logged through the logger would be sent
    // and fail again by now.
    await new Promise((resolve) => setTimeout(resolve, 1200));
    await frontendLogger.flush();
    expect(warn.mock.calls.map((c) => c[0])).toEqual(["[launcher] disk full"]);
  } finally {
    warn.mockRestore();
  }
});
