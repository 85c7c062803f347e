// Files fetched one after another keep their connection (and their TLS session) for the next one: what each
// request sets stays with it, a connection that ended badly is never handed on, and threads keep apart.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_download.h"
#include "platform/http_transport.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace tavlok::http {
namespace {

using test::LoopbackServer;
using test::TempFolder;

constexpr size_t kFileBytes = 16 * 1024;

std::string FileBody(int n) { return std::string(kFileBytes, static_cast<char>('a' + n % 26)) + std::to_string(n); }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the mirror saw of one request, and the connection (the client's port) it came on.
struct Seen {
    std::string method, path, range, agent, probe, contentLength;
    int port = 0;
};

// A mirror on loopback that keeps connections as a real one does and notes every request before answering.
class Mirror {
public:
    explicit Mirror(LoopbackServer::Security security = LoopbackServer::Security::TrustedTls) : server_(security) {
        httplib::Server& s = server_.server();
        s.set_keep_alive_max_count(1000);
        auto file = [this](const httplib::Request& request, httplib::Response& response) {
            Note(request);
            // A range asked for is served by the server library itself.
            response.set_content(FileBody(std::stoi(request.matches[1].str())), "application/octet-stream");
        };
        s.Get(R"(/files/(\d+))", file);
        s.Post(R"(/files/(\d+))", file);
        // Answers after a while: longer than the deadline one small answer was given.
        s.Get("/late", [this](const httplib::Request& request, httplib::Response& response) {
            Note(request);
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            response.set_content(FileBody(0), "application/octet-stream");
        });
        // A large body in small pieces, for a transfer that is stopped halfway.
        s.Get("/drip", [this](const httplib::Request& request, httplib::Response& response) {
            Note(request);
            response.set_content_provider(size_t{8} << 20, "application/octet-stream",
                                          [](size_t, size_t, httplib::DataSink& sink) {
                                              static const std::string piece(4096, 'd');
                                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                              return sink.write(piece.data(), piece.size());
                                          });
        });
        s.Get("/missing", [this](const httplib::Request& request, httplib::Response& response) {
            Note(request);
            response.status = 404;
            response.set_content("not here", "text/plain");
        });
        server_.ServeCutOffBody("/cut", 100000, 5000);
    }

    void Start() { server_.Start(); }
    LoopbackServer& server() { return server_; }
    std::string Url(const std::string& path) const { return server_.Url(path); }

    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    size_t Connections() const {  // how many the requests came on
        std::set<int> ports;
        for (const Seen& s : seen()) ports.insert(s.port);
        return ports.size();
    }

private:
    void Note(const httplib::Request& request) {
        std::lock_guard lock(mutex_);
        seen_.push_back({request.method, request.path, request.get_header_value("Range"),
                         request.get_header_value("User-Agent"), request.get_header_value("X-Probe"),
                         request.get_header_value("Content-Length"), request.remote_port});
    }

    LoopbackServer server_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

// The client side runs on a thread of its own, as the launcher's workers do: its kept connections close when
// it ends, before the servers go.
void OnWorker(const std::function<void()>& work) { std::thread(work).join(); }

DownloadAnswer Fetch(const std::string& url, const std::string& file, std::function<void(DownloadRequest&)> adjust = {}) {
    DownloadRequest request;
    request.url = url;
    request.file = file;
    if (adjust) adjust(request);
    return DownloadToFile(request);
}

// The file arrived whole, with the bytes of file `n`.
void ExpectWhole(const DownloadAnswer& answer, const std::string& file, int n) {
    EXPECT_EQ(DownloadEnd::Ended, answer.end);
    EXPECT_EQ(200, answer.status);
    EXPECT_TRUE(FileBody(n) == ReadFile(file)) << file << " differs from file " << n;
}

TEST(HttpReuse, FilesInARowShareOneConnection) {
    test::TestTransport transport;
    TempFolder tmp;
    for (auto security : {LoopbackServer::Security::Plain, LoopbackServer::Security::TrustedTls}) {
        Mirror mirror(security);
        mirror.Start();
        constexpr int kFiles = 100;
        OnWorker([&] {
            for (int n = 0; n < kFiles; ++n) {
                const std::string file = tmp / ("f" + std::to_string(n));
                ExpectWhole(Fetch(mirror.Url("/files/" + std::to_string(n)), file), file, n);
            }
        });
        ASSERT_EQ(size_t{kFiles}, mirror.seen().size());
        // One, unless the server happened to close the connection between two files.
        EXPECT_LE(mirror.Connections(), 2u) << mirror.Url("/");
    }
}

// Between a file whose connection is kept and the next file, one request of each kind: the next file goes out
// on the kept connection, and nothing of the request before it comes along.
TEST(HttpReuse, NothingOfOneRequestReachesTheNext) {
    test::TestTransport transport;
    TempFolder tmp;
    Mirror mirror;
    mirror.Start();
    const Bytes form = "user=a&password=b";
    struct Case {
        const char* name;
        std::function<void()> between;
        std::string next = "/files/2";
    };
    const Case cases[] = {
        {"header lines and an agent",
         [&] {
             ExpectWhole(Fetch(mirror.Url("/files/3"), tmp / "x",
                               [](DownloadRequest& r) {
                                   r.headerLines = {"X-Probe: first", "User-Agent: First/1"};
                                   r.userAgent = "Other/2";
                               }),
                         tmp / "x", 3);
         }},
        {"a range",
         [&] {
             std::ofstream(tmp / "x", std::ios::binary) << FileBody(4).substr(0, 100);
             const DownloadAnswer answer = Fetch(mirror.Url("/files/4"), tmp / "x", [](DownloadRequest& r) {
                 r.resumeFrom = 100;
             });
             EXPECT_EQ(206, answer.status);
             EXPECT_TRUE(FileBody(4) == ReadFile(tmp / "x"));
         }},
        // A small answer has a deadline; a file has none (the next one answers after longer than this).
        {"a small answer's deadline",
         [&] {
             TransportRequest request;
             request.url = mirror.Url("/files/5");
             request.totalTimeoutMs = 300;
             EXPECT_EQ(TransportOutcome::Complete, Perform(request).outcome);
         },
         "/late"},
        {"a HEAD",
         [&] {
             TransportRequest request;
             request.url = mirror.Url("/files/6");
             request.method = "HEAD";
             EXPECT_EQ(TransportOutcome::Complete, Perform(request).outcome);
         }},
        {"a POST with a body",
         [&] {
             TransportRequest request;
             request.url = mirror.Url("/files/7");
             request.method = "POST";
             request.body = form;
             request.headerLines = {"X-Probe: posted"};
             EXPECT_EQ(TransportOutcome::Complete, Perform(request).outcome);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = mirror.seen().size();
        OnWorker([&] {
            ExpectWhole(Fetch(mirror.Url("/files/1"), tmp / "first"), tmp / "first", 1);
            c.between();
            ExpectWhole(Fetch(mirror.Url(c.next), tmp / "next"), tmp / "next", c.next == "/late" ? 0 : 2);
        });
        const std::vector<Seen> seen = mirror.seen();
        ASSERT_EQ(before + 3, seen.size());
        const Seen& first = seen[before];
        const Seen& next = seen.back();
        EXPECT_EQ(first.port, next.port);
        EXPECT_EQ("GET", next.method);
        EXPECT_EQ(c.next, next.path);
        EXPECT_EQ("", next.range);
        EXPECT_EQ("", next.agent);
        EXPECT_EQ("", next.probe);
        EXPECT_EQ("", next.contentLength);
    }
}

// However a transfer ends, the next file on the thread arrives whole; one cut off in its body never hands its
// connection on (the rest of its body would be read as the next answer).
TEST(HttpReuse, AfterAnyEndTheNextFileArrivesWhole) {
    test::TestTransport transport;
    TempFolder tmp;
    Mirror mirror;
    LoopbackServer plain;
    LoopbackServer untrusted(LoopbackServer::Security::UntrustedTls);
    mirror.server().server().Get("/to-plain", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.Url("/files/1"));
    });
    plain.ServeBytes("/files/1", 10);
    untrusted.ServeBytes("/files/1", 10);
    mirror.Start();
    plain.Start();
    untrusted.Start();

    struct Case {
        const char* name;
        std::string url;
        DownloadEnd end;
        bool stop;  // asked for at the first chunk
    };
    const Case cases[] = {
        {"stopped halfway", mirror.Url("/drip"), DownloadEnd::Stopped, true},
        {"cut off by the server", mirror.Url("/cut"), DownloadEnd::Ended, false},
        {"an error answer", mirror.Url("/missing"), DownloadEnd::Rejected, false},
        {"a redirect from https to http", mirror.Url("/to-plain"), DownloadEnd::NoAnswer, false},
        {"a certificate nobody vouches for", untrusted.Url("/files/1"), DownloadEnd::NoAnswer, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = mirror.seen().size();
        OnWorker([&] {
            ExpectWhole(Fetch(mirror.Url("/files/1"), tmp / "first"), tmp / "first", 1);
            std::stop_source stop;
            const DownloadAnswer failed = Fetch(c.url, tmp / "failed", [&](DownloadRequest& r) {
                r.stop = stop.get_token();
                if (c.stop) r.onChunk = [&](const DownloadChunk&) { stop.request_stop(); };
            });
            EXPECT_EQ(c.end, failed.end);
            ExpectWhole(Fetch(mirror.Url("/files/2"), tmp / "next"), tmp / "next", 2);
        });
        const std::vector<Seen> seen = mirror.seen();
        ASSERT_LE(before + 2, seen.size());
        if (c.url == mirror.Url("/drip")) {
            ASSERT_EQ(before + 3, seen.size());
            EXPECT_EQ(seen[before].port, seen[before + 1].port);  // the stopped one went on the kept connection
            EXPECT_NE(seen[before + 1].port, seen[before + 2].port);
        }
    }
}

// A kept connection was checked against the authorities trusted when it was made: with other ones it is
// not taken, and the server's certificate is checked again.
TEST(HttpReuse, AKeptConnectionServesOnlyTheTrustItWasMadeWith) {
    test::TestTransport transport;
    TempFolder tmp;
    Mirror mirror;
    mirror.Start();
    OnWorker([&] {
        ExpectWhole(Fetch(mirror.Url("/files/1"), tmp / "a"), tmp / "a", 1);
        const TransportLimits trusting = CurrentTransportLimits();
        SetTransportLimitsForTesting(TransportLimits{});  // the system's authorities only
        EXPECT_EQ(DownloadEnd::NoAnswer, Fetch(mirror.Url("/files/2"), tmp / "b").end);
        SetTransportLimitsForTesting(trusting);
        ExpectWhole(Fetch(mirror.Url("/files/3"), tmp / "c"), tmp / "c", 3);
    });
    EXPECT_EQ(2u, mirror.seen().size());
}

// A request made from inside another's progress report cannot use the handle that is busy with the outer
// one: it gets one of its own, and both complete.
TEST(HttpReuse, ARequestFromInsideAnotherCompletes) {
    test::TestTransport transport;
    TempFolder tmp;
    Mirror mirror;
    mirror.Start();
    OnWorker([&] {
        int inner = 0;
        const DownloadAnswer outer = Fetch(mirror.Url("/files/1"), tmp / "outer", [&](DownloadRequest& r) {
            r.chunkBytes = 4096;
            r.onChunk = [&](const DownloadChunk&) {
                if (inner++ > 0) return;
                ExpectWhole(Fetch(mirror.Url("/files/2"), tmp / "inner"), tmp / "inner", 2);
            };
        });
        ExpectWhole(outer, tmp / "outer", 1);
        ExpectWhole(Fetch(mirror.Url("/files/3"), tmp / "after"), tmp / "after", 3);
    });
}

// Several workers at once, each with files and small answers in turn: every file whole, each worker on a
// connection of its own for its files.
TEST(HttpReuse, WorkersAtOnceKeepApart) {
    test::TestTransport transport;
    TempFolder tmp;
    Mirror mirror;
    mirror.Start();
    constexpr int kWorkers = 4, kFiles = 30;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int n = 0; n < kFiles; ++n) {
                const int id = w * kFiles + n;
                const std::string file = tmp / ("w" + std::to_string(id));
                ExpectWhole(Fetch(mirror.Url("/files/" + std::to_string(id)), file), file, id);
                if (n % 10 == 0) {
                    TransportRequest request;
                    request.url = mirror.Url("/files/" + std::to_string(id));
                    request.headerLines = {"X-Probe: small"};
                    EXPECT_TRUE(FileBody(id) == Perform(request).body);
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    const std::vector<Seen> seen = mirror.seen();
    EXPECT_EQ(size_t{kWorkers * kFiles + kWorkers * 3}, seen.size());
    // A worker's files on one connection (two, should the server close one between files), its small answers
    // on one each, none of them shared.
    std::set<int> filePorts, smallPorts;
    for (const Seen& s : seen) (s.probe.empty() ? filePorts : smallPorts).insert(s.port);
    EXPECT_LE(filePorts.size(), size_t{kWorkers * 2});
    EXPECT_EQ(size_t{kWorkers * 3}, smallPorts.size());
    for (int port : smallPorts) EXPECT_EQ(0u, filePorts.count(port));
}

}  // namespace
}  // namespace tavlok::http
