// Lint rules of the web interface. Only src/runtime/ may touch the
// transports (the window's channel and hook, the test host's socket):
// everything else goes through its call and on, and screens call through
// backendCall (src/api/backend), which logs failures. A feature is reached
// from outside only through its index.ts. The hooks rules of React apply.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

import { featureImports } from "./scripts/feature-imports.mjs";

const transports = [
  { name: "kestruneShell", message: "Reach the backend through src/runtime (call, on)." },
  { name: "__kestruneEmit", message: "Reach the backend through src/runtime (call, on)." },
  { name: "WebSocket", message: "Reach the backend through src/runtime (call, on)." },
];

export default tseslint.config(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}"],
    plugins: { "react-hooks": reactHooks, kestrune: { rules: { "feature-imports": featureImports } } },
    rules: {
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", destructuredArrayIgnorePattern: "^_" },
      ],
      "no-restricted-globals": ["error", ...transports],
      "no-restricted-properties": [
        "error",
        ...transports.map(({ name, message }) => ({ property: name, message })),
        { property: "messageHandlers", message: "Reach the backend through src/runtime (call, on)." },
      ],
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(^|/)runtime(/index)?$",
              importNames: ["call"],
              message: "Call the backend through backendCall (src/api/backend).",
            },
          ],
        },
      ],
      "kestrune/feature-imports": "error",
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
    },
  },
  {
    files: ["src/runtime/**/*.ts"],
    rules: { "no-restricted-globals": "off", "no-restricted-properties": "off" },
  },
  {
    // The calling wrapper itself, and the page's logger, whose failures
    // must not be logged again through it.
    files: ["src/runtime/**/*.ts", "src/api/backend.ts", "src/log/index.ts"],
    rules: { "no-restricted-imports": "off" },
  },
  {
    // Node scripts whose page callbacks run in the browser.
    files: ["tests/**/*.mjs", "scripts/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
