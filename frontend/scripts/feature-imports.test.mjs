import { join } from "node:path";
import { RuleTester } from "eslint";
import { describe, it } from "vitest";

import { featureImports } from "./feature-imports.mjs";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = join(import.meta.dirname, "../src");
const inFile = (path) => join(src, path);
const tester = new RuleTester({ languageOptions: { ecmaVersion: 2024, sourceType: "module" } });

const allowed = [
  ["app/routes.tsx", 'import { LibraryScreen } from "../features/library";'],
  ["app/routes.tsx", 'import { LibraryScreen } from "../features/library/index";'],
  ["features/instance/OverviewTab.tsx", 'import { useLibraryStore } from "../library";'],
  ["features/library/LibraryScreen.tsx", 'import { useLibraryStore } from "./store";'],
  ["features/library/LibraryScreen.test.tsx", 'const { fakeBackend } = await import("../testkit");'],
  ["features/testkit.tsx", 'import { createQueryClient } from "../api/queries";'],
  ["app/AppShell.tsx", 'import { useQuery } from "@tanstack/react-query";'],
];

const refused = [
  ["app/routes.tsx", 'import { LibraryScreen } from "../features/library/LibraryScreen";', "../features/library"],
  ["features/instance/OverviewTab.tsx", 'import { useLibraryStore } from "../library/store";', "../library"],
  ["features/instance/ModsTab.test.tsx", 'const { LibraryScreen } = await import("../library/LibraryScreen");', "../library"],
  ["ui/index.ts", 'export { LibraryScreen } from "../features/library/LibraryScreen";', "../features/library"],
  ["features/testkit.tsx", 'import { useLibraryStore } from "./library/store";', "./library"],
];

tester.run("feature-imports", featureImports, {
  valid: allowed.map(([file, code]) => ({ filename: inFile(file), code })),
  invalid: refused.map(([file, code, index]) => ({
    filename: inFile(file),
    code,
    errors: [{ messageId: "private", data: { feature: "library", index, source: code.match(/"([^"]+)"/)[1] } }],
  })),
});
