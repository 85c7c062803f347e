/*
 * Tests the HTTP helpers: URL splitting, header text parsing, cookie merging, and HttpRequest
 * itself against local servers. RawServer records the raw text of each request it gets and answers
 * with a fixed reply, or never answers when given std::nullopt. LoopbackServer runs httplib routes
 * over plain HTTP, trusted TLS or untrusted TLS. Where transport limits matter, a
 * test::TestTransport is built from http::TransportLimits before the requests run. Many cases
 * check what HttpRequest writes back into its options and result: completed headers, post bytes
 * and merged cookies. They also check that these stay untouched when a request is refused before
 * sending.
 */
#include "system/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/gbk_assert.h"
#include "support/loopback_server.h"

namespace tavlok {
namespace {

using test::CannedReply;
using test::LoopbackServer;
using test::RawServer;
using test::Wire;

// Only the URL is set, so method, headers, cookies, proxy and timeouts keep their defaults;
// returns the body and fills result.
Bytes Get(const std::string& url, HttpResult& result) {
    HttpRequestOptions options;
    options.url = url;
    return HttpRequest(options, result);
}

// The host comes back lower-cased and the path defaults to "/". The port is 80 for http or no
// scheme, 443 for https, and 0 when the port text is not a number.
TEST(HttpUrl, HostPortAndPath) {
    struct Case {
        std::string url, host;
        int port;
        std::string path;
    };
    const Case cases[] = {
        {"https://srv:8443/x/y?z", "srv", 8443, "/x/y?z"},
        {"HTTP://SRV", "srv", 80, "/"},
        {"srv/a", "srv", 80, "/a"},
        {"https://Example.COM/Path?Q=1", "example.com", 443, "/Path?Q=1"},
        {"http://h:abc/", "h", 0, "/"},
        // The host is looked for after the scheme, so the "p" of "http" is not taken for it.
        {"http://p/x", "p", 80, "/x"},
        // Only a scheme at the start counts; one inside the query does not name the host.
        {"srv/a?u=http://x/y", "srv", 80, "/a?u=http://x/y"},
        {"", "", 80, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.host, UrlHost(c.url));
        EXPECT_EQ(c.port, UrlPort(c.url));
        EXPECT_EQ(c.path, UrlPath(c.url));
    }
}

// The expected values trace the label arguments: with the last argument 0 the host keeps
// example.org, with 1 it keeps b.example.org, and with 5, more than the host has, all four labels.
TEST(HttpUrl, HostLabels) {
    const std::string url = "http://a.b.Example.org:8080/x";
    EXPECT_EQ("example.org", UrlHost(url, true));
    // The third argument keeps the ":8080" port on the full host.
    EXPECT_EQ("a.b.example.org:8080", UrlHost(url, false, true));
    EXPECT_EQ("example.org", UrlHost(url, false, false, 0));
    // The first flag with a label count of 0 leaves only the last label, "org".
    EXPECT_EQ("org", UrlHost(url, true, false, 0));
    EXPECT_EQ("b.example.org", UrlHost(url, false, false, 1));
    EXPECT_EQ("a.b.example.org", UrlHost(url, false, false, 5));  // too few dots: the whole host
    // A host with no dot comes back whole even with the first flag set.
    EXPECT_EQ("localhost", UrlHost("http://localhost/", true));
}

// The header name is matched without regard to case, and the value is trimmed ("Y/2 " gives
// "Y/2"). With no agent line the result is kDefaultAgent, but an agent line with an empty value
// gives "" rather than the default.
TEST(HttpText, AgentAndTextAfterColon) {
    struct Case {
        std::string headers, agent;
    };
    // A bare LF or CR also ends a line, so "Evil: 1" after it never becomes part of the agent.
    const Case cases[] = {
        {"", std::string(kDefaultAgent)},
        {"Accept: */*", std::string(kDefaultAgent)},
        {"User-Agent: X/1.0", "X/1.0"},
        {"user-agent: X/1.0", "X/1.0"},
        {"Accept: a\r\nUser-Agent: Y/2 ", "Y/2"},
        // A lower-case line among others gives its own value, never the rest of the header text.
        {"Accept: a\r\nuser-agent: X/1.0\r\nB: c", "X/1.0"},
        {"Accept: a\r\nUser-Agent:\r\nB: c", ""},
        {"X: 1\r\nUser-Agent: A\nEvil: 1", "A"},
        {"User-Agent: A\rEvil: 1", "A"},
    };
    // test::Describe renders the header text for the failure message, since it holds control
    // characters.
    for (const Case& c : cases) EXPECT_EQ(c.agent, RequestAgent(c.headers)) << test::Describe(c.headers);

    // The split is at the first colon only and blanks are trimmed, so "a: b: c " gives "b: c";
    // text without a colon gives "".
    EXPECT_EQ("b: c", TextAfterColon("a: b: c "));
    EXPECT_GBK_EQ("值", TextAfterColon("名:\xA1\xA1值\xA1\xA1"));
    EXPECT_EQ("", TextAfterColon("no colon"));
}

// MergeCookies puts the new list's cookies first and then old names not already present. It drops
// a cookie whose value is "deleted" and writes the merged list back into the old list. Worked: old
// a=1;b=2, new b=3;c=deleted gives b=3 from the new list, c dropped, a=1 kept.
TEST(HttpCookies, MergeAndHelpers) {
    CookieList oldCookies = "a=1; b=2", newCookies = "b=3; c=deleted";
    EXPECT_EQ("b=3; a=1", MergeCookies(oldCookies, newCookies));
    EXPECT_EQ("b=3; a=1", oldCookies);
    EXPECT_EQ("b=3;c=deleted", newCookies);  // the answer's list loses its blanks

    // A repeated cookie collapses to its first copy, and an empty new list still rewrites the old
    // one with "; " separators.
    CookieList repeated = "a=1;a=1;b=2", none;
    EXPECT_EQ("a=1; b=2", MergeCookies(repeated, none));

    // CookieName trims blanks around the name; a part without '=' is its whole trimmed text.
    EXPECT_EQ("a", CookieName(" a =1"));
    EXPECT_EQ("flag", CookieName(" flag "));
    // The name comparison is case-sensitive: "Y" matches but "y" does not.
    EXPECT_TRUE(HasCookieName({"x=1", "Y=2"}, "Y"));
    EXPECT_FALSE(HasCookieName({"x=1", "Y=2"}, "y"));
    // Parts keep their first-seen order and later repeats are dropped. With false, as the expected
    // value shows, "abca" is taken letter by letter, giving a,b,c joined by the separator.
    EXPECT_EQ("a; b", RemoveDuplicateParts("a; b; a", "; "));
    EXPECT_EQ("a,b,c", RemoveDuplicateParts("abca", ",", false));
}

// Empty input returns 0 and leaves the vector as it was; non-empty input replaces its contents, so
// the pre-filled entry is gone.
TEST(HttpText, SplitHeaderLines) {
    std::vector<HttpHeader> lines = {{"kept", "kept"}};
    EXPECT_EQ(0, SplitHeaderLines("", lines));
    ASSERT_EQ(1u, lines.size());

    // Names are kept untrimmed (" C ") while values are trimmed. A line with no colon gives an
    // empty name and its trimmed text as the value.
    EXPECT_EQ(4, SplitHeaderLines("A: 1\r\nB:2\r\n nocolon \r\n C : 3 ", lines));
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("A", lines[0].name);
    EXPECT_EQ("1", lines[0].value);
    EXPECT_EQ("B", lines[1].name);
    EXPECT_EQ("", lines[2].name);
    EXPECT_EQ("nocolon", lines[2].value);
    EXPECT_EQ(" C ", lines[3].name);
    EXPECT_EQ("3", lines[3].value);
}

// What goes on the wire and what the caller's variables hold afterwards.
TEST(HttpRequestWire, SendsCompletedHeadersAndWritesThemBack) {
    // One server serves every case, so its request log grows by one per case.
    RawServer server(CannedReply("HTTP/1.1 200 OK", "ok"));
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port());
    const std::string agent = "User-Agent: " + std::string(kDefaultAgent);
    const std::string url = server.Url("/a?b=1");
    // The defaults added when missing are Accept, a Referer equal to the request URL, and
    // Accept-Language. A form Content-Type is added unless the caller gave one. Host and
    // User-Agent go on the wire but are not written back to options.headers.
    const std::string defaults = "Accept: */*\r\nReferer: " + url + "\r\nAccept-Language: zh-cn";

    struct Case {
        std::string name;
        HttpMethod method;
        std::string headers, postText;
        std::optional<std::string> cookies;
        std::string wire, headersAfter, postBytesAfter;
    };
    const Case cases[] = {
        {"empty headers", MethodGet, "", "", std::nullopt,
         Wire({"GET /a?b=1 HTTP/1.1", host, agent, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
               "Content-Type: application/x-www-form-urlencoded"}),
         defaults + "\r\nContent-Type: application/x-www-form-urlencoded", ""},
        {"login", MethodPost, "Content-Type: application/json", "{\"a\":1}", std::nullopt,
         Wire({"POST /a?b=1 HTTP/1.1", host, agent, "Content-Type: application/json", "Accept: */*", "Referer: " + url,
               "Accept-Language: zh-cn", "Content-Length: 7"},
              "{\"a\":1}"),
         "Content-Type: application/json\r\n" + defaults, "{\"a\":1}"},
        {"agent line", MethodGet, "User-Agent: X/1.0", "", std::nullopt,
         Wire({"GET /a?b=1 HTTP/1.1", host, "User-Agent: X/1.0", "Accept: */*", "Referer: " + url,
               "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"}),
         "User-Agent: X/1.0\r\n" + defaults + "\r\nContent-Type: application/x-www-form-urlencoded", ""},
        {"lower-case names still gain the defaults", MethodGet, "user-agent: X/1.0\r\naccept: text/html", "",
         std::nullopt,
         Wire({"GET /a?b=1 HTTP/1.1", host, "user-agent: X/1.0", "accept: text/html", "Accept: */*", "Referer: " + url,
               "Accept-Language: zh-cn", "Content-Type: application/x-www-form-urlencoded"}),
         "user-agent: X/1.0\r\naccept: text/html\r\n" + defaults +
             "\r\nContent-Type: application/x-www-form-urlencoded",
         ""},
        {"unknown method is GET, cookies sent", MethodDelete, "", "ignored", "a=1; b=2",
         Wire({"GET /a?b=1 HTTP/1.1", host, agent, "Accept: */*", "Referer: " + url, "Accept-Language: zh-cn",
               "Content-Type: application/x-www-form-urlencoded", "Cookie: a=1; b=2"}),
         defaults + "\r\nContent-Type: application/x-www-form-urlencoded\r\nCookie: a=1; b=2", ""},
        {"HEAD", MethodHead, "Accept: x/y", "", std::nullopt,
         Wire({"HEAD /a?b=1 HTTP/1.1", host, agent, "Accept: x/y", "Referer: " + url, "Accept-Language: zh-cn",
               "Content-Type: application/x-www-form-urlencoded"}),
         "Accept: x/y\r\nReferer: " + url +
             "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded",
         ""},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        HttpRequestOptions options;
        options.url = url;
        options.method = c.method;
        options.headers = c.headers;
        options.postText = c.postText;
        options.cookies = c.cookies;
        HttpResult result;
        // HEAD returns an empty body even though the canned reply carries "ok".
        EXPECT_EQ(c.method == MethodHead ? "" : "ok", HttpRequest(options, result));
        // Checking the count first makes sure each case sent exactly one request before its text
        // is compared.
        ASSERT_EQ(i + 1, server.Requests().size());
        EXPECT_EQ(c.wire, server.Requests().back());
        EXPECT_EQ(c.headersAfter, options.headers);
        // For POST the post text is copied into postBytes; for the other methods postBytes stays
        // empty.
        EXPECT_EQ(c.postBytesAfter, options.postBytes);
    }
}

// A caller that keeps its header line keeps the completed text, and later requests send it unchanged.
TEST(HttpRequestWire, StoredHeaderLineIsCompletedOnceAndReused) {
    // The header text written back by the first call is stored and passed to the second.
    RawServer server(CannedReply("HTTP/1.1 200 OK", "ok"));
    Text stored = "User-Agent: Tavlok";
    for (const char* path : {"/first", "/second"}) {
        HttpRequestOptions options;
        options.url = server.Url(path);
        options.headers = stored;
        HttpResult result;
        HttpRequest(options, result);
        // Because the stored text already holds a Referer for /first, the second call adds
        // nothing, and its wire request still names /first.
        stored = options.headers;
    }
    const std::string expected = "User-Agent: Tavlok\r\nAccept: */*\r\nReferer: " + server.Url("/first") +
                                 "\r\nAccept-Language: zh-cn\r\nContent-Type: application/x-www-form-urlencoded";
    EXPECT_EQ(expected, stored);
    EXPECT_NE(std::string::npos, server.Requests()[1].find("Referer: " + server.Url("/first") + "\r\n"));
}

// Nothing that cannot be sent as it stands is sent, and the caller's variables stay as they were.
TEST(HttpRequestWire, UnsendableRequestsChangeNothing) {
    // Each case is refused before any connection, as the empty request log at the end shows. The
    // cases are an empty URL, CR LF in the URL, a bracketed IPv6 host, file and ftp schemes, port
    // 99999, and user info in the URL. The rest are CR, LF or NUL in headers, LF in cookies, and a
    // proxy given with a scheme or with credentials.
    RawServer server(CannedReply("HTTP/1.1 200 OK", "ok"));
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string url, headers, proxy;
        std::optional<std::string> cookies;
    };
    const Case cases[] = {
        {"", "", "", std::nullopt},
        {"http://127.0.0.1:" + port + "/\r\nX-Evil: 1", "", "", std::nullopt},
        {"http://[::1]:" + port + "/", "", "", std::nullopt},
        {"file:///etc/hostname", "", "", std::nullopt},
        {"ftp://127.0.0.1:" + port + "/", "", "", std::nullopt},
        {"http://127.0.0.1:99999/", "", "", std::nullopt},
        {"http://user@127.0.0.1:" + port + "/", "", "", std::nullopt},
        {"http://127.0.0.1:" + port + "/", "Accept: a\nX-Evil: 1", "", std::nullopt},
        {"http://127.0.0.1:" + port + "/", "User-Agent: A\rX-Evil: 1", "", std::nullopt},
        {"http://127.0.0.1:" + port + "/", std::string("Accept: a\0b", 11), "", std::nullopt},
        {"http://127.0.0.1:" + port + "/", "", "", "a=1\nX-Evil: 1"},
        {"http://127.0.0.1:" + port + "/", "", "http://127.0.0.1:" + port, std::nullopt},
        {"http://127.0.0.1:" + port + "/", "", "user:pw@127.0.0.1:" + port, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::Describe(c.url + " | " + c.headers + " | " + c.proxy));
        HttpRequestOptions options;
        options.url = c.url;
        options.method = MethodPost;
        options.postText = "secret";
        options.headers = c.headers;
        options.proxy = c.proxy;
        options.cookies = c.cookies;
        // The result is pre-filled so the test can show that a refused request leaves the old
        // cookiesOut and responseHeaders in place.
        HttpResult result{"", "old=1", "HTTP/1.1 200 OK\r\n\r\n"};
        EXPECT_EQ("", HttpRequest(options, result));
        EXPECT_EQ(c.headers, options.headers);
        // The post text "secret" is never copied into postBytes when the request is refused.
        EXPECT_EQ("", options.postBytes);
        EXPECT_EQ(c.cookies, options.cookies);
        EXPECT_EQ("old=1", result.cookiesOut);
        EXPECT_EQ("HTTP/1.1 200 OK\r\n\r\n", result.responseHeaders);
    }
    EXPECT_TRUE(server.Requests().empty());
}

// Three servers share one fixture: plain, trusted TLS and untrusted TLS. Every route is added in
// SetUp before the Start calls.
class HttpRequestAnswers : public ::testing::Test {
protected:
    void SetUp() override {
        // A 64 KiB body cap applies to the fixture's requests; /big is served one byte past it.
        http::TransportLimits limits;
        limits.maxBodyBytes = 64 * 1024;
        transport_.emplace(limits);
        // Two Set-Cookie headers whose names differ only in case test that both are read.
        plain_.server().Get("/cookies", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie", "a=1; Path=/");
            response.set_header("set-cookie", "b=2");
            response.set_content("c", "text/plain");
        });
        // A 6000-byte header ahead of a Set-Cookie tests that nothing after a long header is lost.
        plain_.server().Get("/long-headers", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("X-Long", std::string(6000, 'l'));
            response.set_header("Set-Cookie", "late=1");
            response.set_content("long", "text/plain");
        });
        plain_.server().Get("/echo-cookie", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Cookie"), "text/plain");
        });
        plain_.server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/final");
            response.set_content("see /final", "text/plain");
        });
        plain_.server().Get("/final", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("final", "text/plain");
        });
        plain_.server().Get("/denied", [](const httplib::Request&, httplib::Response& response) {
            response.status = 403;
            response.set_content("{\"error\":\"ForbiddenOperationException\"}", "application/json");
        });
        plain_.server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.body, "application/octet-stream");
        });
        // Capturing this lets the route name secure_'s URL, which is read only when the route
        // runs.
        plain_.server().Get("/to-secure", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(secure_.Url("/final"));
        });
        plain_.server().Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("file:///etc/hostname");
        });
        plain_.ServeBytes("/big", 64 * 1024 + 1);
        plain_.ServeCutOffBody("/cut", 100000, 1000);
        secure_.server().Get("/final", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secure", "text/plain");
        });
        secure_.server().Get("/to-plain", [this](const httplib::Request&, httplib::Response& response) {
            response.set_redirect(plain_.Url("/final"));
        });
        untrusted_.server().Get("/final", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("forged", "text/plain");
        });
        plain_.Start();
        secure_.Start();
        untrusted_.Start();
    }

    // Optional so the transport can be built in SetUp once its limits are set.
    std::optional<test::TestTransport> transport_;
    LoopbackServer plain_;
    LoopbackServer secure_{LoopbackServer::Security::TrustedTls};
    LoopbackServer untrusted_{LoopbackServer::Security::UntrustedTls};
};

TEST_F(HttpRequestAnswers, CookiesAreReadMergedAndSentBack) {
    HttpResult result;
    // The two differently cased Set-Cookie lines merge into "a=1; b=2", and the response headers
    // show the name as "Set-Cookie".
    EXPECT_EQ("c", Get(plain_.Url("/cookies"), result));
    EXPECT_EQ("a=1; b=2", result.cookiesOut);
    EXPECT_NE(std::string::npos, result.responseHeaders.find("\r\nSet-Cookie: b=2\r\n"));  // name case unified

    HttpRequestOptions options;
    options.url = plain_.Url("/cookies");
    options.cookies = "b=0; z=9";
    // The server's a=1 and b=2 replace the caller's b=0 while z=9 is kept. cookiesOut holds the
    // server's list without blanks, as MergeCookies leaves its new list.
    HttpRequest(options, result);
    EXPECT_EQ("a=1;b=2", result.cookiesOut);
    EXPECT_EQ("a=1; b=2; z=9", options.cookies);

    options.url = plain_.Url("/echo-cookie");
    // Clearing drops the header text written back by the previous call, so a fresh one is built
    // from the new URL and the merged cookies.
    options.headers.clear();
    // The echoed Cookie header proves the merged list is what was sent.
    EXPECT_EQ("a=1; b=2; z=9", HttpRequest(options, result));

    // However long the header block, it comes back whole, and nothing in it is lost.
    EXPECT_EQ("long", Get(plain_.Url("/long-headers"), result));
    EXPECT_GT(result.responseHeaders.size(), 6000u);
    // cookiesOut holds only this answer's cookie; the earlier a and b are not carried over in the
    // reused result.
    EXPECT_EQ("late=1", result.cookiesOut);
}

TEST_F(HttpRequestAnswers, RedirectsFollowedOrNot) {
    HttpResult result;
    // A followed redirect returns the final body and only the final answer's headers, with no
    // Location from the 302.
    EXPECT_EQ("final", Get(plain_.Url("/moved"), result));
    EXPECT_TRUE(result.responseHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << result.responseHeaders;
    EXPECT_EQ(std::string::npos, result.responseHeaders.find("Location"));

    HttpRequestOptions options;
    options.url = plain_.Url("/moved");
    // With redirects off, the 302 body and its Location header come back as the answer.
    options.noRedirect = true;
    EXPECT_EQ("see /final", HttpRequest(options, result));
    EXPECT_TRUE(result.responseHeaders.starts_with("HTTP/1.1 302 Found\r\n")) << result.responseHeaders;
    EXPECT_NE(std::string::npos, result.responseHeaders.find("\r\nLocation: /final\r\n"));

    // Plain to secure is followed; secure to plain and anything but http(s) are not.
    EXPECT_EQ("secure", Get(plain_.Url("/to-secure"), result));
    // A redirect from TLS to plain HTTP is refused, leaving both body and response headers empty.
    EXPECT_EQ("", Get(secure_.Url("/to-plain"), result));
    EXPECT_EQ("", result.responseHeaders);
    EXPECT_EQ("", Get(plain_.Url("/to-file"), result));
}

TEST_F(HttpRequestAnswers, ErrorAnswersAndBodiesComeBackWhole) {
    HttpResult result;
    // A 403 still hands back its body and its status line.
    EXPECT_EQ("{\"error\":\"ForbiddenOperationException\"}", Get(plain_.Url("/denied"), result));
    EXPECT_TRUE(result.responseHeaders.starts_with("HTTP/1.1 403 Forbidden\r\n"));

    HttpRequestOptions options;
    options.url = plain_.Url("/echo");
    options.method = MethodPost;
    // The body holds a NUL and CR LF, so an echo that came back equal shows it was sent byte for
    // byte.
    options.postBytes = std::string("\0\x01\xB0\xA1\r\n", 6);
    EXPECT_EQ(options.postBytes, HttpRequest(options, result));
}

TEST_F(HttpRequestAnswers, CertificatesAreChecked) {
    HttpResult result;
    EXPECT_EQ("secure", Get(secure_.Url("/final"), result));

    HttpRequestOptions options;
    options.url = untrusted_.Url("/final");
    // The certificate of the untrusted server is rejected, so the body and response headers are
    // empty.
    EXPECT_EQ("", HttpRequest(options, result));
    EXPECT_EQ("", result.responseHeaders);
    // The completed headers show the request passed the checks before sending and failed only at
    // the connection.
    EXPECT_TRUE(options.headers.starts_with("Accept: */*"));  // the send was tried
}

TEST_F(HttpRequestAnswers, IncompleteBodiesAreNotHandedOut) {
    // The stale responseHeaders value is cleared by a failed read, unlike a request refused before
    // sending.
    HttpResult result{"", "", "stale"};
    EXPECT_EQ("", Get(plain_.Url("/cut"), result));
    EXPECT_EQ("", result.responseHeaders);
    EXPECT_EQ("", Get(plain_.Url("/big"), result));  // over the body limit

    // The chunked reply has one chunk and no final zero-size chunk, so the body is never complete.
    RawServer chunked("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
    EXPECT_EQ("", Get(chunked.Url("/"), result));
    EXPECT_EQ("", result.responseHeaders);
}

// Four threads send ten requests each, the odd ones to the TLS server. Each thread counts failures
// only in its own slot, so no lock is needed.
TEST_F(HttpRequestAnswers, ConcurrentRequestsStayApart) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                HttpRequestOptions options;
                options.url = (t % 2 ? secure_ : plain_).Url("/final");
                options.headers = "X-Thread: " + std::to_string(t);
                HttpResult result;
                if (HttpRequest(options, result) != (t % 2 ? "secure" : "final")) ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(std::vector<int>(4, 0), failures);
}

TEST(HttpRequestProxy, GoesThroughTheNamedProxy) {
    RawServer proxy(CannedReply("HTTP/1.1 200 OK", "via proxy"));
    HttpRequestOptions options;
    // The host cannot resolve, so the "via proxy" answer can only have come from the proxy.
    options.url = "http://example.invalid/x?y=1";
    options.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    HttpResult result;
    EXPECT_EQ("via proxy", HttpRequest(options, result));

    // A secure request asks the proxy for a tunnel; this proxy cannot give one, so nothing comes back.
    options.url = "https://example.invalid/x";
    // Clearing drops the headers written back for the first URL before the HTTPS request.
    options.headers.clear();
    EXPECT_EQ("", HttpRequest(options, result));

    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(2u, requests.size());
    // A plain request to a proxy carries the absolute URL in its request line, while HTTPS opens
    // with CONNECT to host and port 443.
    EXPECT_TRUE(requests[0].starts_with("GET http://example.invalid/x?y=1 HTTP/1.1\r\n")) << requests[0];
    EXPECT_TRUE(requests[1].starts_with("CONNECT example.invalid:443 HTTP/1.1\r\n")) << requests[1];
}

TEST(HttpRequestLimits, SilentServersEndTheCall) {
    http::TransportLimits limits;
    // A one-second stall limit and a 500 ms connect limit should end both the plain and the TLS
    // attempt well inside the 15 s bound.
    limits.stallSeconds = 1;
    limits.connectTimeoutMs = 500;
    test::TestTransport transport(limits);
    RawServer silent(std::nullopt);
    for (const std::string scheme : {"http", "https"}) {
        SCOPED_TRACE(scheme);
        const auto start = std::chrono::steady_clock::now();
        HttpResult result;
        EXPECT_EQ("", Get(scheme + "://127.0.0.1:" + std::to_string(silent.port()) + "/", result));
        EXPECT_EQ("", result.responseHeaders);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    }
}

// A request's own deadline holds where the transport's would wait far longer; a stop long after it only keeps a
// request that ignored its deadline from hanging the test.
TEST(HttpRequestLimits, TheRequestsOwnDeadlineEndsASilentServer) {
    http::TransportLimits limits;
    // The transport limits are an hour, so only the request's own 200 ms and 300 ms limits can end
    // the call quickly.
    limits.smallAnswerTimeoutMs = 3600 * 1000;
    limits.stallSeconds = 3600;
    test::TestTransport transport(limits);
    RawServer silent(std::nullopt);
    std::stop_source watchdog;
    // The predicate is always false, so the wait ends only when this jthread is asked to stop at
    // its destruction, or after 60 s. Only the 60 s timeout fires the watchdog. Declared after
    // watchdog, it is joined before watchdog is destroyed.
    std::jthread stopper([&](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, done, std::chrono::seconds(60), [] { return false; });
        if (!done.stop_requested()) watchdog.request_stop();
    });
    HttpRequestOptions options;
    options.url = silent.Url("/");
    options.connectTimeoutMs = 200;
    options.totalTimeoutMs = 300;
    options.stop = watchdog.get_token();
    HttpResult result;
    EXPECT_EQ("", HttpRequest(options, result));
    EXPECT_EQ("", result.responseHeaders);
    // A watchdog stop would mean the request lived about 60 s and ignored its own deadline.
    EXPECT_FALSE(watchdog.stop_requested()) << "only the watchdog ended the request";
}

// A server that drips, one whose body has no length, and a silent one: a small answer has a deadline for
// the whole, its body never takes more memory than the cap, and a stop request ends a call at once.
TEST(HttpRequestLimits, DripsLongBodiesAndStopRequestsAreBounded) {
    // Each /drip write sends 4 bytes after up to 250 ms, so its 1000 declared bytes would take
    // about 62 s. Only the 1500 ms small-answer deadline can end it. Setting released lets the
    // provider return at once when the test ends.
    constexpr size_t kCap = 64 * 1024;
    std::atomic<bool> released{false};
    LoopbackServer server;
    server.server().Get("/drip", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(1000, "text/plain", [&](size_t, size_t, httplib::DataSink& sink) {
            for (int i = 0; i < 5 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return !released && sink.write("drip", 4);
        });
    });
    // Each unsized route writes 1000-byte chunks until it reaches its size: for 65536 that is 65
    // full chunks and one of 536, and for 65537 a last one of 537.
    for (const size_t size : {kCap, kCap + 1}) {
        server.server().Get("/unsized-" + std::to_string(size), [size](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [size](size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                const std::string piece(std::min<size_t>(1000, size - offset), 'u');
                return sink.write(piece.data(), piece.size());
            });
        });
    }
    server.Start();

    {
        http::TransportLimits limits;
        limits.smallAnswerTimeoutMs = 1500;  // the stall limit alone would never end a drip
        limits.maxBodyBytes = kCap;
        // The transport lives in its own block, so it is destroyed before the stop-request part
        // runs.
        test::TestTransport transport(limits);
        const auto start = std::chrono::steady_clock::now();
        HttpResult result;
        EXPECT_EQ("", Get(server.Url("/drip"), result));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

        EXPECT_EQ(kCap, Get(server.Url("/unsized-" + std::to_string(kCap)), result).size());
        // The body buffer must not have reserved more than the cap while growing.
        EXPECT_LE(result.body.capacity(), kCap) << "the buffer grew past the cap";
        // One byte past the cap and the whole body is refused.
        EXPECT_EQ("", Get(server.Url("/unsized-" + std::to_string(kCap + 1)), result));
    }

    RawServer silent(std::nullopt);
    std::stop_source stop;
    // The stop comes 200 ms after the call starts, far sooner than any default limit would end a
    // silent server.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    HttpRequestOptions options;
    options.url = silent.Url("/");
    options.stop = stop.get_token();
    HttpResult result;
    EXPECT_EQ("", HttpRequest(options, result));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Set last so the drip provider stops writing and the server can shut down.
    released = true;
}

}  // namespace
}  // namespace tavlok
