import { defineConfig } from "vitest/config";

// The page is served from the program's own origin with absolute asset paths, and its build
// output goes to the repository's out/ folder, from which the program embeds it.
export default defineConfig({
  base: "/",
  build: {
    outDir: "../out",
    emptyOutDir: true,
    assetsDir: "assets",
    target: "es2022",
    sourcemap: false,
  },
  test: {
    include: ["test/**/*.test.ts"],
    environment: "node",
  },
});
