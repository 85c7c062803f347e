/*
 * Sends one request in any of eight verbs. Header names are normalised first, then the URL, proxy,
 * headers and cookies are checked through SendableTarget before anything else changes. Defaults
 * and a Cookie line are added next, and the request goes through the shared Send. The answer's
 * Set-Cookie lines are gathered and, on request, merged into the caller's cookies.
 */
#include "system/http_request_ex.h"

#include "data/gbk_search.h"
#include "platform/http_transport.h"

namespace tavlok {

using namespace http_text;

Text CapitaliseFirst(std::string_view text) {
    Text out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

Text NormaliseHeaderNames(std::string_view headers) {
    std::vector<Text> kept;
    for (const Text& line : Split(headers, "\r\n")) {
        // A line without ":" is dropped, so the joined text keeps only header lines.
        const size_t colon = gbk::Find(line, ":");
        if (colon == gbk::npos) continue;
        // Every hyphen of the name is kept, a trailing one included; the part after each is capitalised.
        Text name;
        size_t from = 0;
        for (;;) {
            // Hyphens are searched for only in the name: "x-a: b-c" becomes "X-A: b-c".
            const size_t hyphen = gbk::Find(std::string_view(line).substr(0, colon), "-", from);
            const size_t end = hyphen == gbk::npos ? colon : hyphen;
            name += CapitaliseFirst(std::string_view(line).substr(from, end - from));
            if (hyphen == gbk::npos) break;
            name += '-';
            from = hyphen + 1;
        }
        kept.push_back(name + line.substr(colon));
    }
    return JoinParts(kept, "\r\n");
}

Text TextBeforeMarker(std::string_view text, std::string_view marker, std::int32_t startPosition, bool ignoreCase) {
    size_t at = gbk::npos;
    if (startPosition >= 0) {
        // The position is 1-based; 0 and 1 both search from the first byte.
        const size_t from = startPosition > 0 ? static_cast<size_t>(startPosition) - 1 : 0;
        if (from < text.size()) at = gbk::Find(text, marker, from, ignoreCase);
    } else {
        const std::int64_t back = startPosition == -1 ? 0 : -static_cast<std::int64_t>(startPosition);
        // With -1 the search covers the first size-1 bytes: for "ab:c" that is "ab:". Too little
        // room for the marker finds nothing.
        const std::int64_t room = static_cast<std::int64_t>(text.size()) - back - 1;
        if (!marker.empty() && room >= static_cast<std::int64_t>(marker.size()))
            at = gbk::FindLast(text.substr(0, static_cast<size_t>(room)), marker, gbk::npos, ignoreCase);
    }
    if (at == gbk::npos) return {};
    return Text(text.substr(0, at));
}

CookieList MergeCookiesEx(CookieList& oldCookies, CookieList& newCookies) {
    for (CookieList* list : {&oldCookies, &newCookies}) {
        *list = TrimBlanks(*list);
        // The added blank turns a final ";" into a final "; ", which Split leaves out instead of
        // giving an empty part.
        if (list->ends_with(";")) *list += ' ';
    }
    const std::vector<Text> oldParts = Split(oldCookies, "; ");
    std::vector<Text> newParts = Split(newCookies, "; ");
    // Old parts are tested only against the answer's names: old "a=1; b=2" with new "a=3" gives
    // "a=3; b=2".
    const std::vector<Text> answered = newParts;
    for (const Text& part : oldParts)
        if (!HasCookieName(answered, CookieName(part))) newParts.push_back(part);
    std::vector<Text> live;
    for (Text& part : newParts)
        if (!part.ends_with("=deleted")) live.push_back(std::move(part));
    oldCookies = RemoveDuplicateParts(JoinParts(live, "; "), "; ", true);
    return oldCookies;
}

const Bytes& HttpRequestEx(HttpRequestExOptions& options, HttpResult& result) {
    result.body.clear();
    if (options.normaliseHeaders) options.headers = NormaliseHeaderNames(options.headers);

    const HttpMethod method =
        options.method >= MethodGet && options.method <= MethodConnect ? options.method : MethodGet;
    const bool secure = LowerAscii(std::string_view(options.url).substr(0, 8)) == "https://";
    const Text agent = RequestAgent(options.headers);

    const std::optional<Text> target = SendableTarget(options, secure);
    // Returned before the defaults are added, but after the normalised headers were written back.
    if (!target) return result.body;

    Text& headers = options.headers;
    if (options.completeHeaders) {
        // Starting from an empty text avoids a leading CR LF before the first line.
        if (headers.empty()) headers = "Accept: */*";
        if (!Contains(headers, "Accept:", true)) headers += "\r\nAccept: */*";
        if (!Contains(headers, "Referer:", true)) headers += "\r\nReferer: " + options.url;
        if (!Contains(headers, "Accept-Language:", true)) headers += "\r\nAccept-Language: zh-cn";
        if (method == MethodPost && !Contains(headers, "Content-Type:", true))
            headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
    if (options.cookies && !options.cookies->empty())
        headers +=
            Contains(*options.cookies, "Cookie:") ? "\r\n" + *options.cookies : "\r\nCookie: " + *options.cookies;

    http::TransportAnswer answer = Send(options, *target, method, agent);
    const bool complete = answer.outcome == http::TransportOutcome::Complete;
    result.responseHeaders = complete ? std::move(answer.rawHeaders) : Text();

    std::vector<Text> cookieParts;
    for (const Text& line : Split(result.responseHeaders, "\r\n"))
        if (TextBeforeMarker(line, ": ") == "Set-Cookie") cookieParts.push_back(CookiePartOfLine(line));
    result.cookiesOut = JoinParts(cookieParts, "; ");
    if (options.mergeCookies && options.cookies)
        result.cookiesOut = MergeCookiesEx(*options.cookies, result.cookiesOut);

    result.body = std::move(answer.body);
    return result.body;
}

}  // namespace tavlok
