#pragma once

#include <atomic>
#include <cstdint>

// The time as the program sees it. Everything that stamps, names or measures by time takes a Clock, so a
// test can fix the time, move it on, and choose the local time zone without touching the process's TZ.
namespace tavlok {

// A moment of the local calendar; month 1-12, day 1-31.
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00 UTC; 64-bit, so it runs past 2038.
    virtual std::int64_t UnixSeconds() const = 0;
    // A clock that never jumps (the wall clock may): only differences of its readings mean anything.
    virtual std::int64_t SteadyNanoseconds() const = 0;
    // The local calendar time of a moment given in UnixSeconds.
    virtual CivilTime LocalTime(std::int64_t unixSeconds) const = 0;
};

// The machine's clocks and time zone (localtime_r, so any thread may ask). Lives for the whole program.
const Clock& SystemClock();

// A clock that only moves when told to, with a fixed offset from UTC as its local time. Safe to read from
// several threads while one thread sets it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t unixSeconds = 0, int utcOffsetSeconds = 0)
        : seconds_(unixSeconds), offset_(utcOffsetSeconds) {}

    void SetUnixSeconds(std::int64_t seconds) { seconds_.store(seconds); }
    void AdvanceSeconds(std::int64_t seconds) { seconds_.fetch_add(seconds); }
    void SetSteadyNanoseconds(std::int64_t ns) { steady_.store(ns); }
    void AdvanceSteadyNanoseconds(std::int64_t ns) { steady_.fetch_add(ns); }

    std::int64_t UnixSeconds() const override { return seconds_.load(); }
    std::int64_t SteadyNanoseconds() const override { return steady_.load(); }
    CivilTime LocalTime(std::int64_t unixSeconds) const override;

private:
    std::atomic<std::int64_t> seconds_;
    std::atomic<std::int64_t> steady_{0};
    int offset_;
};

}  // namespace tavlok
