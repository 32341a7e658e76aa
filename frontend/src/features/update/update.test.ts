import { describe, expect, test } from "vitest";

import type { LauncherUpdateDTO } from "../../api/types";
import { isPortable, phaseKey, progressPercent, updateTitleKey } from "./update";

const update: LauncherUpdateDTO = {
  installedVersion: "1.0.0",
  version: "1.1.0",
  available: true,
  downgrade: false,
  prerelease: false,
  releaseNotes: "",
  releasePageUrl: "",
  assetName: "a.tar.gz",
  assetSize: 10,
  installationMode: "installed",
};

describe("update dialog", () => {
  test.each([
    [{ prerelease: true }, "prerelease_available"],
    [{ downgrade: true }, "downgrade_available"],
    [{}, "update_available"],
  ])("%j is titled %s", (change, key) => {
    expect(updateTitleKey({ ...update, ...change })).toBe(key);
  });

  test("only a portable copy is sent to the release page", () => {
    expect(isPortable({ ...update, installationMode: "portable" })).toBe(true);
    expect(isPortable(update)).toBe(false);
  });

  test.each([
    [undefined, "update_phase_downloading"],
    [{ phase: "signature" }, "update_phase_signature"],
    [{ phase: "restarting" }, "update_phase_restarting"],
    [{ phase: "bogus" }, "update_phase_downloading"],
  ])("phase %j reads %s", (progress, key) => {
    expect(phaseKey(progress)).toBe(key);
  });

  test.each([
    [undefined, 0],
    [{ phase: "downloading", progress: 0.456 }, 46],
    [{ phase: "downloading", downloadedBytes: 3, totalBytes: 4 }, 75],
    [{ phase: "downloading", downloadedBytes: 3, totalBytes: 0 }, 0],
    [{ phase: "installing", progress: 3 }, 100],
  ])("progress %j is %i%%", (progress, percent) => {
    expect(progressPercent(progress)).toBe(percent);
  });
});
