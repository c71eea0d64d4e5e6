import { defineConfig } from "vitest/config";
import solid from "vite-plugin-solid";

// The built page has exactly three scripts: the main one ("index"), the toolkit code shared
// by the other two together with the tooltip ("Tooltip"), and the translation view with the
// searchable drop-down and the bridge to the native side ("Translation").
function chunkOf(id: string): string | undefined {
  const path = id.replace(/\\/g, "/");
  if (path.includes("/node_modules/")) return "Tooltip";
  if (path.includes("/src/components/Tooltip") || path.includes("/src/components/icons")) return "Tooltip";
  if (path.includes("/src/translation/") || path.endsWith("/src/bridge.ts")) return "Translation";
  if (path.includes("/src/components/SearchableSelect") || path.includes("/src/components/useClipboardCopy")) return "Translation";
  return undefined;
}

export default defineConfig({
  plugins: [solid()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
    rollupOptions: {
      output: {
        manualChunks: chunkOf,
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    include: ["tests/unit/**/*.test.ts", "tests/component/**/*.test.tsx"],
    setupFiles: ["tests/component/setup.ts"],
    // Bounds for a test that hangs, not for speed: a loaded machine may be slow.
    testTimeout: 60000,
    hookTimeout: 60000,
  },
});
