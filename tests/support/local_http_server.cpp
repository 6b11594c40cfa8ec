/*
 * Implements LocalHttpServer. The constructor binds a loopback socket on a port the kernel chooses
 * and starts one acceptor thread. Each accepted connection then gets its own thread, which reads
 * requests, records them, asks respond_ for a ScriptedResponse and writes that out. A pipe,
 * stop_pipe_, is polled alongside every socket wait and every pause, so the one byte the
 * destructor writes to it wakes and ends all threads. mutex_ guards the recorded requests and the
 * counters answers_, accepted_ and closed_, and each change of them is signalled on changed_ for
 * the wait_for_* methods.
 */
#include "local_http_server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrune::testing {
namespace {

bool same_name(std::string_view a, std::string_view b) {
    // The sizes are compared first, so strncasecmp sees the whole of both names; "content-length"
    // matches "Content-Length", but "Content" does not.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string chunk(std::string_view bytes) {
    char size[32];
    // The size is written in hex: a 26-byte piece becomes "1a\r\n", then the bytes, then "\r\n".
    // An empty piece gives "0\r\n\r\n", the same bytes that end a chunked body.
    std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    return std::string(size) + std::string(bytes) + "\r\n";
}

// Parses the request head (request line and headers, without the blank line).
std::optional<ReceivedRequest> parse_head(std::string_view head) {
    ReceivedRequest request;
    std::size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    std::size_t first = request_line.find(' ');
    std::size_t second = request_line.find(' ', first + 1);
    // The request line needs two spaces, method then target then version; without them the caller
    // drops the connection.
    if (first == std::string_view::npos || second == std::string_view::npos)
        return std::nullopt;
    request.method = request_line.substr(0, first);
    // The target is the text between the two spaces; the HTTP version after the second space is
    // not kept.
    request.target = request_line.substr(first + 1, second - first - 1);
    // Each pass takes the line after the previous "\r\n". On the last line find returns npos, and
    // substr then takes the rest of the head.
    while (line_end != std::string_view::npos) {
        std::size_t start = line_end + 2;
        line_end = head.find("\r\n", start);
        std::string_view line = head.substr(start, line_end - start);
        std::size_t colon = line.find(':');
        // Lines without a colon are skipped, not rejected.
        if (colon == std::string_view::npos)
            continue;
        std::string_view value = line.substr(colon + 1);
        // Only leading spaces and tabs are removed from the value; anything trailing stays.
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return request;
}

} // namespace

std::vector<std::string> ReceivedRequest::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [header, value] : headers)
        if (same_name(header, name))
            values.push_back(value);
    return values;
}

// One piece, sent with the default Content-Length framing and kept alive.
ScriptedResponse ScriptedResponse::json(std::string body, int status, std::string reason) {
    ScriptedResponse response;
    response.status = status;
    response.reason = std::move(reason);
    response.headers = {{"Content-Type", "application/json"}};
    response.pieces = {{std::move(body)}};
    return response;
}

ScriptedResponse ScriptedResponse::event_stream(std::vector<Piece> pieces, Ending ending) {
    ScriptedResponse response;
    // The pieces go out as chunks. The default ending, hold_open, leaves the stream unfinished
    // until the client leaves.
    response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
    response.pieces = std::move(pieces);
    response.framing = Framing::chunked;
    response.ending = ending;
    return response;
}

// Any failure here aborts the process, since no test could use a server without a socket or a stop
// pipe.
LocalHttpServer::LocalHttpServer(Respond respond) : respond_(std::move(respond)) {
    if (::pipe(stop_pipe_) != 0)
        std::abort();
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zero-initialised address leaves port 0, so the kernel picks a free port; getsockname
    // reads the chosen port back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port_ = ntohs(address.sin_port);
    // The acceptor starts only after the socket and port_ are set up.
    acceptor_ = std::thread([this] { accept_loop(); });
}

LocalHttpServer::~LocalHttpServer() {
    (void)!::write(stop_pipe_[1], "x", 1);
    // The acceptor is joined first, so no new connection thread is added while the list is being
    // joined.
    acceptor_.join();
    {
        // Connection threads take only mutex_, never threads_mutex_, so joining them while this
        // lock is held cannot deadlock.
        std::lock_guard lock(threads_mutex_);
        for (auto& thread : connections_)
            thread.join();
    }
    ::close(listener_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

std::string LocalHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<ReceivedRequest> LocalHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool LocalHttpServer::wait_for_requests(std::size_t count,
                                        std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // wait_for with a predicate returns the predicate's value when the timeout ends, so false
    // means fewer than `count` requests arrived.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool LocalHttpServer::wait_for_answers(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return answers_ >= count; });
}

bool LocalHttpServer::wait_until_all_closed(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Requiring accepted_ > 0 keeps a server that has not yet been reached from counting as "all
    // closed".
    return changed_.wait_for(lock, timeout, [&] { return accepted_ > 0 && closed_ == accepted_; });
}

void LocalHttpServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        // A failed poll, such as one interrupted by a signal, is simply tried again.
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The stop is checked before accept, so a pending connection is not taken once the server
        // is stopping.
        if (fds[1].revents)
            return;
        int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // TCP_NODELAY sends small pieces at once instead of holding them back to merge, which
        // keeps timed pieces apart on the wire.
        int on = 1;
        ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        {
            std::lock_guard counted(mutex_);
            // The connection is counted before its thread starts, so closed_ can never catch up
            // with accepted_ while a new connection is being handed over.
            ++accepted_;
        }
        std::lock_guard lock(threads_mutex_);
        connections_.emplace_back([this, connection] {
            serve(connection);
            ::close(connection);
            std::lock_guard counted(mutex_);
            ++closed_;
            changed_.notify_all();
        });
    }
}

void LocalHttpServer::serve(int connection) {
    // The buffer lives across requests on one connection, so bytes of a next request that arrived
    // early are kept.
    std::string buffer;
    for (;;) {
        // Read one request: the head, then a body of the announced length.
        std::size_t head_end;
        std::optional<ReceivedRequest> request;
        std::size_t body_length = 0;
        for (;;) {
            head_end = buffer.find("\r\n\r\n");
            if (head_end != std::string::npos) {
                request = parse_head(std::string_view(buffer).substr(0, head_end));
                if (!request)
                    return;
                auto lengths = request->header_values("Content-Length");
                // The first Content-Length header is the one used; a missing header gives a length
                // of 0, as does a value strtoul cannot read.
                body_length = lengths.empty() ? 0 : std::strtoul(lengths[0].c_str(), nullptr, 10);
                // The request is complete once the whole body is buffered. With "\r\n\r\n" at
                // index 96 and a length of 10, the buffer needs at least 110 bytes, and until then
                // more is read and the head parsed again.
                if (buffer.size() >= head_end + 4 + body_length)
                    break;
            }
            pollfd fds[2] = {{connection, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
            // A stop or a poll error ends the connection.
            if (::poll(fds, 2, -1) < 0 || fds[1].revents)
                return;
            char bytes[16384];
            ssize_t got = ::recv(connection, bytes, sizeof bytes, 0);
            // 0 means the peer closed the connection; a negative value is an error.
            if (got <= 0)
                return;
            buffer.append(bytes, static_cast<std::size_t>(got));
        }
        request->body = buffer.substr(head_end + 4, body_length);
        // Only this request's bytes are removed; anything after them stays for the next pass.
        buffer.erase(0, head_end + 4 + body_length);
        {
            std::lock_guard lock(mutex_);
            // The request is recorded before respond_ runs, so a test waiting for requests also
            // sees those answered silently or held open.
            requests_.push_back(*request);
            changed_.notify_all();
        }
        // respond_ runs on the connection's own thread, so it may be called from several
        // connections at once.
        ScriptedResponse response = respond_(*request);
        if (response.silent)
            return hold(connection);
        if (!send_response(connection, response))
            return;
        if (response.ending != ScriptedResponse::Ending::keep_alive)
            return;
    }
}

// Returns true only when the response was ended properly and the connection may take another
// request.
bool LocalHttpServer::send_response(int connection, const ScriptedResponse& response) {
    using Framing = ScriptedResponse::Framing;
    using Ending = ScriptedResponse::Ending;
    std::string head = "HTTP/1.1 " + std::to_string(response.status);
    if (!response.reason.empty())
        head += " " + response.reason;
    head += "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    if (response.framing == Framing::content_length) {
        // The announced length is the sum of all pieces; pieces of 3 and 4 bytes give
        // "Content-Length: 7".
        std::size_t total = 0;
        for (const auto& piece : response.pieces)
            total += piece.bytes.size();
        head += "Content-Length: " + std::to_string(total) + "\r\n";
    } else {
        head += "Transfer-Encoding: chunked\r\n";
    }
    // Every ending other than keep_alive announces that the connection will close.
    if (response.ending != Ending::keep_alive)
        head += "Connection: close\r\n";
    head += "\r\n";
    if (!send_all(connection, head))
        return false;
    {
        std::lock_guard lock(mutex_);
        // The answer is counted once the head is fully sent, before any body byte.
        ++answers_;
        changed_.notify_all();
    }
    auto send_piece = [&](const std::string& bytes) {
        return send_all(connection, response.framing == Framing::chunked ? chunk(bytes) : bytes);
    };
    for (const auto& piece : response.pieces)
        if (!pause(piece.pause_before) || !send_piece(piece.bytes))
            return false;
    switch (response.ending) {
    case Ending::keep_alive:
        // A chunked body needs its closing zero-size chunk; a Content-Length body is already
        // complete.
        return response.framing != Framing::chunked || send_all(connection, "0\r\n\r\n");
    case Ending::hold_open:
        hold(connection);
        // false makes serve end the connection once hold returns.
        return false;
    case Ending::cut:
        // The body stays shorter than announced and serve closes the connection.
        return false;
    case Ending::repeat_last:
        // The loop ends on a stop, on a failed send or at once when there are no pieces;
        // pieces.back() is only read when the list is not empty.
        while (!response.pieces.empty() && pause(response.repeat_interval) &&
               send_piece(response.pieces.back().bytes)) {
        }
        return false;
    }
    // Reached only by a value outside the listed endings.
    return false;
}

bool LocalHttpServer::send_all(int connection, std::string_view bytes) const {
    while (!bytes.empty()) {
        pollfd fds[2] = {{connection, POLLOUT, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return false;
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the test process. MSG_DONTWAIT
        // keeps a send from blocking past the next check of the stop pipe, and EAGAIN just returns
        // to poll.
        ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

bool LocalHttpServer::pause(std::chrono::milliseconds pause) const {
    // A zero or negative pause returns at once without waiting.
    if (pause.count() <= 0)
        return true;
    pollfd stop = {stop_pipe_[0], POLLIN, 0};
    // poll returns 0 only when the full pause passed with no stop; a stop gives 1 and an error
    // gives -1, and both return false.
    return ::poll(&stop, 1, static_cast<int>(pause.count())) == 0;
}

void LocalHttpServer::hold(int connection) const {
    for (;;) {
        pollfd fds[2] = {{connection, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 || fds[1].revents)
            return;
        char bytes[4096];
        // Whatever the peer sends is read and thrown away; 0 or an error means it has left.
        if (::recv(connection, bytes, sizeof bytes, 0) <= 0)
            return;
    }
}

} // namespace kestrune::testing
