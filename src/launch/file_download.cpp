#include "launch/file_download.h"

#include <string>
#include <vector>

#include "data/gbk_search.h"
#include "launch/download_source.h"
#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/digest.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/http_download.h"
#include "platform/zip_archive.h"

namespace tavlok {
namespace {

constexpr std::string_view kPartSuffix = ".part";
// The longest name (in bytes of its UTF-8 form on disk) that the file systems games live on accept.
constexpr std::size_t kNameMax = 255;
// What is kept of a name too long to take the suffix: at most this many GBK bytes (no more than 1.5 times as
// many on disk), then "~", sixteen hex digits of the whole name's hash and the suffix.
constexpr std::size_t kKeptNameBytes = 150;
constexpr std::string_view kAgentProduct = "KX/2.6.910";
constexpr std::size_t kChunkBytes = 10240;
// A progress report never shows 0 ms: callers divide by it to show a speed.
constexpr std::int64_t kLeastElapsedMs = 10;

std::int64_t ShownElapsed(std::int64_t elapsedMs) { return elapsedMs > 0 ? elapsedMs : kLeastElapsedMs; }

Text DefaultAgent() { return Text(kAgentProduct) + " " + Text(kLaunchCoreVersionTag); }

char LowerHex(char c) { return c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameSha1(const Sha1Value& value, std::string_view expected) {
    static constexpr char kDigits[] = "0123456789abcdef";
    if (!IsSha1Hex(expected)) return false;
    for (std::size_t i = 0; i < value.size(); ++i)
        if (LowerHex(expected[2 * i]) != kDigits[value[i] >> 4] ||
            LowerHex(expected[2 * i + 1]) != kDigits[value[i] & 0xF])
            return false;
    return true;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[text.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// Jars and zips are read as archives by everything that uses them: a body that is not one (an error page
// served as 200, say) must not replace a good file.
bool ShouldBeArchive(std::string_view path) { return EndsWithNoCase(path, ".jar") || EndsWithNoCase(path, ".zip"); }

bool OpensAsArchive(std::string_view path) {
    zip::Archive archive;
    return archive.Open(path);
}

// A partial file found wrong must go: left behind, a later call could take it for a true beginning.
void DiscardPartial(std::string_view part) {
    if (!fs::RemoveFile(part) && fs::Exists(part)) ReportProblem("无法删除下载失败的临时文件：" + Text(part));
}

}  // namespace

Text PartialDownloadPath(std::string_view path) {
    const std::size_t slash = path.rfind(host::kPathSeparatorChar);
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view name = path.substr(nameStart);
    if (codec::GbkToUtf8(name).size() + kPartSuffix.size() <= kNameMax) return Text(path) + Text(kPartSuffix);
    std::size_t kept = 0;
    while (kept < name.size()) {
        const std::size_t step = gbk::CharLength(name, kept);
        if (kept + step > kKeptNameBytes) break;
        kept += step;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    Text tag = "~";
    const Md5Value digest = Md5Digest(name).value_or(Md5Value{});
    for (std::size_t i = 0; i < 8; ++i) tag.append({kDigits[digest[i] >> 4], kDigits[digest[i] & 0xF]});
    return Text(path.substr(0, nameStart + kept)) + tag + Text(kPartSuffix);
}

bool IsSha1Hex(std::string_view text) {
    if (text.size() != 40) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

DownloadResult DownloadFile(std::string_view url, std::string_view path, const DownloadProgressCallback& callback,
                            std::optional<std::int64_t> resumeOffset, std::string_view userAgent,
                            std::int32_t userValue, const DownloadChecks& checks) {
    // A folder in the way would only show once the whole file had been fetched.
    if (path.empty() || fs::IsFolder(path)) return DownloadFileFailed;
    const Text part = PartialDownloadPath(path);

    http::DownloadRequest request;
    request.url = std::string(url);
    // No compression is asked for: the file is stored as it travels, and its size is checked against the
    // announced length, which only matches the bytes as sent.
    request.headerLines = {"Accept: */*", "Accept-Language: zh-cn", "Accept-Encoding: identity", "Pragma: no-cache"};
    request.userAgent = userAgent.empty() ? DefaultAgent() : std::string(userAgent);
    request.file = part;
    // Only a partial file of exactly the offset's length can be continued at that offset.
    if (resumeOffset && *resumeOffset > 0 && fs::FileSize(part) == *resumeOffset) request.resumeFrom = *resumeOffset;
    request.chunkBytes = kChunkBytes;
    request.hashSha1 = !checks.sha1.empty();
    request.expectedBytes = checks.size;
    request.expectZip = ShouldBeArchive(path);
    request.stop = checks.stop;
    if (callback) {
        request.onChunk = [&](const http::DownloadChunk& chunk) {
            const std::int64_t total = (chunk.contentLength > 0 ? chunk.contentLength : 0) + chunk.base;
            callback(total, chunk.fileBytes, ShownElapsed(chunk.elapsedMs), chunk.fileBytes - chunk.base,
                     ProgressRunning, userValue);
        };
    }

    const http::DownloadAnswer answer = http::DownloadToFile(request);
    const bool announced = answer.contentLength >= 0;
    const std::int64_t total = (announced ? answer.contentLength : 0) + answer.base;
    const std::int64_t sofar = answer.fileBytes;
    auto report = [&](DownloadProgressStatus status) {
        if (callback) callback(total, sofar, ShownElapsed(answer.elapsedMs), sofar - answer.base, status, userValue);
    };
    switch (answer.end) {
        case http::DownloadEnd::NoHandle:
            return DownloadSessionFailed;
        case http::DownloadEnd::Refused:
        case http::DownloadEnd::NoAnswer:
        case http::DownloadEnd::Rejected:
            return DownloadUrlFailed;
        case http::DownloadEnd::FileFailed:
        case http::DownloadEnd::WriteFailed:  // what was written stays for a resumed call
            return DownloadFileFailed;
        case http::DownloadEnd::Unexpected:
            // Not the file asked for: nothing of it is worth keeping.
            DiscardPartial(part);
            report(ProgressSizeMismatch);
            return DownloadSizeMismatch;
        case http::DownloadEnd::Broken:
        case http::DownloadEnd::Stopped:
            return DownloadReadFailed;
        case http::DownloadEnd::Ended:
            break;
    }

    // Without an announced length only an empty body can match (the total is then the offset alone).
    const bool sizeMatches = sofar == total && (checks.size < 0 || sofar == checks.size);
    const bool hashMatches = checks.sha1.empty() || (answer.sha1 && SameSha1(*answer.sha1, checks.sha1));
    const bool formMatches = !sizeMatches || !ShouldBeArchive(path) || OpensAsArchive(part);
    if (!sizeMatches || !hashMatches || !formMatches) {
        // A body cut short is a true beginning of the file, kept for a resumed call; anything else found
        // wrong is of no further use.
        const bool resumable = !sizeMatches && announced && sofar < total;
        if (!resumable) DiscardPartial(part);
        report(ProgressSizeMismatch);
        return DownloadSizeMismatch;
    }
    if (!fs::MoveFileReplacing(part, path)) {
        DiscardPartial(part);
        return DownloadFileFailed;
    }
    report(ProgressComplete);
    return DownloadOk;
}

std::int64_t GetRemoteContentLength(std::string_view url) {
    const std::int64_t length = http::RemoteContentLength(url);
    return length > 0 ? length : 0;
}

Text GetLocalFileSize(std::string_view path, bool formatted) {
    const std::int64_t size = fs::FileSize(path).value_or(0);
    if (!formatted || size == 0) return std::to_string(size);
    if (size < 1024) return std::to_string(size) + " B";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    // Three significant digits, cut: 1.20 KB, 12.3 MB, 123 GB; in hundredths of the unit to stay in integers.
    std::uint64_t whole = static_cast<std::uint64_t>(size);
    int unit = 0;
    std::uint64_t divisor = 1024;
    while (whole / divisor >= 1024 && unit + 1 < 6) {
        divisor *= 1024;
        ++unit;
    }
    const std::uint64_t integer = whole / divisor;
    const auto hundredths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(whole % divisor) * 100 / divisor);
    Text number = std::to_string(integer);
    if (integer < 100) {
        const std::uint64_t fraction = integer < 10 ? hundredths : hundredths / 10;
        number.append(".").append(integer < 10 && fraction < 10 ? "0" : "").append(std::to_string(fraction));
    }
    return number.append(" ").append(kUnits[unit]);
}

}  // namespace tavlok
