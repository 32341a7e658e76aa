import { describe, expect, test } from "vitest";

import { checkProtocol } from "./check-protocol.mjs";

const bindings = `# <controller> <method> <arguments> <result>
AppController AppInfo 0 value
NewsController MarkSeen 1 error
NewsController Sync 1 value-or-error
`;

// A protocol source whose Controllers interface holds `controllers`.
const protocol = (controllers) => `
import type { NewsFeedDTO } from "./records";
export interface AppInfo { name: string }
export interface Controllers {
${controllers}
}
export interface Events { "logs:append": string }
`;

const inStep = `
  AppController: {
    AppInfo(): AppInfo;
  };
  NewsController: {
    MarkSeen(ids: string[]): void;
    // A comment between methods.
    Sync(force: boolean): NewsFeedDTO;
  };`;

describe("checkProtocol", () => {
  test.each([
    ["in step", inStep, []],
    [
      "a controller the backend does not bind yet",
      `${inStep}
  ModCatalogController: { GetMod(modId: string): unknown };`,
      [],
    ],
    ["a method written as a function-typed property", inStep.replace("AppInfo(): AppInfo;", "AppInfo: () => AppInfo;"), []],
    [
      "a method renamed in the protocol",
      inStep.replace("MarkSeen(", "MarkRead("),
      [
        "NewsController.MarkSeen is bound (1 argument) but missing from the protocol",
        "NewsController.MarkRead is in the protocol but not bound",
      ],
    ],
    [
      "a bound method missing from the protocol",
      inStep.replace("Sync(force: boolean): NewsFeedDTO;", ""),
      ["NewsController.Sync is bound (1 argument) but missing from the protocol"],
    ],
    [
      "another number of arguments",
      inStep.replace("Sync(force: boolean)", "Sync()"),
      ["NewsController.Sync takes 0 arguments in the protocol but is bound with 1 argument"],
    ],
    [
      "a bound controller missing from the protocol",
      inStep.replace(/ {2}NewsController: \{[^}]*\};/, ""),
      ["NewsController is bound but missing from the protocol"],
    ],
  ])("%s", (_name, controllers, problems) => {
    expect(checkProtocol(bindings, protocol(controllers))).toEqual(problems);
  });

  test("a method renamed in the bindings", () => {
    expect(checkProtocol(bindings.replace("MarkSeen", "MarkRead"), protocol(inStep))).toEqual([
      "NewsController.MarkRead is bound (1 argument) but missing from the protocol",
      "NewsController.MarkSeen is in the protocol but not bound",
    ]);
  });
});
