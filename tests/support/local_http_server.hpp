#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kestrune::testing {

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string target;
    // In the order and spelling they were sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Every value of the header `name`, compared without regard to case.
    std::vector<std::string> header_values(std::string_view name) const;
};

// How the server answers one request: a status line, headers, then the body in pieces, each
// sent on its own after an optional pause.
struct ScriptedResponse {
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds pause_before{0};
    };
    enum class Framing {
        content_length, // the pieces' total length is announced
        chunked,        // each piece is one chunk
    };
    enum class Ending {
        keep_alive,  // the body is ended properly; the connection takes the next request
        hold_open,   // the body is left open: nothing more is sent until the client leaves
        cut,         // the connection is closed in the middle of the body
        repeat_last, // the last piece is sent again and again until the client leaves
    };

    int status = 200;
    std::string reason = "OK";
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Piece> pieces;
    Framing framing = Framing::content_length;
    Ending ending = Ending::keep_alive;
    // Nothing at all is answered (the connection is held until the client leaves).
    bool silent = false;
    std::chrono::milliseconds repeat_interval{2};

    static ScriptedResponse json(std::string body, int status = 200, std::string reason = "OK");
    // An event stream of `pieces` sent one by one, the connection then held open.
    static ScriptedResponse event_stream(std::vector<Piece> pieces,
                                         Ending ending = Ending::hold_open);
};

// A small HTTP/1.1 server on 127.0.0.1 (a free port) that answers each request with what
// `respond` scripts for it and records every request. Each connection has its own thread; the
// destructor ends them all, also those holding a connection open.
class LocalHttpServer {
public:
    using Respond = std::function<ScriptedResponse(const ReceivedRequest&)>;

    explicit LocalHttpServer(Respond respond);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "") const;

    std::vector<ReceivedRequest> requests() const;
    // Waits until `count` requests have arrived.
    bool wait_for_requests(std::size_t count,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until `count` responses have had their status line and headers sent.
    bool wait_for_answers(std::size_t count,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Waits until every connection accepted so far has ended, from either side, and at least
    // one was accepted: once a client's requests are in, this tells that it has let go.
    bool wait_until_all_closed(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    void accept_loop();
    void serve(int connection);
    bool send_response(int connection, const ScriptedResponse& response);
    // Sends all of `bytes` unless the peer leaves or the server stops first.
    bool send_all(int connection, std::string_view bytes) const;
    // Waits `pause` unless the server stops first; false when it stops.
    bool pause(std::chrono::milliseconds pause) const;
    // Waits until the peer closes the connection or the server stops.
    void hold(int connection) const;

    Respond respond_;
    int listener_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedRequest> requests_;
    std::size_t answers_ = 0;
    std::size_t accepted_ = 0;
    std::size_t closed_ = 0;

    std::mutex threads_mutex_;
    std::list<std::thread> connections_;
    std::thread acceptor_;
};

} // namespace kestrune::testing
