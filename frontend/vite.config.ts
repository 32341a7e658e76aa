import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The build is embedded into the launcher executable; asset names carry a
// content hash so the web view never shows a stale script after an update.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    // The main script is budgeted by scripts/check-build.mjs instead.
    chunkSizeWarningLimit: 2000,
  },
  test: {
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "scripts/**/*.test.mjs"],
    environment: "node",
    // A screen test takes a second or two; on a loaded machine several
    // times that, which is no failure of the screen.
    testTimeout: 30000,
  },
});
