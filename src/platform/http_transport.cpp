#include "platform/http_transport.h"

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string_view>

namespace tavlok::http {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr size_t kHugePageBytes = 2 * 1024 * 1024;

// Filling a large body 4 KiB page by page costs more than receiving it; where the kernel offers huge pages
// on request, ask for them on the part of the buffer they can cover. Only advice: nothing depends on it.
void AdviseHugePages(char* data, size_t size) {
    if (size < 4 * kHugePageBytes) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
    const std::uintptr_t last = (begin + size) & ~(std::uintptr_t{kHugePageBytes} - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::mutex g_limitsMutex;
std::optional<TransportLimits> g_limitsOverride;

bool HasControlByte(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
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

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimmedName(std::string_view line) {
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    return name;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Blanks and bytes of 128 or more (GBK characters in a path or query) travel percent-encoded, as a
// browser sends them; everything else printable goes as it stands, so existing escapes are kept.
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

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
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

struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlEasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

bool Append(CurlList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    list.release();
    list.reset(grown);
    return true;
}

struct Transfer {
    CURL* easy = nullptr;
    std::string headers;
    Bytes body;
    std::uint64_t maxBody = 0;
    bool reserved = false;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::string_view line(data, size * count);
    // Every status line starts a new answer (a redirect, a 1xx): only the final answer's block is kept.
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear();
        transfer->body.clear();
        transfer->reserved = false;
    }
    transfer->headers.append(line);
    return line.size();
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const size_t length = size * count;
    if (transfer->body.size() + length > transfer->maxBody) return 0;  // ends the transfer with an error
    if (!transfer->reserved) {
        transfer->reserved = true;
        curl_off_t expected = -1;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected) == CURLE_OK &&
            expected > 0 && static_cast<std::uint64_t>(expected) <= transfer->maxBody) {
            transfer->body.reserve(static_cast<size_t>(expected));
            AdviseHugePages(transfer->body.data(), transfer->body.capacity());
        }
    }
    transfer->body.append(data, length);
    return length;
}

// Builds the header list: the caller's lines in order, then empty entries that keep curl from adding
// headers of its own the caller did not ask for.
std::optional<CurlList> BuildHeaderList(const TransportRequest& request) {
    CurlList list;
    bool hasAccept = false, hasContentType = false, hasExpect = false;
    for (const std::string& line : request.headerLines) {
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

bool HasAgentLine(const TransportRequest& request) {
    for (const std::string& line : request.headerLines)
        if (line.find(':') != std::string::npos && SameName(TrimmedName(line), "User-Agent")) return true;
    return false;
}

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

TransportAnswer Perform(const TransportRequest& request) {
    InitTransport();
    TransportAnswer answer;
    const TransportLimits limits = CurrentTransportLimits();

    const std::optional<std::string> url = EncodeUrl(request.url);
    if (!url) return answer;
    const bool secure = StartsWithNoCase(*url, "https://");
    if (!secure && !StartsWithNoCase(*url, "http://")) return answer;
    if (HasControlByte(request.userAgent) || !IsToken(request.method)) return answer;
    if (!request.proxy.empty() && !IsPlainHostAndPort(request.proxy)) return answer;
    std::optional<CurlList> headerList = BuildHeaderList(request);
    if (!headerList) return answer;
    const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;

    CurlEasy easy(curl_easy_init());
    if (!easy) return answer;
    CURL* h = easy.get();
    Transfer transfer;
    transfer.easy = h;
    transfer.maxBody = limits.maxBodyBytes;

    bool ok = true;
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url->c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Once a request is secure, every hop of it stays secure.
    set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_VERBOSE, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!limits.caFile.empty()) set(CURLOPT_CAINFO, limits.caFile.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs > 0 ? request.connectTimeoutMs : limits.connectTimeoutMs);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    if (request.totalTimeoutMs > 0) set(CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
    set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // An empty proxy text switches off the environment's proxy settings as well.
    set(CURLOPT_PROXY, proxy.c_str());
    if (!proxy.empty()) {
        set(CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        set(CURLOPT_NOPROXY, "");
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    set(CURLOPT_HTTPHEADER, headerList->get());
    if (!HasAgentLine(request) && !request.userAgent.empty()) set(CURLOPT_USERAGENT, request.userAgent.c_str());
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    set(CURLOPT_HEADERFUNCTION, &OnHeader);
    set(CURLOPT_HEADERDATA, &transfer);
    set(CURLOPT_WRITEFUNCTION, &OnBody);
    set(CURLOPT_WRITEDATA, &transfer);

    if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else {
        if (request.body) {
            if (request.method == "POST") set(CURLOPT_POST, 1L);
            set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
            set(CURLOPT_POSTFIELDS, request.body->data());
        }
        if (request.method != "GET" || request.body) {
            if (request.method != "POST") set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
    }
    if (!ok) return answer;

    const CURLcode code = curl_easy_perform(h);
    answer.outcome = code == CURLE_OK ? TransportOutcome::Complete : TransportOutcome::Failed;
    if (code != CURLE_OK) return answer;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<int>(status);
    answer.rawHeaders = std::move(transfer.headers);
    answer.body = std::move(transfer.body);
    return answer;
}

}  // namespace tavlok::http
