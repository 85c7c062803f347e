#include "support/ratio_reporter.h"

#include <cstdio>

namespace tavlok::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
        std::string name = run.benchmark_name();
        auto slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        std::string which = name.substr(slash + 1), key = name.substr(0, slash);
        double perIteration = run.GetAdjustedRealTime();
        if (which == "ours") times_[key].first = perIteration;
        if (which == "reference") times_[key].second = perIteration;
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n%-40s %10s\n", "case", "ours/ref");
    for (const auto& [key, t] : times_)
        if (t.first > 0 && t.second > 0) std::printf("%-40s %10.2f\n", key.c_str(), t.first / t.second);
}

int RunWithRatios(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace tavlok::bench
