import { describe, expect, test } from "vitest";

import type { AvailableGameVersionDTO, GameVersionDTO } from "../../runtime/protocol";
import { filterCatalog, installedWithId } from "./versions";

function entry(id: string, channel = "stable"): AvailableGameVersionDTO {
  return { id, name: `Vintage Story ${id}`, channel, platform: "linux", architecture: "x64", downloadSize: 1, latest: false, installed: false };
}

function installed(id: string): GameVersionDTO {
  return { id, name: id, channel: "stable", platform: "linux", architecture: "x64", installationDir: "", executablePath: "", status: "installed", sizeBytes: 0, installedAt: "" };
}

const catalog = [entry("1.20.4"), entry("1.21.0-rc.1", "unstable"), entry("1.19.8"), entry("1.21.0-pre.2", "unstable")];

describe("filterCatalog", () => {
  test.each([
    ["stable", "", ["1.20.4", "1.19.8"]],
    ["unstable", "", ["1.21.0-rc.1", "1.21.0-pre.2"]],
    ["all", "", ["1.20.4", "1.21.0-rc.1", "1.19.8", "1.21.0-pre.2"]],
    ["all", " RC ", ["1.21.0-rc.1"]],
    ["stable", "1.21", []],
  ] as const)("%s channel, search %j", (channel, search, ids) => {
    expect(filterCatalog(catalog, channel, search).map((e) => e.id)).toEqual(ids);
  });
});

describe("installed ids", () => {
  test.each([
    ["1.20.4", "1.20.4"],
    [" 1.20.4 ", "1.20.4"],
    ["1.20", undefined],
    ["", undefined],
  ])("typed %j collides with %j", (typed, found) => {
    expect(installedWithId([installed("1.20.4")], typed)?.id).toBe(found);
  });
});
