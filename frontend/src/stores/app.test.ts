import { beforeEach, describe, expect, test, vi } from "vitest";

const calls: { method: string; args: unknown[]; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
vi.mock("../api/backend", () => ({
  backendCall: (_controller: string, method: string, ...args: unknown[]) =>
    new Promise((resolve, reject) => calls.push({ method, args, resolve, reject })),
  errorText: (err: unknown) => (err instanceof Error ? err.message : String(err)),
}));

const { useAppStore } = await import("./app");
const { useToastStore } = await import("./toast");

function update(version: string, available = true) {
  return { installedVersion: "1.0.0", version, available, assetSize: 10 } as never;
}

beforeEach(() => {
  calls.length = 0;
  useAppStore.setState({ launcherUpdate: undefined, updateDialogOpen: false, updateNotificationEnabled: false });
});

describe("update check", () => {
  test("answers arriving in reverse order keep the second check's", async () => {
    const first = useAppStore.getState().checkForUpdate("stable");
    const second = useAppStore.getState().checkForUpdate("prerelease");
    expect(calls.map((c) => c.args)).toEqual([["stable"], ["prerelease"]]);
    calls[1].resolve(update("2.0.0-rc.1"));
    await second;
    calls[0].resolve(update("1.5.0"));
    await first;
    const state = useAppStore.getState();
    expect(state.launcherUpdate?.version).toBe("2.0.0-rc.1");
    // Installing it asks the channel that found it.
    expect(state.launcherUpdateChannel).toBe("prerelease");
    expect(state.updateNotificationEnabled).toBe(true);
    expect(state.updateDialogOpen).toBe(false);
  });

  test("no update clears what was known; a failed check changes nothing", async () => {
    const found = useAppStore.getState().checkForUpdate("stable", true);
    calls[0].resolve(update("1.5.0"));
    await found;
    expect(useAppStore.getState().updateDialogOpen).toBe(true);
    const failed = useAppStore.getState().checkForUpdate("stable");
    calls[1].reject(new Error("offline"));
    // The caller learns of the failure: it is no "up to date".
    expect(await failed).toBe("offline");
    expect(useAppStore.getState().launcherUpdate?.version).toBe("1.5.0");
    const none = useAppStore.getState().checkForUpdate("stable");
    calls[2].resolve(update("", false));
    await none;
    expect(useAppStore.getState()).toMatchObject({
      launcherUpdate: undefined,
      updateDialogOpen: false,
      updateNotificationEnabled: false,
    });
  });

  test("a failed installation clears its progress and shows the error", async () => {
    useAppStore.setState({ launcherUpdate: update("1.5.0") });
    const installing = useAppStore.getState().installUpdate("stable");
    expect(useAppStore.getState().updateProgress).toEqual({ phase: "downloading", downloadedBytes: 0, totalBytes: 10 });
    calls[0].reject(new Error("SIGNATURE_INVALID: The signature does not match"));
    await installing;
    expect(useAppStore.getState()).toMatchObject({ installingUpdate: false, updateProgress: undefined });
    expect(useToastStore.getState()).toMatchObject({ type: "error" });
  });
});
