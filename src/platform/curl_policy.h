#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_transport.h"

// What every libcurl transfer of the program shares, whole-body requests and file downloads alike: the
// URL form, the protocols, the certificate checks, the time-outs. Only the platform layer includes this.
namespace tavlok::http::curl {

inline constexpr long kMaxRedirects = 10;

bool HasControlByte(std::string_view text);
bool IsBlank(char c);
// The header name of a "Name: value" line, without blanks around it.
std::string_view TrimmedName(std::string_view line);
// Header names compare without regard to ASCII letter case.
bool SameName(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Blanks and bytes of 128 or more travel percent-encoded; any other control byte refuses the URL.
std::optional<std::string> EncodeUrl(std::string_view url);

struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using List = std::unique_ptr<curl_slist, ListDeleter>;
using Easy = std::unique_ptr<CURL, EasyDeleter>;

bool Append(List& list, const std::string& line);

// Sets the URL and the shared policy on a fresh handle: http and https only (a secure request is redirected
// only to https), HTTP/1.1, no signals, certificates always verified (against the limits' CA file when one
// is set), the connect time-out (`connectTimeoutMs`, or the limits' when 0), the stall limit, and up to
// kMaxRedirects redirects when `followRedirects`. False when the library refused an option.
bool ApplySharedPolicy(CURL* easy, const std::string& url, bool secure, const TransportLimits& limits,
                       long connectTimeoutMs, bool followRedirects);

}  // namespace tavlok::http::curl
