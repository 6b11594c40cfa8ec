import { describe, expect, it } from "vitest";
import { findDefinition, quickOpenResults, rememberRecent, type SearchHit } from "../src/logic/quick-open";

const hit = (fullPath: string, extra: Partial<SearchHit> = {}): SearchHit => ({
  name: fullPath.slice(fullPath.lastIndexOf("/") + 1),
  relativePath: fullPath.split("/").slice(2).join("/"),
  fullPath,
  ...extra,
});

function recordingSearch(results: (vault: string, query: string, limit: number) => SearchHit[]) {
  const calls: Array<[string, string, number]> = [];
  const search = async (vault: string, query: string, limit: number) => {
    calls.push([vault, query, limit]);
    return results(vault, query, limit);
  };
  return { calls, search };
}

const many = (vault: string, n: number) => Array.from({ length: n }, (_, i) => hit(`${vault}/f${i}.md`));

describe("quick open", () => {
  it("searches the chosen vault with limit 50", async () => {
    const { calls, search } = recordingSearch((v) => many(v, 80));
    const results = await quickOpenResults(search, " note ", "/a", ["/a", "/b"], []);
    expect(calls).toEqual([["/a", "note", 50]]);
    expect(results).toHaveLength(50);
  });

  it("searches every vault with 30 each and keeps the first 50 overall", async () => {
    const { calls, search } = recordingSearch((v) => many(v, 30));
    const results = await quickOpenResults(search, "x", null, ["/a", "/b"], []);
    expect(calls).toEqual([["/a", "x", 30], ["/b", "x", 30]]);
    expect(results).toHaveLength(50);
    expect(results[30].fullPath).toBe("/b/f0.md");
  });

  it("without text puts recent files of the scope first, drops duplicates and keeps 30", async () => {
    const recent = [hit("/b/f3.md"), hit("/elsewhere/z.md")];
    const { calls, search } = recordingSearch((v, _q, limit) => many(v, limit));
    const all = await quickOpenResults(search, "", null, ["/a", "/b"], recent);
    expect(calls).toEqual([["/a", "", 15], ["/b", "", 15]]);
    expect(all).toHaveLength(30);
    expect(all[0].fullPath).toBe("/b/f3.md");
    expect(all.filter((h) => h.fullPath === "/b/f3.md")).toHaveLength(1);
    expect(all.some((h) => h.fullPath.startsWith("/elsewhere"))).toBe(false);

    const one = recordingSearch((v, _q, limit) => many(v, limit));
    await quickOpenResults(one.search, "", "/a", ["/a", "/b"], recent);
    expect(one.calls).toEqual([["/a", "", 20]]);
  });

  it("keeps recent files newest first without repeats", () => {
    let recent: SearchHit[] = [];
    for (const p of ["/a/1", "/a/2", "/a/1"]) recent = rememberRecent(recent, hit(p));
    expect(recent.map((h) => h.fullPath)).toEqual(["/a/1", "/a/2"]);
  });
});

describe("go to definition", () => {
  it("asks for an exported declaration first", async () => {
    const { calls, search } = recordingSearch((_v, q) => (q === "?export Widget" ? [hit("/a/w.ts", { lineNumber: 3 })] : []));
    expect((await findDefinition(search, "/a", "Widget"))?.fullPath).toBe("/a/w.ts");
    expect(calls).toEqual([["/a", "?export Widget", 5]]);
  });

  it("falls back to any mention with limit 3", async () => {
    const { calls, search } = recordingSearch((_v, q) => (q === "?Widget" ? [hit("/a/u.ts")] : []));
    expect((await findDefinition(search, "/a", "Widget"))?.fullPath).toBe("/a/u.ts");
    expect(calls).toEqual([["/a", "?export Widget", 5], ["/a", "?Widget", 3]]);
  });
});
