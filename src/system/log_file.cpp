#include "system/log_file.h"

#include <bit>
#include <cstdio>

#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/safe_path.h"

namespace tavlok {
namespace {

constexpr std::int64_t kSteadyNsPerTenth = 100'000'000;

// Index into the level names: 0 for 0 and below, else one more than the highest bit set.
int LevelIndex(int level) { return level <= 0 ? 0 : std::bit_width(static_cast<unsigned>(level)); }

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

const std::array<std::string_view, 7> LogFile::kLevelNames = {
    "所有(ALL)", "跟踪(TRACE)", "调试(DEBUG)", "信息(INFO)", "警告(WARN)", "错误(ERROR)", "严重(FATAL)",
};

LogFile::LogFile(const Clock& clock) : clock_(clock), startSteadyNs_(clock.SteadyNanoseconds()) {}

LogFile::~LogFile() { Close(); }

Text LogFile::FileNameAt(std::int64_t unixSeconds) const {
    const CivilTime t = clock_.LocalTime(unixSeconds);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    Text file = dir_;
    file += host::kPathSeparator;
    file += name_;
    file += '.';
    file += stamp;
    file += '.';
    file += ext_;
    return file;
}

int LogFile::Open(std::string_view dir, std::string_view name, std::string_view ext,
                  std::optional<std::int64_t> periodSeconds, std::optional<std::int64_t> sizeLimitBytes) {
    if (dir.empty() || !IsSafePathComponent(name) || !IsSafePathComponent(ext)) {
        // Reported outside the lock: the problem sink may itself write to this log.
        ReportProblem(Text("日志文件名无效，未打开日志：") + Text(name) + "." + Text(ext));
        return 0;
    }
    std::lock_guard lock(mutex_);
    if (file_.IsOpen() && dir == dir_ && name == name_ && ext == ext_) return 1;

    if (periodSeconds) {
        periodSeconds_ = *periodSeconds;
    } else if (periodSeconds_ == 0) {
        periodSeconds_ = kDefaultPeriodSeconds;
    }
    if (sizeLimitBytes) {
        sizeLimitBytes_ = *sizeLimitBytes;
    } else if (sizeLimitBytes_ == 0) {
        sizeLimitBytes_ = kDefaultSizeLimitBytes;
    }

    // Another series replaces the current one; if its file cannot be opened, nothing is left open, so no
    // line lands in a file named for a different log.
    file_.Close();
    dir_ = dir;
    name_ = name;
    ext_ = ext;
    openTime_ = clock_.UnixSeconds();
    currentFileName_ = FileNameAt(openTime_);
    if (!file_.Open(currentFileName_)) {
        currentFileName_.clear();
        bytesWritten_ = 0;
        return 0;
    }
    bytesWritten_ = file_.Length();
    return 1;
}

void LogFile::SetDeleteOld(int value) {
    std::lock_guard lock(mutex_);
    deleteOld_ = value != 0;
}

void LogFile::Close() {
    std::lock_guard lock(mutex_);
    file_.Close();
}

bool LogFile::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_.IsOpen();
}

Text LogFile::CurrentFileName() const {
    std::lock_guard lock(mutex_);
    return currentFileName_;
}

std::int64_t LogFile::BytesWritten() const {
    std::lock_guard lock(mutex_);
    return bytesWritten_;
}

void LogFile::RotateIfDue(std::int64_t now) {
    const bool periodChanged =
        periodSeconds_ > 0 && FloorDiv(now, periodSeconds_) != FloorDiv(openTime_, periodSeconds_);
    if (!periodChanged && bytesWritten_ < sizeLimitBytes_) return;

    // Moved on even when the new file fails to open: the period test then waits for the next period,
    // while the size test tries again at the next write.
    openTime_ = now;
    Text next = FileNameAt(now);
    fs::AppendFile nextFile;
    if (!nextFile.Open(next)) return;
    bytesWritten_ = nextFile.Length();
    file_ = std::move(nextFile);
    // Within the same second the "new" file is the one just left: deleting it would lose the log.
    // An old log that cannot be deleted is only a file too many; the log has nowhere else to say so.
    if (deleteOld_ && next != currentFileName_) (void)fs::RemoveFile(currentFileName_);
    currentFileName_ = std::move(next);
}

int LogFile::Write(int level, std::string_view text) {
    const int index = LevelIndex(level);
    if (index < 0 || index >= static_cast<int>(kLevelNames.size())) return 0;

    std::lock_guard lock(mutex_);
    if (!file_.IsOpen()) return 0;
    const std::int64_t now = clock_.UnixSeconds();
    const CivilTime t = clock_.LocalTime(now);
    const long long tenths = (clock_.SteadyNanoseconds() - startSteadyNs_) / kSteadyNsPerTenth;

    char head[96];
    const int headLength = std::snprintf(head, sizeof head, "%04d/%02d/%02d-%02d:%02d:%02d.%06lld ", t.year, t.month,
                                         t.day, t.hour, t.minute, t.second, tenths);
    if (headLength < 0 || static_cast<size_t>(headLength) >= sizeof head) return 0;
    // The text is appended, never used as a format: a "%s" from the game's output stays "%s".
    Text line;
    line.reserve(static_cast<size_t>(headLength) + kLevelNames[index].size() + 1 + text.size());
    line.append(head, static_cast<size_t>(headLength));
    line += kLevelNames[index];
    line += ' ';
    line += text;

    RotateIfDue(now);
    const std::int64_t written = file_.Append(line);
    if (written < 0) return 0;
    bytesWritten_ += written;
    return 1;
}

}  // namespace tavlok
