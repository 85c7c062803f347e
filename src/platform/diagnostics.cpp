/*
 * Keeps one process-wide problem sink behind a mutex. Reporting copies the sink under the lock,
 * then calls the copy, or writes to standard error when the copy is empty.
 */
#include "platform/diagnostics.h"

#include <mutex>

#include "platform/console.h"

namespace tavlok {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

ProblemSink& Sink() {
    static ProblemSink sink;
    return sink;
}

}  // namespace

void ReportProblem(std::string_view gbkText) {
    ProblemSink sink;
    {
        std::lock_guard lock(SinkMutex());
        sink = Sink();
    }
    // The call happens after the lock is released, so a sink may itself report a problem or swap
    // sinks without deadlocking.
    if (sink) {
        sink(gbkText);
    } else {
        WriteErrorLine(gbkText);
    }
}

ProblemSink SetProblemSink(ProblemSink sink) {
    std::lock_guard lock(SinkMutex());
    ProblemSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

}  // namespace tavlok
