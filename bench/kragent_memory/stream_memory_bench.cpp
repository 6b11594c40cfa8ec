// The memory one agent run takes while it reads a fast event stream of 400 MB whose events the
// mapping ignores, against the size of that stream as the reference. The server on 127.0.0.1
// sends as fast as the connection takes it; the figure is the growth of the process's peak
// resident memory over the run.
#include "framework/core/application.hpp"
#include "kragent/kragent_state.hpp"
#include "process_status.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using kestrune::testing::status_kib;

// 400 MiB, that is 400 × 2^20 bytes.
constexpr std::size_t stream_size = 400u << 20;

// send may take only part of the bytes, so it is repeated on the rest. MSG_NOSIGNAL turns a closed
// peer into an error rather than SIGPIPE. The result is false on any error or zero-byte send.
bool send_all(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Reads one request: its head and as much body as its Content-Length announces.
std::string read_request(int socket) {
    std::string request;
    char buffer[4096];
    std::size_t body_length = 0, head_end = std::string::npos;
    // Reads until the head's end is found and the request holds the head, the 4-byte blank line
    // and the body. With the head ending at 120 and Content-Length 15, that is 139 bytes. A close
    // or error returns whatever arrived.
    while (head_end == std::string::npos || request.size() < head_end + 4 + body_length) {
        ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, static_cast<std::size_t>(got));
        if (head_end == std::string::npos &&
            (head_end = request.find("\r\n\r\n")) != std::string::npos) {
            // The header counts only if it lies inside the head. stoul parses the digits after the
            // 16 characters of "Content-Length: ".
            auto length = request.find("Content-Length: ");
            if (length != std::string::npos && length < head_end)
                body_length = std::stoul(request.substr(length + 16));
        }
    }
    return request;
}

// Answers the run's POST with its id and its events request with the stream, then closes.
class StreamingServer {
public:
    // Port 0 lets the kernel pick a free loopback port, and getsockname reads it back. Any failure
    // aborts.
    StreamingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            std::abort();
        port_ = ntohs(address.sin_port);
        // Started only after port_ is set, since serve() runs alongside url().
        thread_ = std::thread([this] { serve(); });
    }
    // Blocks until both connections have been served, since the thread ends only then.
    ~StreamingServer() {
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/runs"; }
    // Whether the client has let go of the stream after it was sent whole.
    bool done() const { return done_; }

private:
    void serve() {
        // Exactly two connections: the POST and the events request, told apart by method, in
        // either order.
        for (int served = 0; served < 2; ++served) {
            int connection = ::accept(listener_, nullptr, nullptr);
            if (connection < 0)
                std::abort();
            std::string request = read_request(connection);
            if (request.starts_with("POST")) {
                send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                     "Content-Length: 15\r\nConnection: close\r\n\r\n"
                                     "{\"run_id\":\"r1\"}");
            } else {
                send_stream(connection);
                // Draining until the client closes makes done() mean the client let go, not merely
                // that the bytes were sent.
                char rest[256];
                while (::recv(connection, rest, sizeof rest, 0) > 0) {
                }
                done_ = true;
            }
            ::close(connection);
        }
    }

    static void send_stream(int connection) {
        send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n"
                             "Connection: close\r\n\r\n");
        const std::string event =
            "data: {\"event\":\"tool.progress\",\"pad\":\"" + std::string(1000, 'x') + "\"}\n\n";
        std::string block;
        // Whole events fill the block to at least 1 MiB, so no event is split between blocks.
        while (block.size() < (1u << 20))
            block += event;
        // Whole blocks are sent until the total reaches stream_size. A failed send stops early and
        // skips the end marker.
        for (std::size_t sent = 0; sent < stream_size; sent += block.size())
            if (!send_all(connection, block))
                return;
        // Shutting down only the write side ends the stream for the client while the drain in
        // serve() still reads.
        send_all(connection, "data: [DONE]\n\n");
        ::shutdown(connection, SHUT_WR);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

} // namespace

int main() {
    auto kragent = kestrune::kragent::KragentState::create();
    if (!kragent)
        std::abort();
    aerie::Builder builder;
    builder.manage(*kragent);
    aerie::ApplicationContext context;
    context.config.identifier = "com.kestrune.bench";
    auto app = builder.build(std::move(context));
    if (!app)
        std::abort();

    StreamingServer server;
    // The baseline is taken after the application and server exist, so their own memory is not
    // counted as growth.
    const long before = status_kib("VmRSS");
    const auto started = std::chrono::steady_clock::now();
    kestrune::kragent::RunRequest request;
    request.chat_id = "chat-1";
    request.url = server.url();
    (*kragent)->start_run((*app)->handle(), std::move(request));
    // Polls every 20 ms until the server has seen the client close the stream.
    while (!server.done())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // VmHWM is the process's peak resident memory. Growth of 8 MB against the 400 MB stream prints
    // ratio 0.020.
    const double grown_mb = static_cast<double>(status_kib("VmHWM") - before) / 1024;
    const double stream_mb = static_cast<double>(stream_size >> 20);
    std::printf("one agent run over a %.0f MB stream of ignored events (%.1f s): peak memory grew "
                "by %.1f MB against the stream's %.0f MB, ratio %.3f\n",
                stream_mb, seconds, grown_mb, stream_mb, grown_mb / stream_mb);
    (*app)->shutdown();
    return 0;
}
