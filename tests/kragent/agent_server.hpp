#pragma once

#include "local_http_server.hpp"
#include "test_page.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace kestrune::testing {

// An agent server on 127.0.0.1: answers every POST with `run_answer` and every other request
// with `events`.
inline std::unique_ptr<LocalHttpServer> agent_server(ScriptedResponse run_answer,
                                                     ScriptedResponse events) {
    return std::make_unique<LocalHttpServer>(
        [run_answer = std::move(run_answer), events = std::move(events)](const ReceivedRequest& r) {
            return r.method == "POST" ? run_answer : events;
        });
}

// One server-sent event whose data is `data`, with LF line ends.
inline ScriptedResponse::Piece sse(const std::string& data) {
    return {"data: " + data + "\n\n"};
}

// The page's run payload for `url`.
inline aerie::Json run_payload(const std::string& url, const std::string& chat_id = "chat-1") {
    return aerie::Json{{"chat_id", chat_id},
                       {"run_id", nullptr},
                       {"url", url},
                       {"headers", {{"Authorization", "Bearer k"}}},
                       {"body", {{"prompt", "hi"}}},
                       {"actualSessionId", "s1"},
                       {"access_token", "tok"},
                       {"syncUrl", "https://api.example/v1"},
                       {"device_pid", 1024}};
}

inline void start_run(TestPage& page, const aerie::Json& payload) {
    auto answer = page.call("kragent_run_request", aerie::Json{{"data", payload}});
    if (!answer.ok || !answer.value.is_null())
        ADD_FAILURE() << "the run was not started: " << answer.value.dump();
}

} // namespace kestrune::testing
