// HttpRequest against the curl command line, both talking to the same loopback server in the same run: one
// 100 MB body, and 1,000 small requests (requests per second in the items/s column).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>
#include <vector>

#include "support/loopback_server.h"
#include "support/ratio_reporter.h"
#include "system/http_request.h"

extern char** environ;

namespace {

constexpr size_t kBigBody = 100u * 1000 * 1000;
constexpr int kSmallRequests = 1000;

// Two loopback servers with identical routes, one plain and one TLS, so the HTTP and HTTPS runs
// differ only in the transport. Members are built in declaration order, so `transport` exists
// before either server is constructed.
struct Servers {
    tavlok::test::TestTransport transport;
    tavlok::test::LoopbackServer plain;
    tavlok::test::LoopbackServer secure{tavlok::test::LoopbackServer::Security::TrustedTls};

    Servers() {
        for (tavlok::test::LoopbackServer* server : {&plain, &secure}) {
            server->ServeBytes("/big", kBigBody);
            server->server().Get("/small", [](const httplib::Request&, httplib::Response& response) {
                response.set_content("{\"ok\":true}", "application/json");
            });
            server->Start();
        }
    }
};

// A function-local static, so the servers start on the first benchmark that asks for them and then
// serve every later benchmark until the program exits.
Servers& TheServers() {
    static Servers servers;
    return servers;
}

// Runs the curl command line (no shell) and tells whether it succeeded.
bool RunCurl(std::vector<std::string> arguments) {
    // With --fail, an HTTP error status becomes a non-zero exit, which the caller reports as a
    // failure. --cacert gives curl the test CA file so it can verify the secure server.
    arguments.insert(arguments.begin(), {"curl", "--silent", "--show-error", "--fail", "--http1.1", "--cacert",
                                         tavlok::test::TestCaFile()});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    // A failed wait, or a child ended by a signal rather than a normal exit, also counts as
    // failure.
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Returns only the body size. A zero return is what SmallOurs treats as a failed request, and the
// size is what BigBodyOurs compares with kBigBody to catch a short read.
size_t Fetch(const std::string& url) {
    tavlok::HttpRequestOptions options;
    options.url = url;
    tavlok::HttpResult result;
    return tavlok::HttpRequest(options, result).size();
}

void BigBodyOurs(benchmark::State& state) {
    const std::string url = TheServers().plain.Url("/big");
    for (auto _ : state) {
        if (Fetch(url) != kBigBody) state.SkipWithError("short body");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBigBody));
}

void BigBodyCurl(benchmark::State& state) {
    const std::string url = TheServers().plain.Url("/big");
    for (auto _ : state) {
        // Both sides discard the body: curl writes it to /dev/null and ours keeps it in memory.
        // File writing is therefore left out of this comparison.
        if (!RunCurl({"--output", "/dev/null", url})) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBigBody));
}

void SmallOurs(benchmark::State& state, bool secure) {
    const std::string url = (secure ? TheServers().secure : TheServers().plain).Url("/small");
    for (auto _ : state) {
        // 1,000 requests run one after another in each iteration. A failure marks the benchmark
        // skipped, but the remaining requests still run.
        for (int i = 0; i < kSmallRequests; ++i)
            if (Fetch(url) == 0) state.SkipWithError("empty answer");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallRequests);
}

// One curl process fetching every URL in turn (it keeps its connection between them where it can).
void SmallCurl(benchmark::State& state, bool secure) {
    // curl's URL globbing expands "?[1-1000]" into 1,000 URLs, from /small?1 to /small?1000, all
    // fetched by one process. The query string is not part of the path the route matches, so every
    // one of them reaches the "/small" handler.
    const std::string url = (secure ? TheServers().secure : TheServers().plain).Url("/small") + "?[1-" +
                            std::to_string(kSmallRequests) + "]";
    for (auto _ : state) {
        if (!RunCurl({"--output", "/dev/null", url})) state.SkipWithError("curl failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSmallRequests);
}

// Real time is used because curl works in a child process whose CPU time the benchmark thread's
// clock would not count. Without it, the curl rows would look almost free.
BENCHMARK(BigBodyOurs)->Name("body_100mb/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BigBodyCurl)->Name("body_100mb/curl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SmallOurs, http, false)->Name("small_1000_http/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SmallCurl, http, false)->Name("small_1000_http/curl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SmallOurs, https, true)->Name("small_1000_https/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(SmallCurl, https, true)->Name("small_1000_https/curl")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
