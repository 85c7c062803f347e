#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>

namespace tavlok::bench {

// Prints the usual console table, then one line per case and reference: our time over the reference's time.
// Benchmarks are named "<case>/ours" and "<case>/<reference>". With --benchmark_repetitions the ratio is of
// the medians (add --benchmark_enable_random_interleaving to alternate ours and the reference).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

private:
    std::map<std::string, std::map<std::string, double>> times_;    // case -> implementation -> time
    std::map<std::string, std::map<std::string, double>> medians_;  // the same, of repeated runs
};

// Runs every registered benchmark with the ratio reporter; the body of main().
int RunWithRatios(int argc, char** argv);

}  // namespace tavlok::bench
