/*
 * Tests HttpRequestEx and the text helpers it relies on: header-name normalisation, marker search,
 * cookie merging and splitting text into characters. It then checks the request on the wire and
 * the answer it yields. RawServer records each raw request and replays a canned answer, so the
 * exact request bytes and the options written back can be compared. TLS LoopbackServers check
 * every method and how certificates and a downgrade to http are handled.
 */
#include "system/http_request_ex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/gbk_assert.h"
#include "support/loopback_server.h"

namespace tavlok {
namespace {

using test::CannedReply;
using test::LoopbackServer;
using test::RawServer;
using test::Wire;

TEST(HttpRequestExText, NormaliseHeaderNames) {
    struct Case {
        std::string in, out;
    };
    // Each hyphen-separated part of a name gets its first letter raised. A line without a colon is
    // dropped along with its line break, and a space before the colon is kept.
    const Case cases[] = {
        {"content-type: a/b", "Content-Type: a/b"},
        {"x-requested-with:1", "X-Requested-With:1"},
        {"garbage", ""},
        {"a: 1\r\ngarbage\r\nb-c : x-y", "A: 1\r\nB-C : x-y"},
        {"x-: 1", "X-: 1"},  // a trailing hyphen stays
        {"\xB0\xA1-type: 1", "\xB0\xA1-Type: 1"},
        {"", ""},
    };
    // EXPECT_GBK_EQ is used because some cases hold two-byte characters, which must pass through
    // unchanged.
    for (const Case& c : cases) EXPECT_GBK_EQ(c.out, NormaliseHeaderNames(c.in));

    EXPECT_EQ("Abc", CapitaliseFirst("abc"));
    // Only a leading letter changes; a digit in first place leaves the text as it is.
    EXPECT_EQ("1a", CapitaliseFirst("1a"));
    EXPECT_EQ("", CapitaliseFirst(""));
}

TEST(HttpRequestExText, TextBeforeMarker) {
    struct Case {
        std::string text, marker;
        int start;
        bool ignoreCase;
        std::string expected;
    };
    // With start 0 the first marker ends the text. A positive start begins the search at that
    // byte, so 3 skips the marker at byte 1 and finds the one at byte 4. A start past the end, an
    // absent marker, or a case mismatch without ignoreCase gives empty.
    const Case cases[] = {
        {"a: b: c", ": ", 0, false, "a"},     {"a: b: c", ": ", 3, false, "a: b"}, {"a: b: c", ": ", 99, false, ""},
        {"a: b: c", ": ", -1, false, "a: b"},  // the last one within the first 6 bytes
        {"a: b: c", ": ", -2, false, "a"},     // within the first 4 bytes
        {"a: b: c", ": ", -9, false, ""},     {"a: b: c", "; ", 0, false, ""},     {"XaBc", "ab", 0, true, "X"},
        {"XaBc", "ab", 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " " + std::to_string(c.start));
        EXPECT_EQ(c.expected, TextBeforeMarker(c.text, c.marker, c.start, c.ignoreCase));
    }
}

TEST(HttpRequestExText, CookieMergeAndCharacters) {
    // New cookies come first and old ones not overridden follow, and the result is also written
    // back into oldCookies. The trailing separator after b=2 is dropped.
    CookieList oldCookies = "a=1; b=2;", newCookies = "b=3";
    EXPECT_EQ("b=3; a=1", MergeCookiesEx(oldCookies, newCookies));
    EXPECT_EQ("b=3; a=1", oldCookies);
    // Spaces around parts are trimmed, and the value deleted removes the cookie, leaving an empty
    // list.
    CookieList padded = " x=1; ", gone = "x=deleted";
    EXPECT_EQ("", MergeCookiesEx(padded, gone));

    std::vector<Text> pieces;
    // CRLF counts as one piece and the two-byte character as another, so three pieces. The count
    // is returned and pieces is refilled.
    EXPECT_EQ(3, SplitCharacters("a\r\n\xD6\xD0", pieces));
    EXPECT_EQ((std::vector<Text>{"a", "\r\n", "\xD6\xD0"}), pieces);
    EXPECT_EQ(2, SplitCharacters("\x80"
                                 "a",
                                 pieces));           // 0x80 is not a lead byte here
    EXPECT_EQ(2, SplitCharacters("a\x81", pieces));  // the last byte stands alone
    // Repeated characters are dropped, keeping first occurrences in order, and the rest are joined
    // by the separator. The two-byte character is handled as one unit.
    EXPECT_EQ("\xB0\xA1;a", RemoveDuplicateParts("\xB0\xA1"
                                                 "a\xB0\xA1",
                                                 ";", false));
}

TEST(HttpRequestExWire, HeadersMethodsAndCookieLines) {
    RawServer server(CannedReply("HTTP/1.1 200 OK", "ok"));
    // Host and User-Agent are sent on every request, so every expected wire starts with them.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    const std::string agent = "User-Agent: " + std::string(kDefaultAgent);
    const std::string url = server.Url("/e");
    const std::string referer = "Referer: " + url;
    const std::string language = "Accept-Language: zh-cn";

    struct Case {
        std::string name;
        int method;
        std::string headers, postText;
        std::optional<std::string> cookies;
        bool completeHeaders, normaliseHeaders;
        std::string wire, headersAfter;
    };
    // completeHeaders adds Accept, a Referer equal to the URL and Accept-Language, and only POST
    // also gains a form Content-Type. A body brings Content-Length, and DELETE sends
    // Content-Length 0 even with none. A method value out of range, here 9, goes out as GET.
    const Case cases[] = {
        {"plain GET", MethodGet, "", "", std::nullopt, true, true,
         Wire({"GET /e HTTP/1.1", host, agent, "Accept: */*", referer, language}),
         "Accept: */*\r\n" + referer + "\r\n" + language},
        {"normalised accept", MethodGet, "accept: text/html", "", std::nullopt, true, true,
         Wire({"GET /e HTTP/1.1", host, agent, "Accept: text/html", referer, language}),
         "Accept: text/html\r\n" + referer + "\r\n" + language},
        {"accept left alone", MethodGet, "accept: text/html", "", std::nullopt, true, false,
         Wire({"GET /e HTTP/1.1", host, agent, "accept: text/html", referer, language}),
         "accept: text/html\r\n" + referer + "\r\n" + language},
        {"POST gains Content-Type", MethodPost, "", "a=1", std::nullopt, true, true,
         Wire({"POST /e HTTP/1.1", host, agent, "Accept: */*", referer, language,
               "Content-Type: application/x-www-form-urlencoded", "Content-Length: 3"},
              "a=1"),
         "Accept: */*\r\n" + referer + "\r\n" + language + "\r\nContent-Type: application/x-www-form-urlencoded"},
        {"PUT does not", MethodPut, "", "a=1", std::nullopt, true, true,
         Wire({"PUT /e HTTP/1.1", host, agent, "Accept: */*", referer, language, "Content-Length: 3"}, "a=1"),
         "Accept: */*\r\n" + referer + "\r\n" + language},
        {"method 9 is GET", 9, "", "", std::nullopt, false, true, Wire({"GET /e HTTP/1.1", host, agent}), ""},
        {"method 5 is DELETE", MethodDelete, "", "", std::nullopt, false, true,
         Wire({"DELETE /e HTTP/1.1", host, agent, "Content-Length: 0"}), ""},
        {"cookie line given whole", MethodGet, "", "", "Cookie: a=1", false, true,
         Wire({"GET /e HTTP/1.1", host, agent, "Cookie: a=1"}), "\r\nCookie: a=1"},
        {"cookie parts", MethodGet, "X-A: 1", "", "a=1", false, true,
         Wire({"GET /e HTTP/1.1", host, agent, "X-A: 1", "Cookie: a=1"}), "X-A: 1\r\nCookie: a=1"},
    };
    // One server serves every case, so its i-th recorded request belongs to case i. headersAfter
    // is options.headers as written back: defaults and cookies are added, Host and User-Agent are
    // not. A lone Cookie line still starts with CRLF.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        HttpRequestExOptions options;
        options.url = url;
        options.method = static_cast<HttpMethod>(c.method);
        options.headers = c.headers;
        options.postText = c.postText;
        options.cookies = c.cookies;
        options.completeHeaders = c.completeHeaders;
        options.normaliseHeaders = c.normaliseHeaders;
        HttpResult result;
        EXPECT_EQ("ok", HttpRequestEx(options, result));
        ASSERT_EQ(i + 1, server.Requests().size());
        EXPECT_EQ(c.wire, server.Requests().back());
        EXPECT_EQ(c.headersAfter, options.headers);
    }
}

TEST(HttpRequestExWire, NormalisationIsWrittenBackEvenWhenNothingIsSent) {
    HttpRequestExOptions options;
    // The request yields an empty answer here, yet the headers are already normalised and the
    // broken line dropped.
    options.url = "http://[::1]/";
    options.headers = "content-type: x\r\nbroken";
    HttpResult result;
    EXPECT_EQ("", HttpRequestEx(options, result));
    EXPECT_EQ("Content-Type: x", options.headers);
}

TEST(HttpRequestExAnswers, OnlyExactSetCookieLinesCount) {
    // Only lines spelt exactly Set-Cookie followed by a space count, so the lower-case line and
    // the one without a space stay out of cookiesOut.
    RawServer server(
        CannedReply("HTTP/1.1 200 OK", "ok",
                    "Set-Cookie: a=1; Path=/\r\nset-cookie: b=2\r\nSet-Cookie:c=3\r\nSet-Cookie: d=4\r\n"));
    HttpRequestExOptions options;
    options.url = server.Url("/");
    HttpResult result;
    HttpRequestEx(options, result);
    EXPECT_EQ("a=1; d=4", result.cookiesOut);
    EXPECT_NE(std::string::npos, result.responseHeaders.find("\r\nset-cookie: b=2\r\n"));  // case kept

    // With merging, the answer's cookies come first and old ones not replaced, here x=0, follow.
    // The result is written back to options.cookies.
    options.cookies = "x=0; a=0;";
    HttpRequestEx(options, result);
    EXPECT_EQ("a=1; d=4; x=0", result.cookiesOut);
    EXPECT_EQ("a=1; d=4; x=0", options.cookies);

    options.cookies = "x=0; a=0;";
    // Without merging, cookiesOut holds only the answer's cookies and options.cookies is left as
    // given.
    options.mergeCookies = false;
    HttpRequestEx(options, result);
    EXPECT_EQ("a=1; d=4", result.cookiesOut);
    EXPECT_EQ("x=0; a=0;", options.cookies);
}

TEST(HttpRequestExAnswers, EveryMethodAndEveryCertificateChecked) {
    test::TestTransport transport;
    LoopbackServer secure(LoopbackServer::Security::TrustedTls);
    LoopbackServer untrusted(LoopbackServer::Security::UntrustedTls);
    LoopbackServer plain;
    // The handlers run before the body is read, so they answer with the length announced for the body.
    auto echo = [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.method + " " + request.path + " " + request.get_header_value("Content-Length"),
                             "text/plain");
    };
    untrusted.server().set_pre_routing_handler([echo](const httplib::Request& request, httplib::Response& response) {
        echo(request, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    secure.server().set_pre_routing_handler([&](const httplib::Request& request, httplib::Response& response) {
        if (request.path == "/to-plain")
            response.set_redirect(plain.Url("/x"));
        else
            echo(request, response);
        return httplib::Server::HandlerResponse::Handled;
    });
    secure.Start();
    untrusted.Start();
    plain.Start();

    // Indexed by method value, so the list's order must match HttpMethod from MethodGet to
    // MethodConnect.
    const char* verbs[] = {"GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT"};
    for (int method = MethodGet; method <= MethodConnect; ++method) {
        SCOPED_TRACE(verbs[method]);
        HttpRequestExOptions options;
        options.url = secure.Url("/m");
        options.method = static_cast<HttpMethod>(method);
        options.postText = "body";
        HttpResult result;
        const Bytes body = HttpRequestEx(options, result);
        EXPECT_TRUE(result.responseHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << result.responseHeaders;
        // HEAD gets no body. GET announces no length, and every other method announces the 4 bytes
        // of body.
        if (method == MethodHead)
            EXPECT_EQ("", body);
        else
            EXPECT_EQ(std::string(verbs[method]) + " /m " + (method == MethodGet ? "" : "4"), body);
    }

    // The version file comes from here: a certificate nobody vouches for is refused, and so is a step
    // down from https to http.
    for (const std::string& url : {untrusted.Url("/m"), secure.Url("/to-plain")}) {
        HttpRequestExOptions options;
        options.url = url;
        HttpResult result;
        // A refusal gives neither a body nor response headers.
        EXPECT_EQ("", HttpRequestEx(options, result)) << url;
        EXPECT_EQ("", result.responseHeaders);
    }
}

}  // namespace
}  // namespace tavlok
