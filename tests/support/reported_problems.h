#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/text.h"

namespace tavlok::test {

// Collects what the program reports while it lives (and so keeps expected reports off the test output).
class ReportedProblems {
public:
    ReportedProblems() {
        previous_ = SetProblemSink([this](std::string_view text) {
            const std::lock_guard lock(mutex_);
            texts_.emplace_back(text);
        });
    }
    ~ReportedProblems() { SetProblemSink(previous_); }
    ReportedProblems(const ReportedProblems&) = delete;
    ReportedProblems& operator=(const ReportedProblems&) = delete;

    // A copy: workers may report while the test reads.
    std::vector<Text> texts() const {
        const std::lock_guard lock(mutex_);
        return texts_;
    }

private:
    ProblemSink previous_;
    mutable std::mutex mutex_;
    std::vector<Text> texts_;
};

}  // namespace tavlok::test
