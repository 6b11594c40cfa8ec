import { describe, expect, it } from "vitest";
import { importCandidates, importSpecifierOnLine, probeImport, resolveImport } from "../src/logic/import-probe";
import { joinPath, nameProblem, parentOf, pathInVault, renameSelection, terminalFolderFor, vaultsInside } from "../src/logic/paths";
import { compareNames, nameClash, sortEntries } from "../src/logic/tree";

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
  });

  it("tries a path with a dot in its last segment as written, then with the extensions", async () => {
    expect(importCandidates("/v/ui/button.styles").slice(0, 3)).toEqual(["/v/ui/button.styles", "/v/ui/button.styles.tsx", "/v/ui/button.styles.ts"]);
    const found = await probeImport(async (p) => (p === "/v/ui/button.styles.ts" ? "export {}" : undefined), "/v/ui/button.styles");
    expect(found?.path).toBe("/v/ui/button.styles.ts");
    expect((await probeImport(async (p) => (p === "/v/a/style.css" ? "a{}" : undefined), "/v/a/style.css"))?.path).toBe("/v/a/style.css");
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
  it("sorts folders first, then by name without regard to case, numbers by value", () => {
    const entry = (name: string, isDirectory = false) => ({ name, path: `/v/${name}`, isDirectory });
    const sorted = sortEntries(
      ["b.md", "zeta/", "a.md", "A.md", "alpha/", "note10.md", "note9.md", "note09.md", "_draft.md", "Ärger.md", "10/", "9/"].map((n) =>
        n.endsWith("/") ? entry(n.slice(0, -1), true) : entry(n),
      ),
    );
    expect(sorted.map((e) => e.name)).toEqual(["9", "10", "alpha", "zeta", "_draft.md", "A.md", "a.md", "b.md", "note9.md", "note09.md", "note10.md", "Ärger.md"]);
  });

  it("orders names the same way whatever the locale", () => {
    expect(compareNames("Zebra", "apple")).toBeGreaterThan(0);
    expect(compareNames("file2", "file10")).toBeLessThan(0);
    expect(compareNames("same", "same")).toBe(0);
    expect(compareNames("a", "ab")).toBeLessThan(0);
  });

  it("says why a typed name cannot be used", () => {
    expect(nameProblem("plan")).toBeUndefined();
    expect(nameProblem("a/b")).toBe('A name cannot hold "/": it separates folders.');
    expect(nameProblem("")).toBe("Type a name.");
    expect(nameProblem("..")).toContain("names a folder itself");
    expect(pathInVault("/home/u/notes/made", ["/home/u/notes"])).toBe("notes/made");
    expect(pathInVault("/home/u/notes", ["/home/u/notes"])).toBe("notes");
  });

  it("selects a file's name without its extension for a rename, a folder's whole name", () => {
    const cases: Array<[name: string, isDirectory: boolean, selected: string]> = [
      ["plan.md", false, "plan"],
      ["archive.tar.gz", false, "archive.tar"],
      ["README", false, "README"],
      [".gitignore", false, ".gitignore"],
      [".env.local", false, ".env"],
      ["draft.", false, "draft"],
      ["notes.v2", true, "notes.v2"],
      ["", false, ""],
    ];
    for (const [name, isDirectory, selected] of cases) {
      const [start, end] = renameSelection(name, isDirectory);
      expect(name.slice(start, end), name).toBe(selected);
    }
  });

  it("joins with a slash and starts terminals in the vault or the parent of a file-like vault", () => {
    expect(joinPath("/v", "a")).toBe("/v/a");
    expect(joinPath("/", "a")).toBe("/a");
    expect(parentOf("/v/a.md")).toBe("/v");
    expect(terminalFolderFor("/home/u/notes")).toBe("/home/u/notes");
    expect(terminalFolderFor("/home/u/site.com")).toBe("/home/u");
    expect(terminalFolderFor(null)).toBeUndefined();
  });

  it("refuses a name the folder holds, and lets only a file replace a file once the user agrees", () => {
    const listing = [
      { name: "b.md", path: "/v/b.md", isDirectory: false },
      { name: "sub", path: "/v/sub", isDirectory: true },
    ];
    const file = { isDirectory: false };
    const folder = { isDirectory: true };
    // [name, what is moved there (none for a new item), what it meets]
    const cases: Array<[string, typeof file | undefined, string]> = [
      ["c.md", undefined, "free"],
      ["b.md", undefined, "taken"],
      ["sub", undefined, "taken"],
      ["B.md", undefined, "free"],
      ["b.md", file, "replace"],
      ["b.md", folder, "taken"],
      ["sub", file, "taken"],
      ["sub", folder, "taken"],
      ["c.md", folder, "free"],
    ];
    for (const [name, moving, clash] of cases) expect(nameClash(listing, name, moving), `${name} ${JSON.stringify(moving)}`).toBe(clash);
  });

  it("names the vaults that a deletion would take with it", () => {
    const vaults = ["/home/u/notes", "/home/u/notes/sub/inner", "/home/u/notes/sub-two", "/home/u/other"];
    expect(vaultsInside(["/home/u/notes/sub"], vaults)).toEqual(["/home/u/notes/sub/inner"]);
    expect(vaultsInside(["/home/u/notes/sub/inner/x.md", "/home/u/notes/a.md"], vaults)).toEqual([]);
  });
});
