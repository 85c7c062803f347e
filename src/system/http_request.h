#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hp_socket_api.h"
#include "platform/http_transport.h"
#include "platform/text.h"
#include "system/hp_socket_client.h"

// The launch core's HTTP request: one request with caller headers completed by fixed defaults, optional
// cookies, proxy and redirect suppression; the answer's body comes back as bytes, with its raw headers and
// the cookies it set. Runs on the caller's thread and keeps nothing between calls.
namespace tavlok {

// The verb of a request. Values outside the range an operation knows are sent as GET.
enum HttpMethod : std::int32_t {
    MethodGet = 0,
    MethodPost = 1,
    MethodHead = 2,
    MethodPut = 3,
    MethodOptions = 4,
    MethodDelete = 5,
    MethodTrace = 6,
    MethodConnect = 7,
};

// Cookie parts "name=value" joined by "; " (e.g. "a=1; b=2").
using CookieList = Text;

inline constexpr std::string_view kDefaultAgent = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The library file whose presence beside the program switches on the HP-Socket path. The library itself is
// never loaded: the path runs over the program's own transport (platform/hp_socket_curl.h).
inline constexpr std::string_view kHpSocketLibraryFile = "libhpsocket4c.so";

// The arguments of a request. The request writes into `cookies`, `headers` and `postBytes`, so a caller
// that keeps one of them (a stored header line) keeps what the request made of it.
struct HttpRequestOptions {
    Text url;  // "http://..." or "https://..."; without a scheme it is an HTTP URL
    HttpMethod method = MethodGet;
    Text postText;  // the body when `postBytes` is empty
    // Given (has a value): sent in a Cookie line when not empty, and receives the answer's cookies merged
    // into it.
    std::optional<CookieList> cookies;
    // Header lines "Name: value" joined by CR LF, none at the end; receives the completed text.
    Text headers;
    bool noRedirect = false;
    Bytes postBytes;  // the body; receives the bytes of `postText` when empty and the method has a body
    Text proxy;       // "host:port" of an HTTP proxy; empty for a direct connection
    bool preferHpSocket = false;
    // A stop request (from exit, say) ends the request within about a second, as a failed one.
    std::stop_token stop;
    // A cap on the answer's body below the transport's own; a longer body is a failed request. 0: none.
    std::uint64_t maxBodyBytes = 0;
    // Bounds of this request in place of the transport's own: the name lookup, connection and TLS handshake
    // together, and the whole exchange. 0: the transport's.
    long connectTimeoutMs = 0;
    long totalTimeoutMs = 0;
};

struct HttpResult {
    Bytes body;  // also the return value; empty when nothing (or no complete answer) came back
    CookieList cookiesOut;
    // The final answer's headers as received: status line first, CR LF lines, closing empty line included.
    // Empty when no complete answer came.
    Text responseHeaders;
};

// Sends the request. A URL that names no reachable host, a proxy that is not "host:port" or header text
// with a CR or LF outside a CR LF pair (or a NUL) fails before anything is sent: empty bytes, and every
// in/out field and `result` except its body left as they were. Otherwise `headers` is completed and
// `postBytes` filled even when the request then fails. Any failure to get a whole answer (connection,
// certificate, time-out, a body cut off or over the size limit) gives an empty body and empty response
// headers; error answers (4xx, 5xx) are returned like any other, their status in `responseHeaders`.
// Returns `result.body`, which holds the one copy of the body (a large answer is not kept twice).
const Bytes& HttpRequest(HttpRequestOptions& options, HttpResult& result);

// The lower-case host of a URL. `mainDomainOnly` keeps the last two labels; `labelCount` picks the labels
// counted from the end instead (0: two, each further count one more; with `mainDomainOnly` one fewer).
// Unless `keepPort`, the host ends before its ":".
Text UrlHost(std::string_view url, bool mainDomainOnly = false, bool keepPort = false,
             std::optional<std::int32_t> labelCount = std::nullopt);
// The port named in the URL, else 443 for "https" and 80 otherwise; 0 when the port is not a number.
std::int32_t UrlPort(std::string_view url);
// The object path of a URL with its query, in its own letter case; "/" when there is none.
Text UrlPath(std::string_view url);
// The trimmed text after the first ":"; "" when there is none.
Text TextAfterColon(std::string_view text);

// The agent a header text names: the value of its User-Agent line (the exactly spelt one first, else one
// in any case), up to the end of that line, trimmed; kDefaultAgent when it has none. Never holds CR or LF.
Text RequestAgent(std::string_view headers);

// Merges `newCookies` (an answer's) into `oldCookies`: blanks are removed from both (both variables get
// the result), a new cookie replaces an old one of the same name, old ones the answer did not name follow,
// and parts ending in "=deleted" are dropped. The outcome goes into `oldCookies` and is returned.
CookieList MergeCookies(CookieList& oldCookies, CookieList& newCookies);
// The trimmed text before the first "="; the whole part trimmed when it has none.
Text CookieName(std::string_view part);
bool HasCookieName(const std::vector<Text>& parts, std::string_view name);
// The parts of `text` (split at `separator`, or into characters when `splitBySeparator` is false) with
// repeats left out, joined by `separator`.
Text RemoveDuplicateParts(std::string_view text, std::string_view separator, bool splitBySeparator = true);
// The characters of a text: a byte of 129 or more together with the next byte, CR LF as one piece, every
// other byte alone, and the last byte always alone. Returns their number.
std::int32_t SplitCharacters(std::string_view text, std::vector<Text>& pieces);

// Header text to records: name = the text before the first ":" (as it stands), value = the trimmed rest;
// a line without ":" gives an empty name and the trimmed line. An empty text leaves `lines` alone and gives
// 0; otherwise `lines` is replaced. Returns the number of lines.
std::int32_t SplitHeaderLines(std::string_view headers, std::vector<HttpHeader>& lines);

// The request through the HP-Socket client. `cookiesOut` gets the answer's first Set-Cookie value;
// `responseHeaders` is not written.
const Bytes& HpSocketRequest(HttpRequestOptions& options, HttpResult& result);

// Whether the HP-Socket library file lies in the program's folder.
bool HpSocketLibraryPresent();
// The HP-Socket calls that requests use; nullptr returns to the transport-backed ones.
void SetHpSocketApiForTesting(HpSocketApi* api);

// Text helpers shared by the two request operations. Blanks are the ASCII space and the GBK ideographic
// space (A1 A1); searches step over two-byte characters.
namespace http_text {

Text TrimBlanks(std::string_view text);
Text RemoveBlanks(std::string_view text);
// The pieces between separators, empty ones included, but none after a final separator and none at all
// for an empty text.
std::vector<Text> Split(std::string_view text, std::string_view separator);
// A-Z folded to a-z in one-byte characters only.
Text LowerAscii(std::string_view text);
bool Contains(std::string_view text, std::string_view part, bool ignoreCase = false);
// The cookie part of a Set-Cookie line: the value before its first ";", or the line without
// "Set-Cookie:" when it has none; trimmed.
Text CookiePartOfLine(std::string_view line);
// Joins the parts with "; ".
Text JoinParts(const std::vector<Text>& parts, std::string_view separator);

// The URL a request connects to, "scheme://host:port/path" from UrlHost, UrlPort and UrlPath; nullopt
// when the URL holds a control byte or its host is not a plain name or address, or its port is not in
// 1-65535.
std::optional<Text> ConnectionUrl(std::string_view url, bool secure);
// Whether a header text may be sent as it stands: no NUL, and CR and LF only as CR LF pairs.
bool IsSendableHeaderText(std::string_view text);
// Only "host:port" names a proxy.
bool IsUsableProxy(std::string_view proxy);
// The lines of a header text, empty lines left out.
std::vector<std::string> HeaderLinesToSend(std::string_view headers);
// The verb of a method ("GET" for values outside the table).
const char* Verb(HttpMethod method);
// The connection URL of a request whose URL, proxy, header text and cookies can all be sent; nullopt
// otherwise, before anything of the caller's has been changed.
std::optional<Text> SendableTarget(const HttpRequestOptions& options, bool secure);
// Sends a request whose header text is complete. A method with a body sends `postBytes`, which takes the bytes
// of `postText` when empty.
http::TransportAnswer Send(HttpRequestOptions& options, const Text& target, HttpMethod method, const Text& agent);

}  // namespace http_text

}  // namespace tavlok
