/*
 * Checks that HttpTransfer gives a chunked body to its callback whole and in order when the
 * callback answers Intake::held_back, which pauses the transfer so the same bytes come again after
 * resume. A local server sends 300 pieces of about 1 KB. The loop runs until the transfer is
 * finished or paused, then resumes it.
 */
#include "kragent/http_transfer.hpp"
#include "local_http_server.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace kestrune::kragent;
using kestrune::testing::LocalHttpServer;
using kestrune::testing::ReceivedRequest;
using kestrune::testing::ScriptedResponse;

TEST(HttpTransfer, ABodyHeldBackComesAgainWholeAndInOrderAfterResume) {
    std::string body;
    ScriptedResponse answer;
    // Each piece carries its index and a letter run, so a lost, repeated or reordered piece makes
    // received differ from body.
    for (int i = 0; i < 300; ++i) {
        std::string piece = std::to_string(i) + ":" + std::string(1000, 'a' + i % 26) + "\n";
        body += piece;
        answer.pieces.push_back({piece});
    }
    answer.framing = ScriptedResponse::Framing::chunked;
    LocalHttpServer server([&](const ReceivedRequest&) { return answer; });
    auto client = HttpClient::build(HttpClientSettings{});
    ASSERT_TRUE(client.ok()) << client.error();

    TransferLoop loop;
    std::string received;
    bool hold = true;
    int held = 0;
    HttpTransfer transfer(loop, *client,
                          HttpRequest{HttpRequest::Method::get, server.url("/"), {}, {}},
                          [&](std::string_view bytes) {
                              // Every second piece is held back once before it is taken.
                              hold = !hold;
                              // hold starts true and flips on each call, so the first call is
                              // taken and every second call is held back without its bytes being
                              // appended.
                              if (hold) {
                                  ++held;
                                  return Intake::held_back;
                              }
                              received.append(bytes);
                              return Intake::taken;
                          });
    while (!transfer.finished()) {
        loop.run_until([&] { return transfer.finished() || transfer.paused(); });
        transfer.resume();
    }
    EXPECT_FALSE(transfer.failure()) << transfer.failure()->cause;
    // More than 10 holds shows the held-back path was really taken, not a body delivered in a few
    // calls.
    EXPECT_GT(held, 10);
    EXPECT_EQ(received.size(), body.size());
    EXPECT_TRUE(received == body);
}

} // namespace
