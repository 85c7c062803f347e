// From process start to the main window shown, and the resident memory then: the launcher (its probe, with
// every server refused and no game folder) against a bare Qt program that shows one frameless window of the
// same size with one label of Chinese text. Both run offscreen as child processes and say "shown" on their
// standard output; the time runs from the spawn to that line, the memory is read 300 ms later. The two are run
// in turns and compared by their medians. The memory is also told apart: pages of the heap and other anonymous
// memory, and pages of mapped files (libraries, fonts), which the program's own allocations do not explain.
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
    long anonymousKb = 0;
    long fileKb = 0;
};

void ReadResident(pid_t pid, Sample& sample) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    auto field = [&line](const char* name, long& to) {
        const size_t length = std::char_traits<char>::length(name);
        if (line.compare(0, length, name) == 0) to = std::strtol(line.c_str() + length, nullptr, 10);
    };
    while (std::getline(status, line)) {
        field("VmRSS:", sample.residentKb);
        field("RssAnon:", sample.anonymousKb);
        field("RssFile:", sample.fileKb);
    }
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
        ReadResident(pid, sample);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
    if (!shown) throw std::runtime_error(std::string(program) + " ended before showing its window");
    return sample;
}

// Every sample of both programs, taken in turns, so that a busy moment of the machine weighs on both alike.
std::vector<Sample> ours;
std::vector<Sample> bare;

template <typename Field>
double Median(std::vector<Sample> samples, Field field) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end(), [&](const Sample& a, const Sample& b) { return field(a) < field(b); });
    return field(samples[samples.size() / 2]);
}

// The iteration time is the launcher's; the bare program's runs are taken between them.
void BM_WindowShown(benchmark::State& state) {
    bool oursFirst = true;
    for (auto _ : state) {
        try {
            Sample first = RunUntilShown(oursFirst ? TAVLOK_STARTUP_PROBE : TAVLOK_BARE_WINDOW);
            Sample second = RunUntilShown(oursFirst ? TAVLOK_BARE_WINDOW : TAVLOK_STARTUP_PROBE);
            if (!oursFirst) std::swap(first, second);
            state.SetIterationTime(first.seconds);
            ours.push_back(first);
            bare.push_back(second);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        oursFirst = !oursFirst;
    }
    state.counters["bare_ms"] = Median(bare, [](const Sample& s) { return s.seconds; }) * 1000;
    state.counters["resident_kB"] = Median(ours, [](const Sample& s) { return double(s.residentKb); });
    state.counters["bare_resident_kB"] = Median(bare, [](const Sample& s) { return double(s.residentKb); });
}

BENCHMARK(BM_WindowShown)->Name("window_shown/ours_and_bare_qt")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

int main(int argc, char** argv) {
    // Both draw into memory: the figures do not depend on a display being there.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int result = tavlok::bench::RunWithRatios(argc, argv);
    auto seconds = [](const Sample& s) { return s.seconds; };
    auto resident = [](const Sample& s) { return double(s.residentKb); };
    const double oursMs = Median(ours, seconds) * 1000, bareMs = Median(bare, seconds) * 1000;
    const double oursKb = Median(ours, resident), bareKb = Median(bare, resident);
    if (bareMs > 0 && bareKb > 0) {
        std::printf("\nmedians of %zu runs each, taken in turns:\n", ours.size());
        std::printf("%-32s %8.1f ms against %8.1f ms   ours/bare_qt %5.2f\n", "start to window shown", oursMs, bareMs,
                    oursMs / bareMs);
        std::printf("%-32s %8.0f kB against %8.0f kB   ours/bare_qt %5.2f\n", "resident memory when shown", oursKb,
                    bareKb, oursKb / bareKb);
        auto anonymous = [](const Sample& s) { return double(s.anonymousKb); };
        auto file = [](const Sample& s) { return double(s.fileKb); };
        std::printf("%-32s %8.0f kB against %8.0f kB\n", "  of it heap and anonymous", Median(ours, anonymous),
                    Median(bare, anonymous));
        std::printf("%-32s %8.0f kB against %8.0f kB\n", "  of it mapped files", Median(ours, file),
                    Median(bare, file));
    }
    return result;
}
