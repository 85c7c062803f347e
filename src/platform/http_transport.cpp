#include "platform/http_transport.h"

#include <curl/curl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/curl_policy.h"

namespace tavlok::http {
namespace {

using curl::Append;
using curl::EncodeUrl;
using curl::HasControlByte;
using curl::IsBlank;
using curl::SameName;
using curl::StartsWithNoCase;
using curl::TrimmedName;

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
std::optional<curl::List> BuildHeaderList(const TransportRequest& request) {
    curl::List list;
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
    std::optional<curl::List> headerList = BuildHeaderList(request);
    if (!headerList) return answer;
    const std::string proxy = request.proxy.empty() ? std::string() : "http://" + request.proxy;

    curl::Easy easy(curl_easy_init());
    if (!easy) return answer;
    CURL* h = easy.get();
    Transfer transfer;
    transfer.easy = h;
    transfer.maxBody = limits.maxBodyBytes;

    bool ok = curl::ApplySharedPolicy(h, *url, secure, limits, request.connectTimeoutMs, request.followRedirects);
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
    if (request.totalTimeoutMs > 0) set(CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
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
