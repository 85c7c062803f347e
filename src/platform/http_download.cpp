#include "platform/http_download.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>

#include "platform/files.h"
#include "platform/http_exchange.h"
#include "platform/http_transport.h"

namespace tavlok::http {
namespace {

using Steady = std::chrono::steady_clock;

constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr std::string_view kEmptyZipMagic = "PK\x05\x06";

struct ShaDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ShaContext = std::unique_ptr<EVP_MD_CTX, ShaDeleter>;

// A whole decimal number and nothing else; -1 otherwise.
std::int64_t ParseCount(std::string_view text) {
    std::int64_t value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
    return value;
}

// "bytes <first>-<last>/<whole>": true when the range starts at `offset` and runs to the end of the whole
// (a whole of "*" cannot be checked and is taken on trust). A shorter range would leave a file whose size
// still matched the announced total.
bool RangeContinuesAt(std::string_view range, std::int64_t offset) {
    if (!range.starts_with("bytes ")) return false;
    range.remove_prefix(6);
    const size_t dash = range.find('-'), slash = range.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return false;
    const std::int64_t first = ParseCount(range.substr(0, dash));
    const std::int64_t last = ParseCount(range.substr(dash + 1, slash - dash - 1));
    const std::string_view whole = range.substr(slash + 1);
    if (first != offset || last < first) return false;
    return whole == "*" || ParseCount(whole) == last + 1;
}

// "bytes */<whole>" of a 416 answer: the whole length, -1 when the text is not of that form.
std::int64_t UnsatisfiedWhole(std::string_view range) {
    if (!range.starts_with("bytes */")) return -1;
    return ParseCount(range.substr(8));
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Opens the file for writing without following a symbolic link. A link (or anything else that is not a
// regular file) found at the path is not ours: it is removed and a new file made in its place, exclusively.
// `fresh` empties the file. -1 when no regular file could be had.
int OpenRegularFile(const std::string& path, bool fresh, bool& replacedOther) {
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (fresh ? O_TRUNC : 0);
    int fd = ::open(path.c_str(), flags | O_CREAT, 0644);
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    if (fd >= 0) ::close(fd);
    if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || ::unlink(path.c_str()) != 0) return -1;
    replacedOther = true;
    return ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
}

// The file side of one request: what the final answer's headers mean for the file, and the body into it.
// A resumed download whose range is refused takes a second request from the start.
class FileSink final : public Sink {
public:
    enum class Abort { None, Rejected, Restart, FileFailed, WriteFailed, Unexpected, Stopped, AlreadyWhole };

    FileSink(const DownloadRequest& request, std::int64_t resumeFrom, std::int64_t limit)
        : request_(request), resumeFrom_(resumeFrom), limit_(limit) {}
    ~FileSink() override { CloseFile(); }
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool Begin(const AnswerHead& head) override;
    bool Take(std::string_view piece) override;

    DownloadAnswer Finish(const ExchangeResult& result);
    bool WantsRestart() const { return abort_ == Abort::Restart; }

private:
    bool OpenFile(bool keepResumed);
    bool ReadFilePrefix();
    bool CheckZipMagic(std::string_view bytes);
    void CloseFile();

    const DownloadRequest& request_;
    const std::int64_t resumeFrom_;
    const std::int64_t limit_;  // the most the whole file may hold
    AnswerHead head_;
    bool opened_ = false;
    Abort abort_ = Abort::None;
    int fd_ = -1;
    std::int64_t base_ = 0;
    std::int64_t fileBytes_ = 0;
    std::int64_t elapsedMs_ = 0;
    Steady::time_point start_;
    ShaContext sha_;
    std::string magic_;  // the file's first bytes, until there are enough to tell a zip archive
};

// The final answer's headers are in: decide what becomes of its body.
bool FileSink::Begin(const AnswerHead& head) {
    head_ = head;
    start_ = Steady::now();
    const int status = head.status;
    const bool success = status >= 200 && status < 300;
    const std::int64_t base = resumeFrom_ > 0 && status == 206 ? resumeFrom_ : 0;
    // An answer that says it is longer than the file may be, or not the size the caller expects, is
    // refused before its body: the disk is not filled with what would be thrown away.
    if (success && head.contentLength >= 0) {
        const std::int64_t whole = base + head.contentLength;
        if (whole > limit_ || (request_.expectedBytes >= 0 && whole != request_.expectedBytes)) {
            abort_ = Abort::Unexpected;
            return false;
        }
    }
    if (resumeFrom_ > 0) {
        if (status == 206 && RangeContinuesAt(head.contentRange, resumeFrom_)) return OpenFile(true);
        if (status == 416 && UnsatisfiedWhole(head.contentRange) == resumeFrom_) {
            // Nothing lies beyond the offset: the file already holds every byte.
            if (!OpenFile(true)) return false;
            abort_ = Abort::AlreadyWhole;
            return false;
        }
        // A whole file (the range ignored), some other range, or a refusal of the range: start over.
        abort_ = success || status == 416 ? Abort::Restart : Abort::Rejected;
        return false;
    }
    // Without a range only the whole content will do.
    if (!success || status == 206) {
        abort_ = Abort::Rejected;
        return false;
    }
    return OpenFile(false);
}

bool FileSink::OpenFile(bool keepResumed) {
    const std::optional<std::string> os = fs::ToOsPath(request_.file);
    bool replacedOther = false;
    fd_ = os && !os->empty() ? OpenRegularFile(*os, !keepResumed, replacedOther) : -1;
    if (fd_ < 0) {
        abort_ = Abort::FileFailed;
        return false;
    }
    opened_ = true;
    if (request_.hashSha1) {
        sha_.reset(EVP_MD_CTX_new());
        if (!sha_ || EVP_DigestInit_ex(sha_.get(), EVP_sha1(), nullptr) != 1) sha_.reset();
    }
    if (keepResumed) {
        struct stat st;
        // The caller measured the file; one that has since shrunk, or was not a file of ours, cannot be
        // continued at the offset.
        if (replacedOther || ::fstat(fd_, &st) != 0 || st.st_size < resumeFrom_) {
            abort_ = Abort::Restart;
            return false;
        }
        if ((st.st_size > resumeFrom_ && ::ftruncate(fd_, resumeFrom_) != 0) ||
            ::lseek(fd_, resumeFrom_, SEEK_SET) != resumeFrom_ || !ReadFilePrefix()) {
            if (abort_ == Abort::None) abort_ = Abort::FileFailed;
            return false;
        }
        base_ = resumeFrom_;
    }
    fileBytes_ = base_;
    return true;
}

// Feeds the kept bytes to the checks, as if they had just arrived.
bool FileSink::ReadFilePrefix() {
    if (!sha_ && !request_.expectZip) return true;
    std::vector<char> buffer(64 * 1024);
    std::int64_t at = 0;
    while (at < resumeFrom_) {
        const size_t want = static_cast<size_t>(std::min<std::int64_t>(resumeFrom_ - at, buffer.size()));
        const ssize_t n = ::pread(fd_, buffer.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const std::string_view bytes(buffer.data(), static_cast<size_t>(n));
        if (!CheckZipMagic(bytes)) return false;
        if (!sha_) return true;
        EVP_DigestUpdate(sha_.get(), bytes.data(), bytes.size());
        at += n;
    }
    return true;
}

// A zip archive (a jar) begins with a local file header, or, when it holds nothing, with the directory's end.
bool FileSink::CheckZipMagic(std::string_view bytes) {
    if (!request_.expectZip || magic_.size() >= kZipMagic.size()) return true;
    magic_.append(bytes.substr(0, kZipMagic.size() - magic_.size()));
    const std::string_view seen = magic_;
    if (kZipMagic.starts_with(seen) || kEmptyZipMagic.starts_with(seen)) return true;
    abort_ = Abort::Unexpected;
    return false;
}

// The piece goes to the file in one write; progress is then told chunk by chunk, each chunk on disk by the
// time it is reported.
bool FileSink::Take(std::string_view piece) {
    if (fd_ < 0) return false;
    if (fileBytes_ + static_cast<std::int64_t>(piece.size()) > limit_ || !CheckZipMagic(piece)) {
        abort_ = Abort::Unexpected;
        return false;
    }
    if (!WriteAll(fd_, piece.data(), piece.size())) {
        abort_ = Abort::WriteFailed;
        return false;
    }
    if (sha_) EVP_DigestUpdate(sha_.get(), piece.data(), piece.size());
    elapsedMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start_).count();
    if (!request_.onChunk) {
        fileBytes_ += static_cast<std::int64_t>(piece.size());
        return true;
    }
    const size_t chunk = std::max<size_t>(1, request_.chunkBytes);
    for (size_t at = 0; at < piece.size(); at += chunk) {
        if (request_.stop.stop_requested()) {  // asked from a progress report: no more of them
            abort_ = Abort::Stopped;
            return false;
        }
        fileBytes_ += static_cast<std::int64_t>(std::min(chunk, piece.size() - at));
        request_.onChunk(DownloadChunk{base_, fileBytes_, head_.contentLength, elapsedMs_});
    }
    return true;
}

void FileSink::CloseFile() {
    if (fd_ < 0) return;
    struct stat info {};
    if (::fstat(fd_, &info) == 0) fileBytes_ = static_cast<std::int64_t>(info.st_size);
    ::close(fd_);
    fd_ = -1;
}

DownloadAnswer FileSink::Finish(const ExchangeResult& result) {
    CloseFile();
    DownloadAnswer answer;
    answer.status = result.answered ? head_.status : 0;
    answer.base = base_;
    answer.contentLength = result.answered ? head_.contentLength : -1;
    answer.fileBytes = opened_ ? fileBytes_ : 0;
    answer.elapsedMs = elapsedMs_;

    switch (result.end) {
        case ExchangeEnd::Refused:
            answer.end = DownloadEnd::Refused;
            return answer;
        case ExchangeEnd::NoHandle:
            answer.end = DownloadEnd::NoHandle;
            return answer;
        case ExchangeEnd::Stopped:
            answer.end = DownloadEnd::Stopped;
            return answer;
        case ExchangeEnd::NoAnswer:
            answer.end = DownloadEnd::NoAnswer;
            return answer;
        case ExchangeEnd::Broken:
            answer.end = opened_ ? DownloadEnd::Broken : DownloadEnd::NoAnswer;
            return answer;
        case ExchangeEnd::Complete:
        case ExchangeEnd::CutShort:
            answer.end = opened_ ? DownloadEnd::Ended : DownloadEnd::NoAnswer;
            break;
        case ExchangeEnd::SinkEnded:
            switch (abort_) {
                case Abort::Restart:  // the caller runs another request
                case Abort::Rejected:
                case Abort::None:
                    answer.end = DownloadEnd::Rejected;
                    return answer;
                case Abort::FileFailed:
                    answer.end = DownloadEnd::FileFailed;
                    return answer;
                case Abort::WriteFailed:
                    answer.end = DownloadEnd::WriteFailed;
                    return answer;
                case Abort::Unexpected:
                    answer.end = DownloadEnd::Unexpected;
                    return answer;
                case Abort::Stopped:
                    answer.end = DownloadEnd::Stopped;
                    return answer;
                case Abort::AlreadyWhole:
                    answer.contentLength = 0;
                    answer.end = DownloadEnd::Ended;
                    break;
            }
            break;
    }
    if (sha_) {
        Sha1Value value{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(sha_.get(), value.data(), &length) == 1 && length == value.size()) answer.sha1 = value;
    }
    return answer;
}

// Takes the final answer's headers and hangs up before its body.
class HeadersOnly final : public Sink {
public:
    bool Begin(const AnswerHead& head) override {
        head_ = head;
        return false;
    }
    bool Take(std::string_view) override { return false; }
    const AnswerHead& head() const { return head_; }

private:
    AnswerHead head_;
};

ExchangeRequest FileExchange(const DownloadRequest& request, std::int64_t resumeFrom) {
    ExchangeRequest exchange;
    exchange.url = request.url;
    exchange.headerLines = request.headerLines;
    exchange.userAgent = request.userAgent;
    exchange.rangeFrom = resumeFrom;
    exchange.pace = Pace::FileTransfer;
    exchange.stop = request.stop;
    return exchange;
}

}  // namespace

DownloadAnswer DownloadToFile(const DownloadRequest& request) {
    DownloadAnswer refused;
    if (request.resumeFrom < 0) return refused;
    const TransportLimits limits = CurrentTransportLimits();
    const std::int64_t limit = request.expectedBytes >= 0 ? request.expectedBytes : limits.maxUnknownFileBytes;
    {
        FileSink sink(request, request.resumeFrom, limit);
        const ExchangeResult result = Exchange(FileExchange(request, request.resumeFrom), sink);
        DownloadAnswer answer = sink.Finish(result);
        if (!sink.WantsRestart()) return answer;
    }
    FileSink again(request, 0, limit);
    const ExchangeResult result = Exchange(FileExchange(request, 0), again);
    DownloadAnswer answer = again.Finish(result);
    answer.restarted = true;
    return answer;
}

std::int64_t RemoteContentLength(std::string_view url) {
    ExchangeRequest exchange;
    exchange.url = std::string(url);
    HeadersOnly sink;
    const ExchangeResult result = Exchange(exchange, sink);
    const int status = sink.head().status;
    if (!result.answered || status < 200 || status >= 300) return -1;
    return sink.head().contentLength;
}

}  // namespace tavlok::http
