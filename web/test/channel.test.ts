import { afterEach, describe, expect, it, vi } from "vitest";
import { invokeCommand, listenEvent } from "../src/bridge/channel";
import { fakeHost, settle } from "./fake-host";

afterEach(() => vi.restoreAllMocks());

describe("invoke wrapper", () => {
  it("resolves undefined without calling anything when the program's internals are absent", async () => {
    expect(await invokeCommand(undefined, "fs_read_dir", { dirPath: "/x" })).toBeUndefined();
    expect(await invokeCommand({}, "fs_read_dir", { dirPath: "/x" })).toBeUndefined();
  });

  it("resolves the answer and sends no argument object for a command without arguments", async () => {
    const host = fakeHost((cmd) => (cmd === "gateway_get_port" ? 9000 : null));
    expect(await invokeCommand(host.win, "gateway_get_port")).toBe(9000);
    expect(host.calls).toEqual([{ cmd: "gateway_get_port", args: undefined }]);
  });

  it("turns a rejection into undefined with a warning naming the command and the reason", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost(() => {
      throw "Directory does not exist: /missing";
    });
    expect(await invokeCommand(host.win, "fs_read_dir", { dirPath: "/missing" })).toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0].join(" ")).toContain("fs_read_dir");
    expect(warn.mock.calls[0].join(" ")).toContain("Directory does not exist: /missing");
  });
});

describe("listen wrapper", () => {
  it("hands the callback the payload, not the envelope", async () => {
    const host = fakeHost();
    const seen: unknown[] = [];
    listenEvent(host.win, "fs:vault-changed", (p) => seen.push(p));
    await settle();
    host.emit("fs:vault-changed", { vaultPath: "/v" });
    expect(seen).toEqual([{ vaultPath: "/v" }]);
  });

  it("gives the program what the callback answers, so a promise can hold back the events", async () => {
    const host = fakeHost();
    const taken = Promise.resolve("drawn");
    listenEvent(host.win, "terminal:data", () => taken);
    await settle();
    expect(host.emit("terminal:data", { sessionId: "session-0", data: "x" })).toEqual([taken]);
  });

  it("removes a subscription that is cancelled before it registers, and never calls back", async () => {
    const host = fakeHost();
    host.holdRegistrations();
    const seen: unknown[] = [];
    const unsubscribe = listenEvent(host.win, "terminal:data", (p) => seen.push(p));
    unsubscribe();
    host.releaseRegistrations();
    await settle();
    host.emit("terminal:data", { sessionId: "session-0", data: "x" });
    expect(seen).toEqual([]);
    expect(host.unlistened).toBe(1);
    expect(host.listenerCount("terminal:data")).toBe(0);
  });

  it("removes a registered subscription at once and ignores a second unsubscribe", async () => {
    const host = fakeHost();
    const seen: unknown[] = [];
    const unsubscribe = listenEvent(host.win, "terminal:data", (p) => seen.push(p));
    await settle();
    unsubscribe();
    unsubscribe();
    host.emit("terminal:data", { data: "late" });
    expect(seen).toEqual([]);
    expect(host.unlistened).toBe(1);
  });

  it("is a no-op without internals and warns when the event module is missing", async () => {
    expect(listenEvent(undefined, "x", () => {})).toBeTypeOf("function");
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const host = fakeHost();
    delete host.win.__AERIE__;
    listenEvent(host.win, "x", () => {});
    await settle();
    expect(warn).toHaveBeenCalled();
  });
});
