// Lint rules of the web interface. Only src/runtime/ may touch the
// transports (the window's channel and hook, the test host's socket):
// everything else goes through its call and on.
import js from "@eslint/js";
import globals from "globals";
import tseslint from "typescript-eslint";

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
    },
  },
  {
    files: ["src/runtime/**/*.ts"],
    rules: { "no-restricted-globals": "off", "no-restricted-properties": "off" },
  },
  {
    // Node scripts whose page callbacks run in the browser.
    files: ["tests/**/*.mjs", "scripts/**/*.mjs"],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
);
