#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/append_file.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace tavlok {

// Severity of a log line. Write takes any number: the name is chosen by the highest bit set, so 3 is
// written as a debug line and 5 as an info line; 0 and below are "all", 64 and above are refused.
enum LogLevel : int {
    LogTrace = 1,
    LogDebug = 2,
    LogInfo = 4,
    LogWarn = 8,
    LogError = 16,
    LogFatal = 32,
};

// A rotating text log. Each write appends one line
//     YYYY/MM/DD-hh:mm:ss.NNNNNN <level name> <text>
// (local time; NNNNNN counts tenths of a second since the object was made, seven digits and more after
// 99999.9 s; no line end is added, callers pass their own). The current file is
//     <dir>/<name>.YYYYMMDDhhmmss.<ext>
// named after the local time at which it was begun. A new file is begun when the period number (seconds
// since 1970 divided by the period, so the default daily switch falls at 00:00 UTC) changes, or when the
// current file has reached the size limit. Lines are written as given: no line-end translation.
//
// Several threads may write at once: one lock covers opening, rotating, writing and closing, and each line
// goes to the file in one piece. The file is close-on-exec, so the game never inherits it. The log writes
// only what its callers hand it.
class LogFile {
public:
    static constexpr std::int64_t kDefaultPeriodSeconds = 86400;
    static constexpr std::int64_t kDefaultSizeLimitBytes = 100 * 1024 * 1024;

    // The clock gives the lines' times, the files' names and the tenths counter; it must outlive the log.
    explicit LogFile(const Clock& clock = SystemClock());
    ~LogFile();
    // A copy would write through, rotate and close the same file behind the original's back.
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Begins the file series <dir>/<name>.*.<ext>. 1 when a file is open for writing, 0 when it could not
    // be opened: nothing is kept of the failure, so a later call tries again. Calling it again for the
    // series already open does nothing and gives 1; for another series it closes the current file and
    // begins the new one. A period of 0 or less means no rotation by time; an option not given keeps the
    // value of an earlier call, or the default. A name or extension that is not a safe file-name part
    // (empty, "." or "..", or holding "/", "\", ":" or NUL) is refused (0, reported), and so is an empty
    // folder: the file could land outside the folder meant for it.
    int Open(std::string_view dir, std::string_view name, std::string_view ext,
             std::optional<std::int64_t> periodSeconds = std::nullopt,
             std::optional<std::int64_t> sizeLimitBytes = std::nullopt);

    // Non-zero: after a rotation, the file just left is deleted.
    void SetDeleteOld(int value);

    // Closes the current file; writes are refused until the next Open.
    void Close();

    // 1 when the line was written, 0 when it was refused (level out of range, no open file, failed write).
    int Write(int level, std::string_view text);

    bool IsOpen() const;
    Text CurrentFileName() const;
    // Bytes in the current file: its length when it was opened plus what was written since.
    std::int64_t BytesWritten() const;

private:
    Text FileNameAt(std::int64_t unixSeconds) const;
    void RotateIfDue(std::int64_t now);

    const Clock& clock_;
    const std::int64_t startSteadyNs_;
    static const std::array<std::string_view, 7> kLevelNames;

    mutable std::mutex mutex_;
    fs::AppendFile file_;
    std::int64_t periodSeconds_ = 0;
    std::int64_t sizeLimitBytes_ = 0;
    std::int64_t openTime_ = 0;
    std::int64_t bytesWritten_ = 0;
    bool deleteOld_ = false;
    Text dir_;
    Text name_;
    Text ext_;
    Text currentFileName_;
};

}  // namespace tavlok
