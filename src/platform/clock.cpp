#include "platform/clock.h"

#include <ctime>

namespace tavlok {
namespace {

CivilTime FromTm(const std::tm& tm) {
    return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

class MachineClock final : public Clock {
public:
    std::int64_t UnixSeconds() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return static_cast<std::int64_t>(ts.tv_sec);
    }

    std::int64_t SteadyNanoseconds() const override {
        timespec ts{};
        ::clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    CivilTime LocalTime(std::int64_t unixSeconds) const override {
        // localtime() hands every thread the same buffer; the log is written from several threads.
        std::time_t t = static_cast<std::time_t>(unixSeconds);
        std::tm tm{};
        if (!::localtime_r(&t, &tm)) return CivilTime{};
        return FromTm(tm);
    }
};

}  // namespace

const Clock& SystemClock() {
    // Never destroyed: objects that outlive static destruction (a log written at exit) may still ask.
    static const MachineClock* clock = new MachineClock;
    return *clock;
}

CivilTime ManualClock::LocalTime(std::int64_t unixSeconds) const {
    std::time_t t = static_cast<std::time_t>(unixSeconds + offset_);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm)) return CivilTime{};
    return FromTm(tm);
}

}  // namespace tavlok
