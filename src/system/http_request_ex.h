#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "system/http_request.h"

// The second request operation: eight verbs, optional normalisation of the caller's header names, default
// headers completed only on request (tests ignore case), and a cookie merge of its own. It has no
// HP-Socket road. Certificates are verified as everywhere else.
namespace tavlok {

// The options of HttpRequest plus three switches; `preferHpSocket` has no meaning here.
struct HttpRequestExOptions : HttpRequestOptions {
    bool mergeCookies = true;
    bool completeHeaders = true;
    bool normaliseHeaders = true;
};

// Sends the request (methods 0-7; any other value is GET). The normalised header text is written back
// first, even when the request then fails. Failures behave as for HttpRequest: nothing sent and nothing
// else written for a URL, proxy or header text that cannot be sent; an empty body and empty response
// headers for any request that got no whole answer. Returns `result.body`.
const Bytes& HttpRequestEx(HttpRequestExOptions& options, HttpResult& result);

// Lines without ":" are dropped; each name gets an upper-case first letter, after every "-" as well.
Text NormaliseHeaderNames(std::string_view headers);
// The first byte upper-cased when it is a-z.
Text CapitaliseFirst(std::string_view text);
// The text left of `marker`; "" when it is absent. `startPosition` above 0 searches forwards from that
// 1-based position; -1 searches backwards for the last marker lying wholly in the first length-1 bytes,
// -n (n > 1) in the first length-n-1 bytes.
Text TextBeforeMarker(std::string_view text, std::string_view marker, std::int32_t startPosition = 0,
                      bool ignoreCase = false);
// Both lists are trimmed (a final ";" gains a blank) and written back, split at "; ", merged as in
// MergeCookies; the outcome goes into `oldCookies` and is returned.
CookieList MergeCookiesEx(CookieList& oldCookies, CookieList& newCookies);

}  // namespace tavlok
