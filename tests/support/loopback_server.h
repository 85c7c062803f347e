#pragma once

#include <httplib.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_transport.h"

// Real servers on 127.0.0.1 (port 0, so tests never collide) for the network tests and benchmarks.
namespace tavlok::test {

// PEM file of the test certificate authority, made with OpenSSL the first time it is asked for and
// removed when the process ends. Its server certificate names 127.0.0.1 and localhost.
const std::string& TestCaFile();

// While alive, the program's HTTP transport trusts the test authority and works with `limits` (shorter
// time-outs, a smaller body limit); the defaults return afterwards.
class TestTransport {
public:
    explicit TestTransport(http::TransportLimits limits = {});
    ~TestTransport();
    TestTransport(const TestTransport&) = delete;
    TestTransport& operator=(const TestTransport&) = delete;
};

// A cpp-httplib server. Register handlers on server() before Start(); they run on the server's own
// threads. Stopped and joined by the destructor.
class LoopbackServer {
public:
    enum class Security {
        Plain,         // http://
        TrustedTls,    // https:// with a certificate from the test authority (TestCaFile())
        UntrustedTls,  // https:// with a self-issued certificate nobody trusts
    };

    explicit LoopbackServer(Security security = Security::Plain);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return *server_; }
    void Start();
    int port() const { return port_; }
    // "http://127.0.0.1:<port>" (or https) + path.
    std::string Url(std::string_view path = "/") const;

    // A handler for GET `path` whose answer declares `declaredBytes` but the connection is closed after
    // `sentBytes`.
    void ServeCutOffBody(const std::string& path, size_t declaredBytes, size_t sentBytes);
    // A handler for GET `path` that streams `totalBytes` of filler.
    void ServeBytes(const std::string& path, size_t totalBytes);

private:
    std::unique_ptr<httplib::Server> server_;
    bool secure_ = false;
    int port_ = 0;
    std::thread thread_;
};

// A bare TCP server for what a real HTTP server will not do: it records every request byte for byte,
// answers each with the same canned reply and closes the connection, or never answers at all.
class RawServer {
public:
    // `reply`: written after a request has been read (its head and Content-Length body), then the
    // connection closes. nullopt: connections are accepted and left open, unread and unanswered, until the
    // server is destroyed.
    explicit RawServer(std::optional<std::string> reply);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string Url(std::string_view path = "/") const;  // "http://127.0.0.1:<port>" + path
    // Every request read so far, head and body, in order of arrival.
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Answer(int fd);

    std::optional<std::string> reply_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<int> heldFds_;
    std::thread thread_;
};

// The request a recording server should have seen: the lines joined by CR LF, the empty line, the body.
std::string Wire(std::vector<std::string> lines, std::string_view body = {});

// A complete HTTP/1.1 answer with a Content-Length and "Connection: close".
std::string CannedReply(std::string_view statusLine, std::string_view body, std::string_view extraHeaders = {});

}  // namespace tavlok::test
