// From process start to the main window shown, and the resident memory then: the launcher (its probe, with
// every server refused and no game folder) against a bare Qt program that shows one frameless window of the
// same size with one label of Chinese text. Both run offscreen as child processes and say "shown" on their
// standard output; the time runs from the spawn to that line, the memory is read 300 ms later.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/ratio_reporter.h"

extern char** environ;

namespace {

struct Sample {
    double seconds = 0;
    long residentKb = 0;
};

long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

Sample RunUntilShown(const char* program) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error(std::string("cannot start ") + program);
    }
    std::string said;
    char buffer[64];
    while (said.find("shown") == std::string::npos) {
        const ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0) break;
        said.append(buffer, static_cast<size_t>(got));
    }
    Sample sample;
    sample.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool shown = said.find("shown") != std::string::npos;
    if (shown) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sample.residentKb = ResidentKb(pid);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    if (!shown) throw std::runtime_error(std::string(program) + " ended before showing its window");
    return sample;
}

std::map<std::string, std::vector<long>> residentKb;

void Measure(benchmark::State& state, const char* program, const char* which) {
    for (auto _ : state) {
        Sample sample;
        try {
            sample = RunUntilShown(program);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        state.SetIterationTime(sample.seconds);
        residentKb[which].push_back(sample.residentKb);
    }
    std::vector<long>& all = residentKb[which];
    std::sort(all.begin(), all.end());
    state.counters["resident_kB"] = all.empty() ? 0 : static_cast<double>(all[all.size() / 2]);
}

void BM_ShownOurs(benchmark::State& state) { Measure(state, TAVLOK_STARTUP_PROBE, "ours"); }
void BM_ShownBare(benchmark::State& state) { Measure(state, TAVLOK_BARE_WINDOW, "bare_qt"); }

BENCHMARK(BM_ShownOurs)->Name("window_shown/ours")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_ShownBare)->Name("window_shown/bare_qt")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
    // Both draw into memory: the figures do not depend on a display being there.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int result = tavlok::bench::RunWithRatios(argc, argv);
    auto median = [](const std::vector<long>& v) { return v.empty() ? 0L : v[v.size() / 2]; };
    const long ours = median(residentKb["ours"]);
    const long bare = median(residentKb["bare_qt"]);
    if (ours > 0 && bare > 0) {
        std::printf("%-40s %-12s %10.2f   (%ld kB against %ld kB, medians)\n", "resident memory after shown",
                    "bare_qt", static_cast<double>(ours) / static_cast<double>(bare), ours, bare);
    }
    return result;
}
