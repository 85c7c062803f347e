#include "platform/http_exchange.h"

#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>
#include <optional>

namespace tavlok::http {
namespace {

// curl reads at most this much per write call; one large read per call keeps big answers as fast as the
// connection.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kMaxRedirects = 10;

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::mutex g_limitsMutex;
std::optional<TransportLimits> g_limitsOverride;

bool HasControlByte(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names and schemes compare without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// The header name of a "Name: value" line, without blanks around it.
std::string_view TrimmedName(std::string_view line) {
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    return name;
}

std::string_view TrimmedValue(std::string_view line) {
    std::string_view value = line.substr(std::min(line.size(), line.find(':') + 1));
    while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
    while (!value.empty() && (IsBlank(value.back()) || value.back() == '\r' || value.back() == '\n'))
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

// GBK characters in a path or query travel percent-encoded, as a browser sends them; everything else
// printable goes as it stands, so existing escapes are kept.
std::optional<std::string> EncodeUrl(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        if (c == ' ' || c >= 0x80) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// A verb is one token; anything else would rewrite the request line.
bool IsToken(std::string_view text) {
    for (unsigned char c : text) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return !text.empty();
}

// A proxy is named by host and port; anything else (a scheme, credentials, a path) is refused rather
// than handed to curl, which would read more into it.
bool IsPlainHostAndPort(std::string_view proxy) {
    for (unsigned char c : proxy) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_' || c == ':';
        if (!ok) return false;
    }
    return !proxy.empty();
}

bool Append(List& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

// The caller's lines in order, then empty entries that keep curl from adding headers of its own that the
// caller did not ask for.
std::optional<List> BuildHeaderList(const std::vector<std::string>& lines) {
    List list;
    bool hasAccept = false, hasContentType = false, hasExpect = false;
    for (const std::string& line : lines) {
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) return std::nullopt;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string_view name = TrimmedName(line);
        if (name.empty()) continue;
        hasAccept = hasAccept || SameName(name, "Accept");
        hasContentType = hasContentType || SameName(name, "Content-Type");
        hasExpect = hasExpect || SameName(name, "Expect");
        std::string_view value = std::string_view(line).substr(colon + 1);
        while (!value.empty() && IsBlank(value.front())) value.remove_prefix(1);
        // curl reads "Name:" as "remove this header"; "Name;" is how an empty value is sent.
        const std::string entry = value.empty() ? std::string(line.substr(0, colon)) + ";" : line;
        if (!Append(list, entry)) return std::nullopt;
    }
    if (!hasAccept && !Append(list, "Accept:")) return std::nullopt;
    if (!hasContentType && !Append(list, "Content-Type:")) return std::nullopt;
    if (!hasExpect && !Append(list, "Expect:")) return std::nullopt;
    return list;
}

bool HasAgentLine(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        if (line.find(':') != std::string::npos && SameName(TrimmedName(line), "User-Agent")) return true;
    return false;
}

void StartHead(AnswerHead& head, std::string_view statusLine) {
    head = AnswerHead();
    head.raw.assign(statusLine);
    // "HTTP/1.1 206 Partial Content"
    const size_t blank = statusLine.find(' ');
    if (blank != std::string_view::npos && statusLine.size() >= blank + 4) {
        int code = 0;
        auto [end, error] = std::from_chars(statusLine.data() + blank + 1, statusLine.data() + blank + 4, code);
        if (error == std::errc() && end == statusLine.data() + blank + 4) head.status = code;
    }
}

void AddToHead(AnswerHead& head, std::string_view line) {
    head.raw.append(line);
    if (line.find(':') == std::string_view::npos) return;
    const std::string_view name = TrimmedName(line);
    if (SameName(name, "Content-Length")) {
        head.contentLength = ParseCount(TrimmedValue(line));
    } else if (SameName(name, "Content-Range")) {
        head.contentRange = std::string(TrimmedValue(line));
    } else if (SameName(name, "Location")) {
        head.hasLocation = true;
        head.location = std::string(TrimmedValue(line));
    }
}

bool IsHeaderEnd(std::string_view line) { return line == "\r\n" || line == "\n"; }

// "scheme://host:port" of `url` (resolved against `base` when relative), the port always written out;
// empty when either cannot be read.
std::string OriginOf(const std::string& base, const std::string& url) {
    UrlHandle handle(curl_url());
    if (!handle) return {};
    CURLU* h = handle.get();
    if (curl_url_set(h, CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return {};
    if (!url.empty() && curl_url_set(h, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
    std::string origin;
    for (CURLUPart part : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        char* text = nullptr;
        if (curl_url_get(h, part, &text, CURLU_DEFAULT_PORT) != CURLUE_OK || !text) return {};
        origin.append(text).append(part == CURLUPART_SCHEME ? "://" : part == CURLUPART_HOST ? ":" : "");
        curl_free(text);
    }
    for (char& c : origin) c = LowerAscii(c);
    return origin;
}

// Each thread keeps one handle between its exchanges, and with it the connections it left open, the TLS
// sessions it made and the names it looked up: the next file from the same mirror goes out on the same
// connection, with no new handshake. What an exchange sets on the handle goes with it: the handle is reset
// to the library's defaults when the exchange ends, so that every exchange starts from nothing and sets all
// it needs itself; only the connection cache, the TLS session cache and the name cache carry over, and the
// library reuses a connection only for the same scheme, host, port and proxy with the same TLS settings
// (verification and trusted authorities included). A handle is used on its own thread only, so the caches
// need no lock; a process-wide connection cache would, and this library's shared one is not safe to use
// from several threads at once.
constexpr long kCachedConnections = 4;      // per thread: a version's files come from one to four hosts
constexpr long kIdleConnectionSeconds = 60;  // an idle connection older than this is closed, not reused

struct ThreadHandle {
    Easy easy;
    bool lent = false;
};
thread_local ThreadHandle t_handle;

// The thread's handle for one exchange; a handle of its own, dropped afterwards, for an exchange begun while
// the thread's one is lent (from inside another exchange's callback).
class HandleLease {
public:
    HandleLease() {
        if (!t_handle.lent && !t_handle.easy) t_handle.easy.reset(curl_easy_init());
        lent_ = !t_handle.lent && t_handle.easy;
        if (lent_) {
            t_handle.lent = true;
            handle_ = t_handle.easy.get();
        } else {
            own_.reset(curl_easy_init());
            handle_ = own_.get();
        }
    }
    ~HandleLease() {
        if (!lent_) return;
        if (t_handle.easy) curl_easy_reset(t_handle.easy.get());  // no option, callback or pointer stays behind
        t_handle.lent = false;
    }
    HandleLease(const HandleLease&) = delete;
    HandleLease& operator=(const HandleLease&) = delete;

    CURL* get() const { return handle_; }
    // A fresh handle in place of the one lent (the thread's, when it was): the old one's connections close.
    CURL* Renew() {
        Easy& held = lent_ ? t_handle.easy : own_;
        held.reset(curl_easy_init());
        handle_ = held.get();
        return handle_;
    }

private:
    bool lent_ = false;
    Easy own_;
    CURL* handle_ = nullptr;
};

class Transfer {
public:
    Transfer(const ExchangeRequest& request, Sink& sink, CURL* easy, std::string origin)
        : request_(request), sink_(sink), easy_(easy), origin_(std::move(origin)) {}

    ExchangeResult Finish(CURLcode code) {
        ExchangeResult result;
        result.answered = answered_;
        if (answered_) result.head = std::move(head_);
        if (stopped_ || request_.stop.stop_requested())
            result.end = ExchangeEnd::Stopped;
        else if (sinkEnded_)
            result.end = ExchangeEnd::SinkEnded;
        else if (!answered_)
            result.end = ExchangeEnd::NoAnswer;
        else if (code == CURLE_OK)
            result.end = ExchangeEnd::Complete;
        else if (code == CURLE_PARTIAL_FILE)
            result.end = ExchangeEnd::CutShort;
        else
            result.end = ExchangeEnd::Broken;
        return result;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        return static_cast<Transfer*>(user)->Header(std::string_view(data, size * count));
    }
    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        return static_cast<Transfer*>(user)->Body(std::string_view(data, size * count));
    }
    static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* self = static_cast<Transfer*>(user);
        if (!self->request_.stop.stop_requested()) return 0;
        self->stopped_ = true;
        return 1;
    }

private:
    size_t Header(std::string_view line) {
        if (answered_) return line.size();  // trailers of a chunked body
        if (line.starts_with("HTTP/")) {
            StartHead(head_, line);  // every status line starts a new answer: a redirect, a 1xx
            return line.size();
        }
        if (!IsHeaderEnd(line)) {
            AddToHead(head_, line);
            return line.size();
        }
        head_.raw.append(line);
        if (head_.status >= 100 && head_.status < 200) return line.size();
        if (request_.followRedirects && head_.status >= 300 && head_.status < 400 && head_.hasLocation)
            return RedirectAllowed() ? line.size() : 0;
        answered_ = true;
        if (!sink_.Begin(head_)) {
            sinkEnded_ = true;
            return 0;
        }
        return line.size();
    }

    // A request that carries a body stays with the origin it was addressed to: a 307 or 308 would send the
    // body again, wherever the server points.
    bool RedirectAllowed() const {
        if (!request_.body) return true;
        char* current = nullptr;
        if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
        const std::string target = OriginOf(current, head_.location);
        return !target.empty() && target == origin_;
    }

    size_t Body(std::string_view piece) {
        if (!answered_) return piece.size();  // the body of an answer that is not the final one
        if (request_.stop.stop_requested()) {
            stopped_ = true;
            return 0;
        }
        if (!sink_.Take(piece)) {
            sinkEnded_ = true;
            return 0;
        }
        return piece.size();
    }

    const ExchangeRequest& request_;
    Sink& sink_;
    CURL* easy_;
    const std::string origin_;
    AnswerHead head_;
    bool answered_ = false;
    bool sinkEnded_ = false;
    bool stopped_ = false;
};

}  // namespace

TransportLimits CurrentTransportLimits() {
    std::lock_guard lock(g_limitsMutex);
    return g_limitsOverride.value_or(TransportLimits{});
}

void SetTransportLimitsForTesting(std::optional<TransportLimits> limits) {
    std::lock_guard lock(g_limitsMutex);
    g_limitsOverride = std::move(limits);
}

void InitTransport() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

ExchangeResult Exchange(const ExchangeRequest& request, Sink& sink) {
    InitTransport();
    ExchangeResult refused;
    const TransportLimits limits = CurrentTransportLimits();

    const std::optional<std::string> url = EncodeUrl(request.url);
    if (!url) return refused;
    const bool secure = StartsWithNoCase(*url, "https://");
    if (!secure && !StartsWithNoCase(*url, "http://")) return refused;
    if (HasControlByte(request.userAgent) || !IsToken(request.method) || request.rangeFrom < 0) return refused;
    if (!request.proxy.empty() && !IsPlainHostAndPort(request.proxy)) return refused;
    std::optional<List> headerList = BuildHeaderList(request.headerLines);
    if (!headerList) return refused;
    const std::string origin = request.body ? OriginOf(*url, {}) : std::string();
    if (request.body && origin.empty()) return refused;
    const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;
    const std::string range = std::to_string(request.rangeFrom) + "-";

    ExchangeResult noHandle;
    noHandle.end = ExchangeEnd::NoHandle;
    HandleLease lease;
    CURL* h = lease.get();
    // The library takes a receive buffer size only while it holds no buffer, and a handle keeps the one of
    // a transfer that failed on its way (at a refused redirect, say): such a handle gives way to a fresh one.
    if (h && curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes) != CURLE_OK) {
        h = lease.Renew();
        if (h && curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferBytes) != CURLE_OK) h = nullptr;
    }
    if (!h) return noHandle;
    Transfer transfer(request, sink, h, origin);

    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url->c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Once a request is secure, every hop of it stays secure.
    set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_VERBOSE, 0L);  // nothing of a request or its answer is ever logged
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.caFile.empty()) set(CURLOPT_CAINFO, limits.caFile.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs > 0 ? request.connectTimeoutMs : limits.connectTimeoutMs);
    if (request.pace == Pace::SmallAnswer) {
        set(CURLOPT_TIMEOUT_MS, request.totalTimeoutMs > 0 ? request.totalTimeoutMs : limits.smallAnswerTimeoutMs);
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    } else {
        set(CURLOPT_LOW_SPEED_LIMIT, limits.minFileBytesPerSecond);
        set(CURLOPT_LOW_SPEED_TIME, limits.fileSpeedWindowSeconds);
    }
    // An empty proxy text switches off the environment's proxy settings as well.
    set(CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) {
        set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        set(CURLOPT_NOPROXY, "");
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    set(CURLOPT_HTTPHEADER, headerList->get());
    if (!HasAgentLine(request.headerLines) && !request.userAgent.empty())
        set(CURLOPT_USERAGENT, request.userAgent.c_str());
    if (request.rangeFrom > 0) set(CURLOPT_RANGE, range.c_str());
    set(CURLOPT_MAXCONNECTS, kCachedConnections);
    set(CURLOPT_MAXAGE_CONN, kIdleConnectionSeconds);
    // Only files fetched with a plain GET share connections: they come in runs from one mirror, on a worker
    // that ends with its job. Everything else goes on a connection of its own, closed when it ends. A small
    // answer is a one-off (and may come on a thread that lives as long as the program, which would hold an
    // idle connection for nothing). The library sends a request again, unasked, when a kept connection turns
    // out closed before any answer: one that may change something on the server (a login, say) must go out
    // once. And after a body, another verb or a HEAD, client and server may disagree on where the answer
    // ended; such a connection is never handed to the next request.
    const bool shared = request.pace == Pace::FileTransfer && !request.body && request.method == "GET";
    set(CURLOPT_FRESH_CONNECT, shared ? 0L : 1L);
    set(CURLOPT_FORBID_REUSE, shared ? 0L : 1L);
    set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
    set(CURLOPT_WRITEDATA, &transfer);
    // The progress callback is how a stop request reaches a transfer that waits; without a way to stop, curl
    // need not call it.
    if (request.stop.stop_possible()) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
        set(CURLOPT_XFERINFODATA, &transfer);
    }
    if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (request.body) {
            if (request.method == "POST") set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            set(CURLOPT_POSTFIELDS, request.body->data());
        }
        if ((request.method != "GET" || request.body) && request.method != "POST")
            set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (!ok) return noHandle;
    return transfer.Finish(curl_easy_perform(h));
}

}  // namespace tavlok::http
