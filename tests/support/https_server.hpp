#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrune::testing {

// A certificate authority of the test's own and a server certificate it signed for `host`
// only, made with the openssl tool.
struct TestCertificates {
    explicit TestCertificates(const std::filesystem::path& folder,
                              const std::string& host = "localhost");
    std::filesystem::path ca_file;
    std::filesystem::path certificate;
    std::filesystem::path key;
};

// A real HTTPS server (openssl s_server) on `address` (a free port of 127.0.0.1 unless given)
// that answers each path with the file of that name below `root`, which holds the whole HTTP
// response.
class HttpsServer {
public:
    HttpsServer(const std::filesystem::path& root, const TestCertificates& certificates,
                const std::string& address = "127.0.0.1:0");
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int port() const { return port_; }

    // Writes a response with status 200, a Content-Length and `body` for `path`.
    void serve(const std::string& path, const std::string& body) const;
    // Writes `response`, head and body, as the whole answer for `path`.
    void serve_response(const std::string& path, const std::string& response) const;

private:
    std::filesystem::path root_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Runs a program to its end; a failure to run or a non-zero exit fails the test.
std::string run_tool(const std::vector<std::string>& argv);

} // namespace kestrune::testing
