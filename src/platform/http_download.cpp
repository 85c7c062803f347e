#include "platform/http_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>

#include "platform/curl_policy.h"
#include "platform/files.h"
#include "platform/http_transport.h"

namespace tavlok::http {
namespace {

using Steady = std::chrono::steady_clock;

constexpr long kReceiveBufferBytes = 262144;

struct ShaDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using ShaContext = std::unique_ptr<EVP_MD_CTX, ShaDeleter>;

std::string_view TrimmedValue(std::string_view line) {
    std::string_view value = line.substr(std::min(line.size(), line.find(':') + 1));
    while (!value.empty() && (curl::IsBlank(value.front()))) value.remove_prefix(1);
    while (!value.empty() && (curl::IsBlank(value.back()) || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    return value;
}

// A whole decimal number and nothing else; -1 otherwise.
std::int64_t ParseCount(std::string_view text) {
    std::int64_t value = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
    return value;
}

// The headers of one answer, as they arrive.
struct AnswerHead {
    int status = 0;
    std::int64_t contentLength = -1;
    std::string contentRange;
    bool hasLocation = false;

    void Start(std::string_view statusLine) {
        *this = AnswerHead();
        // "HTTP/1.1 206 Partial Content"
        const size_t blank = statusLine.find(' ');
        if (blank != std::string_view::npos && statusLine.size() >= blank + 4) {
            int code = 0;
            auto [end, error] = std::from_chars(statusLine.data() + blank + 1, statusLine.data() + blank + 4, code);
            if (error == std::errc() && end == statusLine.data() + blank + 4) status = code;
        }
    }

    void Add(std::string_view line) {
        if (line.find(':') == std::string_view::npos) return;
        const std::string_view name = curl::TrimmedName(line);
        if (curl::SameName(name, "Content-Length"))
            contentLength = ParseCount(TrimmedValue(line));
        else if (curl::SameName(name, "Content-Range"))
            contentRange = std::string(TrimmedValue(line));
        else if (curl::SameName(name, "Location"))
            hasLocation = true;
    }

    // An interim answer (1xx), or a redirect that the library follows, is not the answer to the request.
    bool IsFinal() const {
        if (status >= 100 && status < 200) return false;
        return !(status >= 300 && status < 400 && hasLocation);
    }
};

bool IsHeaderEnd(std::string_view line) { return line == "\r\n" || line == "\n"; }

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

// One request; a resumed download whose range is refused takes a second one from the start.
class Attempt {
public:
    enum class Abort { None, Rejected, Restart, FileFailed, WriteFailed, Stopped, AlreadyWhole };

    Attempt(const DownloadRequest& request, std::int64_t resumeFrom) : request_(request), resumeFrom_(resumeFrom) {}
    ~Attempt() { CloseFile(); }
    Attempt(const Attempt&) = delete;
    Attempt& operator=(const Attempt&) = delete;

    DownloadAnswer Run(const std::string& url, bool secure, curl::List& headers);
    bool WantsRestart() const { return abort_ == Abort::Restart; }

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    bool StopAsked() const { return request_.stop && request_.stop->load(std::memory_order_relaxed); }
    // The final answer's headers are in: decide what becomes of its body. False ends the transfer.
    bool AcceptFinalAnswer();
    bool OpenFile(bool keepResumed);
    bool HashFilePrefix();
    bool TakeBody(const char* data, size_t size);
    void CloseFile();

    const DownloadRequest& request_;
    const std::int64_t resumeFrom_;
    AnswerHead head_;
    bool marked_ = false;  // the final answer's headers have arrived
    Abort abort_ = Abort::None;
    int fd_ = -1;
    std::int64_t base_ = 0;
    std::int64_t fileBytes_ = 0;
    std::int64_t elapsedMs_ = 0;
    Steady::time_point start_;
    ShaContext sha_;
};

size_t Attempt::OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Attempt*>(user);
    const std::string_view line(data, size * count);
    if (self->marked_) return line.size();  // trailers of a chunked body
    if (line.starts_with("HTTP/")) {
        self->head_.Start(line);
    } else if (IsHeaderEnd(line)) {
        if (self->head_.IsFinal()) {
            self->marked_ = true;
            if (!self->AcceptFinalAnswer()) return 0;  // ends the transfer
        }
    } else {
        self->head_.Add(line);
    }
    return line.size();
}

bool Attempt::AcceptFinalAnswer() {
    start_ = Steady::now();
    const int status = head_.status;
    const bool success = status >= 200 && status < 300;
    if (resumeFrom_ > 0) {
        if (status == 206 && RangeContinuesAt(head_.contentRange, resumeFrom_)) return OpenFile(true);
        if (status == 416 && UnsatisfiedWhole(head_.contentRange) == resumeFrom_) {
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

bool Attempt::OpenFile(bool keepResumed) {
    const std::optional<std::string> os = fs::ToOsPath(request_.file);
    int flags = O_RDWR | O_CREAT | O_CLOEXEC;
    if (!keepResumed) flags |= O_TRUNC;
    fd_ = os && !os->empty() ? ::open(os->c_str(), flags, 0644) : -1;
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        abort_ = Abort::FileFailed;
        return false;
    }
    if (request_.hashSha1) {
        sha_.reset(EVP_MD_CTX_new());
        if (!sha_ || EVP_DigestInit_ex(sha_.get(), EVP_sha1(), nullptr) != 1) sha_.reset();
    }
    if (keepResumed) {
        // The caller measured the file; one that has since shrunk cannot be continued at the offset.
        if (st.st_size < resumeFrom_) {
            abort_ = Abort::Restart;
            return false;
        }
        if ((st.st_size > resumeFrom_ && ::ftruncate(fd_, resumeFrom_) != 0) ||
            ::lseek(fd_, resumeFrom_, SEEK_SET) != resumeFrom_ || !HashFilePrefix()) {
            abort_ = Abort::FileFailed;
            return false;
        }
        base_ = resumeFrom_;
    }
    fileBytes_ = base_;
    return true;
}

bool Attempt::HashFilePrefix() {
    if (!sha_) return true;
    std::vector<char> buffer(64 * 1024);
    std::int64_t at = 0;
    while (at < resumeFrom_) {
        const size_t want = static_cast<size_t>(std::min<std::int64_t>(resumeFrom_ - at, buffer.size()));
        const ssize_t n = ::pread(fd_, buffer.data(), want, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        EVP_DigestUpdate(sha_.get(), buffer.data(), static_cast<size_t>(n));
        at += n;
    }
    return true;
}

size_t Attempt::OnBody(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Attempt*>(user);
    const size_t length = size * count;
    if (!self->marked_ || self->fd_ < 0) return length;  // not the final answer's body
    if (self->StopAsked()) {
        self->abort_ = Abort::Stopped;
        return 0;
    }
    if (!self->TakeBody(data, length)) {
        if (self->abort_ == Abort::None) self->abort_ = Abort::WriteFailed;
        return 0;
    }
    return length;
}

// The piece goes to the file in one write; progress is then told chunk by chunk, each chunk on disk by the
// time it is reported.
bool Attempt::TakeBody(const char* data, size_t size) {
    if (!WriteAll(fd_, data, size)) return false;
    if (sha_) EVP_DigestUpdate(sha_.get(), data, size);
    elapsedMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start_).count();
    if (!request_.onChunk) {
        fileBytes_ += static_cast<std::int64_t>(size);
        return true;
    }
    const size_t chunk = std::max<size_t>(1, request_.chunkBytes);
    for (size_t at = 0; at < size; at += chunk) {
        if (StopAsked()) {  // asked from a progress report: no more of them
            abort_ = Abort::Stopped;
            return false;
        }
        fileBytes_ += static_cast<std::int64_t>(std::min(chunk, size - at));
        request_.onChunk(DownloadChunk{base_, fileBytes_, head_.contentLength, elapsedMs_});
    }
    return true;
}

int Attempt::OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Attempt*>(user);
    if (!self->StopAsked()) return 0;
    self->abort_ = Abort::Stopped;
    return 1;
}

void Attempt::CloseFile() {
    if (fd_ < 0) return;
    struct stat info {};
    if (::fstat(fd_, &info) == 0) fileBytes_ = static_cast<std::int64_t>(info.st_size);
    ::close(fd_);
    fd_ = -1;
}

DownloadAnswer Attempt::Run(const std::string& url, bool secure, curl::List& headers) {
    DownloadAnswer answer;
    const TransportLimits limits = CurrentTransportLimits();
    curl::Easy easy(curl_easy_init());
    if (!easy) {
        answer.end = DownloadEnd::NoHandle;
        return answer;
    }
    CURL* h = easy.get();
    bool ok = curl::ApplySharedPolicy(h, url, secure, limits, 0, true);
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
    set(CURLOPT_PROXY, "");  // as every request of the program: no proxy taken from the environment
    set(CURLOPT_HTTPHEADER, headers.get());
    if (!request_.userAgent.empty()) set(CURLOPT_USERAGENT, request_.userAgent.c_str());
    const std::string range = std::to_string(resumeFrom_) + "-";
    if (resumeFrom_ > 0) set(CURLOPT_RANGE, range.c_str());
    // The bytes reach the file as they arrive, as the server sends them (no decoding). The receive buffer is
    // larger than a chunk: one write per read keeps a big download as fast as the connection.
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    set(CURLOPT_HEADERFUNCTION, &Attempt::OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Attempt::OnBody);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Attempt::OnProgress);
    set(CURLOPT_XFERINFODATA, this);
    if (!ok) {
        answer.end = DownloadEnd::NoHandle;
        return answer;
    }

    const CURLcode code = curl_easy_perform(h);
    const bool opened = fd_ >= 0;
    CloseFile();
    answer.status = marked_ ? head_.status : 0;
    answer.base = base_;
    answer.contentLength = marked_ ? head_.contentLength : -1;
    answer.fileBytes = opened ? fileBytes_ : 0;
    answer.elapsedMs = elapsedMs_;

    switch (abort_) {
        case Abort::Restart:  // the caller runs another attempt
        case Abort::Rejected:
            answer.end = DownloadEnd::Rejected;
            return answer;
        case Abort::FileFailed:
            answer.end = DownloadEnd::FileFailed;
            return answer;
        case Abort::Stopped:
            answer.end = DownloadEnd::Stopped;
            return answer;
        case Abort::AlreadyWhole:
            answer.contentLength = 0;
            answer.end = DownloadEnd::Ended;
            break;
        case Abort::WriteFailed:
            answer.end = DownloadEnd::Ended;
            break;
        case Abort::None:
            if (!marked_ || !opened)
                answer.end = DownloadEnd::NoAnswer;
            else if (code == CURLE_OK || code == CURLE_PARTIAL_FILE)
                answer.end = DownloadEnd::Ended;  // a short body shows in fileBytes
            else
                answer.end = DownloadEnd::Broken;
            break;
    }
    if (answer.end == DownloadEnd::Ended && sha_) {
        Sha1Value value{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(sha_.get(), value.data(), &length) == 1 && length == value.size()) answer.sha1 = value;
    }
    return answer;
}

std::optional<curl::List> HeaderList(const std::vector<std::string>& lines) {
    curl::List list;
    for (const std::string& line : lines) {
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
        if (line.find(':') == std::string::npos || curl::TrimmedName(line).empty()) continue;
        if (!curl::Append(list, line)) return std::nullopt;
    }
    return list;
}

// The URL as it is sent, and whether it is secure; nullopt for anything but http and https.
std::optional<std::pair<std::string, bool>> UsableUrl(std::string_view given) {
    std::optional<std::string> url = curl::EncodeUrl(given);
    if (!url) return std::nullopt;
    const bool secure = curl::StartsWithNoCase(*url, "https://");
    if (!secure && !curl::StartsWithNoCase(*url, "http://")) return std::nullopt;
    return std::make_pair(std::move(*url), secure);
}

// Reads the headers of a GET and hangs up at the final answer's.
struct HeadOnly {
    AnswerHead head;
    bool marked = false;

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<HeadOnly*>(user);
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            self->head.Start(line);
        } else if (IsHeaderEnd(line)) {
            if (self->head.IsFinal()) {
                self->marked = true;
                return 0;
            }
        } else {
            self->head.Add(line);
        }
        return line.size();
    }
    static size_t OnBody(char*, size_t size, size_t count, void*) { return size * count; }
};

}  // namespace

DownloadAnswer DownloadToFile(const DownloadRequest& request) {
    InitTransport();
    DownloadAnswer answer;
    const auto url = UsableUrl(request.url);
    std::optional<curl::List> headers = HeaderList(request.headerLines);
    if (!url || !headers || curl::HasControlByte(request.userAgent) || request.resumeFrom < 0) return answer;

    {
        Attempt attempt(request, request.resumeFrom);
        answer = attempt.Run(url->first, url->second, *headers);
        if (!attempt.WantsRestart()) return answer;
    }
    Attempt again(request, 0);
    answer = again.Run(url->first, url->second, *headers);
    answer.restarted = true;
    return answer;
}

std::int64_t RemoteContentLength(std::string_view given) {
    InitTransport();
    const auto url = UsableUrl(given);
    if (!url) return -1;
    curl::Easy easy(curl_easy_init());
    if (!easy) return -1;
    CURL* h = easy.get();
    HeadOnly reader;
    bool ok = curl::ApplySharedPolicy(h, url->first, url->second, CurrentTransportLimits(), 0, true);
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
    set(CURLOPT_PROXY, "");
    set(CURLOPT_HEADERFUNCTION, &HeadOnly::OnHeader);
    set(CURLOPT_HEADERDATA, &reader);
    set(CURLOPT_WRITEFUNCTION, &HeadOnly::OnBody);
    if (!ok) return -1;
    curl_easy_perform(h);
    const int status = reader.head.status;
    if (!reader.marked || status < 200 || status >= 300) return -1;
    return reader.head.contentLength;
}

}  // namespace tavlok::http
