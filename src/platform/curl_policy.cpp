/*
 * Holds the helpers every libcurl transfer shares: header-name checks, URL percent-encoding,
 * header-list growth, and the option set that ApplySharedPolicy puts on a handle.
 */
#include "platform/curl_policy.h"

namespace tavlok::http::curl {

bool HasControlByte(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return true;
    return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// With no colon, the whole line is taken as the name.
std::string_view TrimmedName(std::string_view line) {
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    return name;
}

// Only A-Z are folded; bytes of 128 or more must match exactly.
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

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameName(text.substr(0, prefix.size()), prefix);
}

// GBK characters in a path or query travel percent-encoded, as a browser sends them; everything else
// printable goes as it stands, so existing escapes are kept.
std::optional<std::string> EncodeUrl(std::string_view url) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(url.size());
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        // A blank becomes %20 and GBK byte 0xC4 becomes %C4; a '%' is copied, so an existing %20
        // stays as it is.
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

bool Append(List& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) return false;
    // curl_slist_append returns the same head when the list is not empty; releasing first keeps
    // reset from freeing the list it is handed. On failure the old list stays owned and untouched.
    list.release();
    list.reset(grown);
    return true;
}

bool ApplySharedPolicy(CURL* h, const std::string& url, bool secure, const TransportLimits& limits,
                       long connectTimeoutMs, bool followRedirects) {
    bool ok = true;
    // Once one option fails, the && skips the remaining calls, so ok reports whether every option
    // was accepted.
    auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK; };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Once a request is secure, every hop of it stays secure.
    set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_VERBOSE, 0L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    // Without a CA file, libcurl keeps its default certificate store.
    if (!limits.caFile.empty()) set(CURLOPT_CAINFO, limits.caFile.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs > 0 ? connectTimeoutMs : limits.connectTimeoutMs);
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
    set(CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    return ok;
}

}  // namespace tavlok::http::curl
