/*
 * Performs HTTP requests described by an options object, filling a result object, along two roads:
 * a transport request through http::Perform, or the HP-Socket client when the caller prefers it
 * and the library file sits in the program's folder. HttpRequest first checks that URL, proxy,
 * headers and cookies can be sent, then adds default headers to the caller's header text, sends,
 * gathers Set-Cookie values from the raw answer headers and merges them into the caller's cookie
 * text. The HP-Socket road doubles as a fallback for an answer that never arrived whole. The
 * http_text helpers and the URL functions work on GBK text through gbk helpers that step by
 * character length; tests can swap the HP-Socket API through an atomic pointer.
 */
#include "system/http_request.h"

#include <atomic>

#include "data/gbk_search.h"
#include "platform/host.h"
#include "platform/hp_socket_curl.h"
#include "platform/http_transport.h"
#include "platform/program_folder.h"
#include "system/utilities.h"

namespace tavlok {

namespace http_text {
namespace {

// The two-byte GBK full-width space, treated as a blank alongside ' '.
constexpr std::string_view kIdeographicSpace = "\xA1\xA1";

// Length of the blank that begins at `i`, 0 when the character there is not a blank.
size_t BlankAt(std::string_view text, size_t i) {
    if (text[i] == ' ') return 1;
    // The length check keeps two bytes that are not a single character from counting as the space.
    if (gbk::CharLength(text, i) == 2 && text.substr(i, 2) == kIdeographicSpace) return 2;
    return 0;
}

}  // namespace

Text TrimBlanks(std::string_view text) { return Text(gbk::TrimBlanks(text)); }

// Walks character by character and drops both kinds of blank: "a b c" becomes "abc".
Text RemoveBlanks(std::string_view text) {
    Text out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t length = gbk::CharLength(text, i);
        if (BlankAt(text, i) == 0) out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

// Empty text gives no pieces; an empty separator gives the whole text as one piece. Empty pieces
// between separators are kept, but a trailing separator adds no empty last piece: "a;;b;" on ";"
// gives "a", "", "b".
std::vector<Text> Split(std::string_view text, std::string_view separator) {
    std::vector<Text> pieces;
    if (text.empty()) return pieces;
    if (separator.empty()) return {Text(text)};
    size_t from = 0;
    for (;;) {
        const size_t at = gbk::Find(text, separator, from);
        if (at == gbk::npos) break;
        pieces.emplace_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    if (from < text.size()) pieces.emplace_back(text.substr(from));
    return pieces;
}

// Lowers single-byte characters only, so bytes inside two-byte characters are never altered.
Text LowerAscii(std::string_view text) {
    Text out(text);
    for (size_t i = 0; i < out.size();) {
        const size_t length = gbk::CharLength(out, i);
        if (length == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        i += length;
    }
    return out;
}

bool Contains(std::string_view text, std::string_view part, bool ignoreCase) {
    return gbk::Find(text, part, 0, ignoreCase) != gbk::npos;
}

// Without a ';' the line minus its "Set-Cookie:" prefix is used; with one, only the text between
// "Set-Cookie:" and the first ';', so attributes such as Path are dropped. Both are trimmed.
Text CookiePartOfLine(std::string_view line) {
    if (!Contains(line, ";")) return TrimBlanks(gbk::Replace(line, "Set-Cookie:", "", 0, gbk::npos, true));
    return TrimBlanks(TextBetween(line, "Set-Cookie:", ";"));
}

Text JoinParts(const std::vector<Text>& parts, std::string_view separator) {
    Text out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

namespace {

// Lower case only: the hosts checked here come from UrlHost, which lowers ASCII first.
bool IsHostByte(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'; }

}  // namespace

std::optional<Text> ConnectionUrl(std::string_view url, bool secure) {
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return std::nullopt;
    const Text host = UrlHost(url);
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (!IsHostByte(c)) return std::nullopt;
    const std::int32_t port = UrlPort(url);
    if (port < 1 || port > 65535) return std::nullopt;
    return Text(secure ? "https://" : "http://") + host + ":" + std::to_string(port) + UrlPath(url);
}

// Line breaks are allowed only as "\r\n" pairs, the one form HeaderLinesToSend splits on: "A:
// 1\r\nB: 2" passes, while "A: 1\nB: 2", a lone '\r' or a NUL fails.
bool IsSendableHeaderText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return false;
        if (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')) return false;
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    return true;
}

// Accepts only host:port characters: ASCII letters, digits, '.', '-', '_' and ':'.
bool IsUsableProxy(std::string_view proxy) {
    if (proxy.empty()) return false;
    for (char c : proxy)
        if (!IsHostByte(c) && c != ':' && !(c >= 'A' && c <= 'Z')) return false;
    return true;
}

// Empty lines are dropped, so "A: 1\r\n\r\nB: 2" gives two lines.
std::vector<std::string> HeaderLinesToSend(std::string_view headers) {
    std::vector<std::string> lines;
    for (Text& line : Split(headers, "\r\n"))
        if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// Any method not listed is sent as GET.
const char* Verb(HttpMethod method) {
    switch (method) {
        case MethodPost: return "POST";
        case MethodHead: return "HEAD";
        case MethodPut: return "PUT";
        case MethodOptions: return "OPTIONS";
        case MethodDelete: return "DELETE";
        case MethodTrace: return "TRACE";
        case MethodConnect: return "CONNECT";
        default: return "GET";
    }
}

// All checks run before HttpRequest changes anything in the options.
std::optional<Text> SendableTarget(const HttpRequestOptions& options, bool secure) {
    std::optional<Text> target = ConnectionUrl(options.url, secure);
    if (!target) return std::nullopt;
    if (!options.proxy.empty() && !IsUsableProxy(options.proxy)) return std::nullopt;
    if (!IsSendableHeaderText(options.headers)) return std::nullopt;
    if (options.cookies && !IsSendableHeaderText(*options.cookies)) return std::nullopt;
    return target;
}

// For any method other than GET, an empty postBytes is first filled from postText, a change the
// caller sees in its options; a GET sends no body even when post data is given.
http::TransportAnswer Send(HttpRequestOptions& options, const Text& target, HttpMethod method, const Text& agent) {
    http::TransportRequest request;
    request.url = target;
    request.method = Verb(method);
    request.headerLines = HeaderLinesToSend(options.headers);
    request.userAgent = agent;
    request.proxy = options.proxy;
    request.followRedirects = !options.noRedirect;
    request.stop = options.stop;
    request.maxBodyBytes = options.maxBodyBytes;
    request.connectTimeoutMs = options.connectTimeoutMs;
    request.totalTimeoutMs = options.totalTimeoutMs;
    if (method != MethodGet) {
        if (options.postBytes.empty()) options.postBytes = options.postText;
        request.body = options.postBytes;
    }
    return http::Perform(request);
}

}  // namespace http_text

namespace {

using namespace http_text;

constexpr std::string_view kSetCookie = "Set-Cookie";

// Null means the transport's own API; only SetHpSocketApiForTesting stores a value.
std::atomic<HpSocketApi*> g_hpSocketApiOverride{nullptr};

HpSocketApi& ActiveHpSocketApi() {
    HpSocketApi* api = g_hpSocketApiOverride.load();
    return api ? *api : TransportHpSocketApi();
}

// Only the text side is lowered, so the prefix must be passed in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && LowerAscii(text.substr(0, prefix.size())) == prefix;
}

// Steps back from `before` (exclusive) to the previous ".", npos when there is none.
size_t PreviousDot(std::string_view text, size_t before) {
    // Without this guard, before - 1 would wrap around for a search starting at 0.
    if (before == 0) return gbk::npos;
    return gbk::FindLast(text, ".", before - 1);
}

}  // namespace

Text UrlHost(std::string_view url, bool mainDomainOnly, bool keepPort, std::optional<std::int32_t> labelCount) {
    Text text = LowerAscii(url);
    Text host;
    if (!labelCount) {
        if (text.empty() || text.back() != '/') text += '/';
        std::string_view marker = "https://";
        if (!text.starts_with(marker)) {
            // Only a scheme at the very start counts; "http://" further on (say in a query) is not the host.
            marker = "http://";
            if (!text.starts_with(marker)) text.insert(0, marker);
        }
        host = TextBetween(text, marker, "/");
        if (mainDomainOnly) {
            const size_t last = gbk::FindLast(host, ".");
            if (last != gbk::npos) {
                const size_t previous = PreviousDot(host, last);
                if (previous != gbk::npos) host.erase(0, previous + 1);
            }
        }
    } else {
        text = gbk::Replace(text, "http://", "");
        text = gbk::Replace(text, "https://", "");
        const size_t slash = gbk::Find(text, "/");
        if (slash != gbk::npos) text.resize(slash);
        // Each step moves back one dot. With labelCount 1 and mainDomainOnly, steps is 2: in
        // "a.b.example.com" the dots before "com" and "example" are found, leaving "example.com";
        // when fewer dots exist, the whole host is kept.
        const int steps = (labelCount > 0 ? *labelCount : 0) + 1 + (mainDomainOnly ? 0 : 1);
        size_t at = text.size();
        bool found = true;
        for (int i = 0; i < steps && found; ++i) {
            at = PreviousDot(text, at);
            found = at != gbk::npos;
        }
        host = found ? text.substr(at + 1) : text;
    }
    if (!keepPort) {
        const size_t colon = gbk::Find(host, ":");
        if (colon != gbk::npos) host.resize(colon);
    }
    return host;
}

std::int32_t UrlPort(std::string_view url) {
    const Text host = UrlHost(url, false, true);
    const size_t colon = gbk::FindLast(host, ":");
    if (colon == gbk::npos) return StartsWithNoCase(url, "https") ? 443 : 80;
    std::int64_t port = 0;
    for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; ++i) {
        port = port * 10 + (host[i] - '0');
        if (port > 0x7FFFFFFF) return 0;  // no port at all rather than a wrapped one
    }
    return static_cast<std::int32_t>(port);
}

Text UrlPath(std::string_view url) {
    const Text host = UrlHost(url);
    // The host is looked for after the scheme: in "http://p/x" the "p" of "http" is not the host.
    size_t from = 0;
    if (StartsWithNoCase(url, "https://"))
        from = 8;
    else if (StartsWithNoCase(url, "http://"))
        from = 7;
    // The search ignores case because UrlHost lowered the host; with no host or no match, the
    // search for '/' starts right after the scheme, and no '/' at all gives "/".
    size_t at = host.empty() ? gbk::npos : gbk::Find(url, host, from, true);
    if (at == gbk::npos) at = from;
    const size_t slash = gbk::Find(url, "/", at);
    if (slash == gbk::npos) return "/";
    return Text(url.substr(slash));
}

// Everything after the first ':', trimmed; "" when there is no colon.
Text TextAfterColon(std::string_view text) {
    const size_t colon = gbk::Find(text, ":");
    if (colon == gbk::npos) return {};
    return TrimBlanks(text.substr(colon + 1));
}

// Tries the exact spelling first, then any case; the value runs to the end of its line. Without
// the header, kDefaultAgent is used.
Text RequestAgent(std::string_view headers) {
    constexpr std::string_view kName = "User-Agent:";
    size_t at = gbk::Find(headers, kName);
    if (at == gbk::npos) at = gbk::Find(headers, kName, 0, true);
    if (at == gbk::npos) return Text(kDefaultAgent);
    std::string_view value = headers.substr(at + kName.size());
    value = value.substr(0, value.find_first_of("\r\n"));
    return TrimBlanks(value);
}

// The text before the first '=', trimmed; the whole part when it has none.
Text CookieName(std::string_view part) {
    const size_t equals = gbk::Find(part, "=");
    return TrimBlanks(equals == gbk::npos ? part : part.substr(0, equals));
}

bool HasCookieName(const std::vector<Text>& parts, std::string_view name) {
    for (const Text& part : parts)
        if (CookieName(part) == name) return true;
    return false;
}

// A byte of 129 or more takes the next byte with it, and "\r\n" stays one piece; a lone last byte
// is a piece by itself. "a\r\nb" gives "a", "\r\n", "b".
std::int32_t SplitCharacters(std::string_view text, std::vector<Text>& pieces) {
    pieces.clear();
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool hasNext = i + 1 < text.size();
        if (hasNext && (c >= 129 || (c == '\r' && text[i + 1] == '\n'))) {
            pieces.emplace_back(text.substr(i, 2));
            i += 2;
        } else {
            pieces.emplace_back(text.substr(i, 1));
            i += 1;
        }
    }
    return static_cast<std::int32_t>(pieces.size());
}

// Keeps the first occurrence of each part in order: "a; b; a" on "; " gives "a; b".
Text RemoveDuplicateParts(std::string_view text, std::string_view separator, bool splitBySeparator) {
    std::vector<Text> parts;
    if (splitBySeparator)
        parts = Split(text, separator);
    else
        SplitCharacters(text, parts);
    std::vector<Text> kept;
    for (Text& part : parts)
        if (FindTextInArray(kept, part) == -1) kept.push_back(std::move(part));
    return JoinParts(kept, separator);
}

// Both arguments are rewritten without blanks. New cookies win by name and old ones missing from
// the answer follow; parts ending in "=deleted" are dropped, then exact duplicates. Old "a=1; b=2"
// with new "b=3" gives "b=3; a=1", stored in oldCookies and returned.
CookieList MergeCookies(CookieList& oldCookies, CookieList& newCookies) {
    oldCookies = RemoveBlanks(oldCookies);
    newCookies = RemoveBlanks(newCookies);
    const std::vector<Text> oldParts = Split(oldCookies, ";");
    std::vector<Text> newParts = Split(newCookies, ";");
    const std::vector<Text> answered = newParts;
    for (const Text& part : oldParts)
        if (!HasCookieName(answered, CookieName(part))) newParts.push_back(part);
    std::vector<Text> live;
    for (Text& part : newParts)
        if (!part.ends_with("=deleted")) live.push_back(std::move(part));
    oldCookies = RemoveDuplicateParts(JoinParts(live, "; "), "; ");
    return oldCookies;
}

// Empty headers return 0 and leave the vector untouched. Names are split at the first ':' and not
// trimmed; a line with no colon gets an empty name.
std::int32_t SplitHeaderLines(std::string_view headers, std::vector<HttpHeader>& lines) {
    if (headers.empty()) return 0;
    lines.clear();
    for (const Text& line : Split(headers, "\r\n")) {
        const size_t colon = gbk::Find(line, ":");
        if (colon == gbk::npos)
            lines.push_back({Text(), TrimBlanks(line)});
        else
            lines.push_back({line.substr(0, colon), TrimBlanks(std::string_view(line).substr(colon + 1))});
    }
    return static_cast<std::int32_t>(lines.size());
}

// False when the program folder cannot be found.
bool HpSocketLibraryPresent() {
    const Text folder = ProgramFolder();
    if (folder.empty()) return false;
    return FileExists(folder + Text(host::kPathSeparator) + Text(kHpSocketLibraryFile));
}

void SetHpSocketApiForTesting(HpSocketApi* api) { g_hpSocketApiOverride.store(api); }

// Methods outside MethodGet to MethodHead are sent as GET. The results of Create, Open and Send
// are not checked, so a failure only shows as an empty body and cookies. Defaults go in first; the
// caller's lines then replace headers with the same exact name. The cookie line is also appended
// to the caller's header text, which the caller keeps.
const Bytes& HpSocketRequest(HttpRequestOptions& options, HttpResult& result) {
    HpSocketHttpClient client(ActiveHpSocketApi());
    client.Create();
    const HttpMethod method = options.method >= MethodGet && options.method <= MethodHead ? options.method : MethodGet;
    client.Open(Verb(method), options.url);

    const Text& headers = options.headers;
    if (!Contains(headers, "Accept:")) client.SetRequestHeader("Accept", "*/*");
    if (!Contains(headers, "Referer:")) client.SetRequestHeader("Referer", options.url);
    if (!Contains(headers, "Accept-Language:")) client.SetRequestHeader("Accept-Language", "zh-cn");
    if (!Contains(headers, "Content-Type:"))
        client.SetRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    if (options.cookies && !options.cookies->empty()) {
        options.headers += "\r\nCookie: " + *options.cookies;
        client.SetRequestHeader("Cookie", *options.cookies);
    }
    std::vector<HttpHeader> lines;
    SplitHeaderLines(options.headers, lines);
    for (const HttpHeader& line : lines) client.SetRequestHeader(line.name, line.value);

    // The body goes out whatever the method, taken from postBytes or, when that is empty, from
    // postText.
    client.Send(options.postBytes.empty() ? options.postText : options.postBytes);
    result.cookiesOut = client.GetResponseHeader(kSetCookie);
    result.body = client.GetResponseBody();
    return result.body;
}

// Clearing first makes every early return give an empty body.
const Bytes& HttpRequest(HttpRequestOptions& options, HttpResult& result) {
    result.body.clear();
    if (options.preferHpSocket && HpSocketLibraryPresent()) return HpSocketRequest(options, result);

    const HttpMethod method = options.method >= MethodGet && options.method <= MethodHead ? options.method : MethodGet;
    const bool secure = StartsWithNoCase(options.url, "https");
    const Text agent = RequestAgent(options.headers);

    // What cannot be sent as it stands fails here, before anything of the caller's is changed.
    const std::optional<Text> target = SendableTarget(options, secure);
    if (!target) return result.body;

    // An empty header text gets Accept with no leading line break; every later default is appended
    // after "\r\n".
    Text& headers = options.headers;
    if (headers.empty())
        headers = "Accept: */*";
    else if (!Contains(headers, "Accept:"))
        headers += "\r\nAccept: */*";
    if (!Contains(headers, "Referer:")) headers += "\r\nReferer: " + options.url;
    if (!Contains(headers, "Accept-Language:")) headers += "\r\nAccept-Language: zh-cn";
    if (!Contains(headers, "Content-Type:")) headers += "\r\nContent-Type: application/x-www-form-urlencoded";
    if (options.cookies && !options.cookies->empty()) headers += "\r\nCookie: " + *options.cookies;

    http::TransportAnswer answer = Send(options, *target, method, agent);
    const bool complete = answer.outcome == http::TransportOutcome::Complete;
    // Replacing the name with itself while ignoring case rewrites every spelling to "Set-Cookie",
    // so the search below catches lines such as "set-cookie: a=1". An incomplete answer
    // contributes no headers.
    result.responseHeaders =
        complete ? gbk::Replace(answer.rawHeaders, kSetCookie, kSetCookie, 0, gbk::npos, true) : Text();

    std::vector<Text> cookieParts;
    for (const Text& line : Split(result.responseHeaders, "\r\n"))
        if (Contains(line, kSetCookie)) cookieParts.push_back(CookiePartOfLine(line));
    result.cookiesOut = JoinParts(cookieParts, "; ");
    // MergeCookies rewrites both texts: the caller's cookies become the merged list, and
    // cookiesOut loses its blanks.
    if (options.cookies) MergeCookies(*options.cookies, result.cookiesOut);

    Bytes body = std::move(answer.body);
    // The second road is for an answer that never came whole, not for an empty one: a 204, a HEAD or an
    // unfollowed redirect is a real answer, and sending a POST twice is not harmless.
    if (body.empty() && !complete && HpSocketLibraryPresent()) return HpSocketRequest(options, result);
    // The body is moved into the result, which is returned by reference.
    result.body = std::move(body);
    return result.body;
}

}  // namespace tavlok
