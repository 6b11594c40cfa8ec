/*
 * Test helpers that drive command-line tools. run_tool runs a program to its end and returns its
 * standard output. TestCertificates uses openssl to make a CA and a server certificate signed by
 * that CA. HttpsServer runs openssl s_server in the background with its working folder set to
 * `root` and reads the port it listens on from the server's log. serve and serve_response only
 * write response files below `root`, which the server answers from.
 */
#include "https_server.hpp"

#include "platform/child_process.hpp"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kestrune::testing {

namespace fs = std::filesystem;

std::string run_tool(const std::vector<std::string>& argv) {
    auto output = platform::run_captured({argv, std::nullopt, std::nullopt});
    // After recording the failure, the caller still gets an answer, which is empty; standard
    // output is also returned when the exit code is not zero.
    if (!output) {
        ADD_FAILURE() << argv[0] << " did not start: " << output.error();
        return "";
    }
    EXPECT_EQ(output->exit_code, 0) << argv[0] << ": " << output->stderr_bytes;
    return output->stdout_bytes;
}

TestCertificates::TestCertificates(const fs::path& folder, const std::string& host)
    : ca_file(folder / "ca.pem"), certificate(folder / "server.pem"), key(folder / "server.key") {
    fs::path ca_key = folder / "ca.key", request = folder / "server.csr",
             extensions = folder / "server.ext";
    // A self-signed CA with a P-256 key that is stored unencrypted (-nodes) and valid for two
    // days.
    run_tool({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
              "-nodes", "-keyout", ca_key, "-out", ca_file, "-days", "2", "-subj", "/CN=Test CA"});
    // The server's key and a signing request whose common name is `host`.
    run_tool({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
              "-keyout", key, "-out", request, "-subj", "/CN=" + host});
    // The extension file gives the signed certificate a subjectAltName for `host`, the field TLS
    // clients check host names against.
    std::ofstream(extensions) << "subjectAltName=DNS:" << host << "\n";
    // -CAcreateserial creates the CA's serial file beside it on the first signing.
    run_tool({"openssl", "x509", "-req", "-in", request, "-CA", ca_file, "-CAkey", ca_key,
              "-CAcreateserial", "-out", certificate, "-days", "2", "-extfile", extensions});
}

HttpsServer::HttpsServer(const fs::path& root, const TestCertificates& certificates,
                         const std::string& address)
    : root_(root) {
    fs::path log = root / "server.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 goes to the log, 2 is made a copy of it and 0 reads /dev/null, so the ACCEPT
    // line the port is read from lands in server.log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = {
        "openssl", "s_server",      "-HTTP", "-accept", address, "-cert", certificates.certificate,
        "-key",    certificates.key};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The working folder belongs to the whole process. It is changed only around the spawn,
    // because the child takes the folder it had at spawn time.
    std::string previous = fs::current_path();
    // s_server answers paths relative to its working folder.
    fs::current_path(root);
    // posix_spawnp finds openssl by name on PATH and gives the child the test's own environment.
    int failed = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) {
        // -1 keeps the destructor from signalling or waiting on a child that does not exist.
        pid_ = -1;
        ADD_FAILURE() << "openssl s_server did not start";
        return;
    }
    // s_server names the port it chose; a port given is only acknowledged.
    const std::regex accept_line(R"(ACCEPT(?: \S+:(\d+))?\n)");
    // At most 600 tries with 50 ms between them, about 30 seconds; the whole log is read again on
    // each try.
    for (int i = 0; i < 600 && port_ == 0; ++i) {
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::smatch match;
        if (std::regex_search(text, match, accept_line))
            port_ = std::stoi(match[1].matched ? match[1].str()
                                               : address.substr(address.rfind(':') + 1));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port_ == 0)
        ADD_FAILURE() << "openssl s_server did not start listening";
}

HttpsServer::~HttpsServer() {
    if (pid_ > 0) {
        // SIGTERM ends s_server, and waitpid then reaps it, so no zombie is left behind.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

void HttpsServer::serve(const std::string& path, const std::string& body) const {
    // An HTTP/1.0 answer whose Content-Length is the body's size in bytes; a 5-byte body gives
    // "Content-Length: 5".
    serve_response(path, "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
                         "Content-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body);
}

void HttpsServer::serve_response(const std::string& path, const std::string& response) const {
    // relative_path drops the leading '/', so "/a/b.bin" lands at root_/a/b.bin. Joining an
    // absolute path with operator/ would replace root_ instead.
    fs::path file = root_ / fs::path(path).relative_path();
    // Missing folders on the way to the file are created first.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << response;
}

} // namespace kestrune::testing
