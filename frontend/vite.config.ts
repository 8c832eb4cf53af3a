import { svelte } from "@sveltejs/vite-plugin-svelte";
import { svelteTesting } from "@testing-library/svelte/vite";
import { defineConfig } from "vitest/config";

// The window serves dist/ from memory with index.html's folder as the site root, so the default
// absolute /assets/... references resolve; fonts stay files (no network, no inlining into CSS).
export default defineConfig({
  // Under Vitest, Svelte resolves to its browser build, so that component tests can mount components.
  plugins: [svelte(), svelteTesting({ autoCleanup: false })],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    reportCompressedSize: false,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
