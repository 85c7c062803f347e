#include "support/ratio_reporter.h"

#include <cstdio>

namespace tavlok::bench {

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        // With repetitions the ratio is of the medians: one noisy repetition on a shared machine must not
        // decide it.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (!median && (run.run_type != Run::RT_Iteration || run.iterations == 0)) continue;
        // The function name: timing by the clock or arguments would add parts after it.
        std::string name = run.run_name.function_name;
        auto slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        std::string which = name.substr(slash + 1), key = name.substr(0, slash);
        if (median) {
            medians_[key][which] = run.GetAdjustedRealTime();
        } else {
            times_[key][which] = run.GetAdjustedRealTime();
        }
    }
}

void RatioReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::printf("\n%-40s %-12s %10s\n", "case", "reference", "ours/ref");
    for (const auto& [key, found] : medians_) times_[key] = found;
    for (const auto& [key, impls] : times_) {
        auto ours = impls.find("ours");
        if (ours == impls.end() || ours->second <= 0) continue;
        for (const auto& [which, time] : impls)
            if (which != "ours" && time > 0)
                std::printf("%-40s %-12s %10.2f\n", key.c_str(), which.c_str(), ours->second / time);
    }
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
