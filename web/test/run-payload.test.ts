import { describe, expect, it } from "vitest";
import { buildRunPayload, portOrDefault, runPort } from "../src/logic/run-payload";

const context = {
  accessToken: "tok",
  apiBase: "https://ws.example/api/v1",
  user: { id: "u1", name: "Ada", email: undefined },
  organization: { id: "o1" },
  now: 1_700_000_000_000,
  port: 8650,
};

describe("run payload", () => {
  it("builds the request from a prompt with a session", () => {
    const payload = buildRunPayload(
      { chat_id: "c1", session_id: "s1", input: "hi", model: "m", provider: "kragent", gateway_key: "k" },
      context,
    );
    expect(payload).toEqual({
      chat_id: "c1",
      run_id: "run_1700000000000",
      url: "http://127.0.0.1:8650/v1/runs",
      actualSessionId: "s1",
      access_token: "tok",
      syncUrl: "https://ws.example/api/v1",
      device_pid: 1024,
      headers: {
        "Content-Type": "application/json",
        Authorization: "Bearer k",
        "X-Kestrune-Token": "tok",
        "X-Kestrune-Api-Url": "https://ws.example/api/v1",
        "X-KRAgent-Session-Id": "s1",
        "X-Corvid-Session-Id": "s1",
      },
      body: {
        chat_id: "c1",
        run_id: "run_1700000000000",
        input: "hi",
        model: "m",
        session_id: "s1",
        kestrune_token: "tok",
        kestrune_base_url: "https://ws.example/api/v1",
        user_context: {
          access_token: "tok",
          sync_url: "https://ws.example/api/v1",
          user_id: "u1",
          user_name: "Ada",
          organization_id: "o1",
          timestamp: "2023-11-14T22:13:20.000Z",
        },
      },
    });
  });

  it("uses the prompt's run id, the chat as session, an empty bearer and no session headers without a session", () => {
    const payload = buildRunPayload({ chat_id: "c2", run_id: "r9", input: "x", provider: "corvid" }, context);
    expect(payload.run_id).toBe("r9");
    expect(payload.body.run_id).toBe("r9");
    expect(payload.actualSessionId).toBe("c2");
    expect(payload.headers.Authorization).toBe("Bearer ");
    expect(payload.headers).not.toHaveProperty("X-KRAgent-Session-Id");
    expect(payload.body).not.toHaveProperty("session_id");
  });

  it.each([
    [undefined, 9000, 8650],
    ["kestrune", 9000, 8650],
    ["kragent", 9000, 8650],
    ["corvid", 9000, 9000],
    ["corvid", 0, 8650],
    ["corvid", undefined, 8650],
  ])("provider %s with configured port %s runs on %s", (provider, configured, expected) => {
    expect(runPort(provider, configured)).toBe(expected);
  });

  it("takes 8650 for a falsy gateway port", () => {
    expect(portOrDefault(0)).toBe(8650);
    expect(portOrDefault(null)).toBe(8650);
    expect(portOrDefault(7001)).toBe(7001);
  });
});
