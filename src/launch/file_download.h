#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "platform/text.h"

// Downloading one URL into one file, with progress after every chunk and a check of the finished file.
//
// The bytes go to "<path>.part" and only a complete file (its size equal to the announced total and to the
// expected size, its SHA-1 equal to the expected one, and a jar or zip that opens as an archive) is renamed
// to `path`, so `path` never holds half a file or an error page, and a good old file at `path` stays until a
// good new one replaces it.
namespace tavlok {

enum DownloadResult : std::int32_t {
    DownloadOk = 0,              // the file is complete (and verified) at its path
    DownloadSessionFailed = -1,  // no transfer handle could be made
    DownloadUrlFailed = -2,      // no usable answer: no connection, bad address, time-out, or an error answer
    DownloadFileFailed = -3,     // the local file could not be opened or created
    DownloadReadFailed = -4,     // the transfer broke off (or was stopped) after the answer began
    DownloadSizeMismatch = -5,   // the answer ended with another size than announced, or the SHA-1 differs
};

enum DownloadProgressStatus : std::int32_t {
    ProgressRunning = 0,       // after each chunk written
    ProgressComplete = 1,      // at the end, the file complete
    ProgressSizeMismatch = 2,  // at the end, the size (or the SHA-1) does not match
};

// (total, sofar, elapsed, fetched, status, userValue): the announced size of the whole file (the answer's
// Content-Length plus the resume offset), the file's bytes so far (the offset included), milliseconds since
// the answer began (10 in place of 0, so never 0), the bytes this call received, a DownloadProgressStatus and
// the caller's value. Runs on the downloading thread. Sizes are 64-bit: game files and Java runtimes pass 2 GiB.
using DownloadProgressCallback =
    std::function<std::int32_t(std::int64_t total, std::int64_t sofar, std::int64_t elapsed, std::int64_t fetched,
                               std::int32_t status, std::int32_t userValue)>;

// What the version data says the file must be, and a way to end the transfer early.
struct DownloadChecks {
    // 40 hexadecimal digits (either case); empty: no hash check. A file that does not match is removed and
    // reported through ProgressSizeMismatch and DownloadSizeMismatch.
    std::string_view sha1;
    // The file's size in bytes; -1: unknown. No more than this is ever written, and an answer announcing
    // another size is refused before its body (ProgressSizeMismatch, DownloadSizeMismatch). Without it the
    // transfer is capped at a generous limit (1 GiB).
    std::int64_t size = -1;
    // A stop request from another thread ends the download within about a second: DownloadReadFailed, and
    // the bytes so far stay in "<path>.part" for a resumed call.
    std::stop_token stop;
};

// Downloads `url` into `path` (whose folder must exist). With `resumeOffset` given, the transfer continues
// "<path>.part" when that file has exactly `resumeOffset` bytes, asking the server for the rest; otherwise
// (not given, no such file, another size) it starts from the beginning. A server that ignores the range
// makes it start again from the beginning. An empty `userAgent` sends the launch core's own agent.
//
// Error answers (anything but 2xx) are never written anywhere. A transfer that broke off keeps its bytes in
// "<path>.part" for a resumed call; a file found wrong (a hash that differs, more bytes than announced or
// expected, no announced size to check against, or a ".jar" or ".zip" path whose bytes are not a zip
// archive) is removed.
[[nodiscard]] DownloadResult DownloadFile(std::string_view url, std::string_view path, const DownloadProgressCallback& callback = {},
                            std::optional<std::int64_t> resumeOffset = std::nullopt, std::string_view userAgent = {},
                            std::int32_t userValue = 0, const DownloadChecks& checks = {});

// The file that receives a download of `path` until it is complete: "<path>.part", or, when that name would
// be too long for the file system, the name cut short with a hash of the whole in its place.
Text PartialDownloadPath(std::string_view path);

// The size of the file at `path` in decimal ("0" when it is missing or not a file); with `formatted`, short
// and readable: "0", "532 B", "1.20 KB", "12.3 MB", "123 GB" (three significant digits, cut, not rounded).
Text GetLocalFileSize(std::string_view path, bool formatted = false);

// The length the server announces for `url`, reading only the headers of a GET: 0 when it names none,
// answers with anything but 2xx, or cannot be reached.
std::int64_t GetRemoteContentLength(std::string_view url);

// True for 40 hexadecimal digits (either case): the only form in which a SHA-1 from data is used.
bool IsSha1Hex(std::string_view text);

}  // namespace tavlok
