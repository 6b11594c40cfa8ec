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
    // Fixed file names: the program embeds out/ file by file, and a set of files that stays the
    // same from build to build keeps that step's inputs known to the build system.
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name].js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: "assets/[name][extname]",
      },
    },
  },
  test: {
    include: ["test/**/*.test.ts"],
    environment: "node",
  },
});
