import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The build is embedded into the launcher executable; asset names carry a
// content hash so the web view never shows a stale script after an update.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
