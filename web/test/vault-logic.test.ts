import { describe, expect, it } from "vitest";
import { importCandidates, importSpecifierOnLine, probeImport, resolveImport } from "../src/logic/import-probe";
import { joinPath, parentOf, terminalFolderFor } from "../src/logic/paths";
import { sortEntries } from "../src/logic/tree";

describe("import paths", () => {
  it("probes extensions, index files and the package root in order", () => {
    expect(importCandidates("/v/pkg/src/index")).toEqual([
      "/v/pkg/src/index",
      "/v/pkg/src/index.tsx",
      "/v/pkg/src/index.ts",
      "/v/pkg/src/index.jsx",
      "/v/pkg/src/index.js",
      "/v/pkg/src/index.json",
      "/v/pkg/src/index/index.tsx",
      "/v/pkg/src/index/index.ts",
      "/v/pkg/src/index/index.jsx",
      "/v/pkg/src/index/index.js",
      "/v/pkg/index.ts",
      "/v/pkg/index.tsx",
    ]);
    expect(importCandidates("/v/a/style.css")).toEqual(["/v/a/style.css"]);
  });

  it("takes the first candidate that reads as text", async () => {
    const tried: string[] = [];
    const found = await probeImport(async (p) => {
      tried.push(p);
      return p.endsWith("/util/index.ts") ? "export {}" : undefined;
    }, "/v/src/util");
    expect(found).toEqual({ path: "/v/src/util/index.ts", text: "export {}" });
    expect(tried.at(-1)).toBe("/v/src/util/index.ts");
    expect(tried).toHaveLength(8);
  });

  it("resolves relative specifiers against the importing file", () => {
    expect(resolveImport("/v/src/app/main.ts", "../lib/x")).toBe("/v/src/lib/x");
    expect(resolveImport("/v/src/main.ts", "./x")).toBe("/v/src/x");
    expect(resolveImport("/v/src/main.ts", "react")).toBeUndefined();
    expect(importSpecifierOnLine(`import { a } from "./a";`)).toBe("./a");
    expect(importSpecifierOnLine(`const b = require('../b')`)).toBe("../b");
    expect(importSpecifierOnLine(`const c = 1;`)).toBeUndefined();
  });
});

describe("tree and paths", () => {
  it("sorts folders first, then by name", () => {
    const sorted = sortEntries([
      { name: "b.md", path: "/v/b.md", isDirectory: false },
      { name: "zeta", path: "/v/zeta", isDirectory: true },
      { name: "A.md", path: "/v/A.md", isDirectory: false },
      { name: "alpha", path: "/v/alpha", isDirectory: true },
      { name: "note10.md", path: "/v/note10.md", isDirectory: false },
      { name: "note9.md", path: "/v/note9.md", isDirectory: false },
    ]);
    expect(sorted.map((e) => e.name)).toEqual(["alpha", "zeta", "A.md", "b.md", "note9.md", "note10.md"]);
  });

  it("joins with a slash and starts terminals in the vault or the parent of a file-like vault", () => {
    expect(joinPath("/v", "a")).toBe("/v/a");
    expect(joinPath("/", "a")).toBe("/a");
    expect(parentOf("/v/a.md")).toBe("/v");
    expect(terminalFolderFor("/home/u/notes")).toBe("/home/u/notes");
    expect(terminalFolderFor("/home/u/site.com")).toBe("/home/u");
    expect(terminalFolderFor(null)).toBeUndefined();
  });
});
