/*
 * Drives AuthenticateAccount against loopback HTTPS servers and checks both ends of the exchange:
 * the exact JSON body it sends, the text it returns for each kind of answer, and what it leaves in
 * the profile list. AuthServer records the last request under a mutex, because its handler runs on
 * the server's threads while the test thread reads the results. Each test sets the answer first,
 * then calls AuthenticateAccount, then reads what was sent. Other tests build their own servers to
 * show three things: plain http is refused before any connection, a silent server ends in the
 * no-answer text, and redirects to another origin are not followed.
 */
#include "launch/login.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/gbk_assert.h"
#include "support/loopback_server.h"

namespace tavlok {
namespace {

using test::Utf8;

// A Yggdrasil-compatible server over HTTPS on the loopback interface that answers every /authenticate with
// the body and status the test sets, and keeps what it was sent.
class AuthServer {
public:
    // The handler reads the canned answer and records the request only while holding mutex_, since
    // it runs on the server's own threads. The route is registered before Start, so the first
    // request already finds it.
    AuthServer() : server_(test::LoopbackServer::Security::TrustedTls) {
        server_.server().Post("/authenticate", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            lastBody_ = request.body;
            lastContentType_ = request.get_header_value("Content-Type");
            response.status = status_;
            response.set_content(answer_, contentType_);
        });
        server_.Start();
    }

    // Sets what every later /authenticate gets. It may be called between requests, because the
    // handler copies these values under the same lock.
    void Answer(int status, std::string body, std::string contentType = "application/json") {
        std::lock_guard lock(mutex_);
        status_ = status;
        answer_ = std::move(body);
        contentType_ = std::move(contentType);
    }
    // Returns a copy taken under the lock, so the caller never shares the string with a handler
    // that may still be writing.
    std::string LastBody() {
        std::lock_guard lock(mutex_);
        return lastBody_;
    }
    std::string LastContentType() {
        std::lock_guard lock(mutex_);
        return lastContentType_;
    }
    // Drops the one trailing '/' that Url("/") ends in, giving the base that AuthenticateAccount
    // is handed and to which the /authenticate route belongs.
    std::string Root() const {
        std::string url = server_.Url("/");
        return url.substr(0, url.size() - 1);
    }

private:
    // Guards every field below it, which both the handler threads and the test thread touch.
    std::mutex mutex_;
    int status_ = 200;
    std::string answer_, contentType_ = "application/json";
    std::string lastBody_, lastContentType_;
    // Last, so it stops (and joins its handler threads) before what the handlers touch goes.
    test::LoopbackServer server_;
};

// Gives each test a fresh AuthServer and an empty profile list. Tests preset profiles_ to see
// whether a call replaces it, clears it or keeps it.
class Login : public ::testing::Test {
protected:
    test::TestTransport transport_;
    AuthServer server_;
    std::vector<AccountProfile> profiles_;
};

TEST_F(Login, SendsTheRequestBodyByteForByte) {
    // An empty profile list on success gives the no-profile text, which is all this test needs
    // from the answer.
    server_.Answer(200, R"({"accessToken":"t","clientToken":"c","availableProfiles":[]})");
    // Quotes, backslashes, apostrophes and Chinese arrive exactly, as UTF-8.
    const Text password = "p'a\"s\\s];x=1;//密码";
    EXPECT_GBK_EQ("没有角色", AuthenticateAccount("玩家@example.com", password, server_.Root(), profiles_));
    // Quote and backslash are JSON-escaped exactly once, the apostrophe and the Chinese pass
    // through raw as UTF-8, and requestUser is sent as the string "true", not a boolean.
    EXPECT_EQ(Utf8(u8R"({"agent":{"name":"Minecraft","version":"1"},"username":"玩家@example.com",)"
                   u8R"("password":"p'a\"s\\s];x=1;//密码","requestUser":"true"})"),
              server_.LastBody());
    EXPECT_EQ("application/json", server_.LastContentType());
}

TEST_F(Login, Answers) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
        size_t profiles;
    };
    // Each row gives a status, a body, the expected text and the profile count left afterwards.
    // Errors join "error" and "errorMessage" with a colon, and either side may be empty. Non-JSON
    // bodies map by their content: an HTML page whose title reads 404 not found, plain text, an h1
    // page whose heading is returned, and an empty body that gives the no-answer text.
    const Case cases[] = {
        {200,
         R"({"accessToken":"tok","clientToken":"cli","availableProfiles":[{"name":"Steve","id":"0123"},)"
         R"({"name":"Alex","id":"4567"}],"selectedProfile":{"name":"Steve","id":"0123"}})",
         "成功", 2},
        {200, R"({"accessToken":"tok","clientToken":"cli","availableProfiles":[]})", "没有角色", 0},
        {200, R"({"accessToken":"tok","clientToken":"cli"})", "没有角色", 0},
        // A profile list that is not a list counts as none; a success without a token is no success.
        {200, R"({"accessToken":"tok","availableProfiles":"Steve"})", "没有角色", 0},
        {200, R"({"clientToken":"cli","availableProfiles":[{"name":"Steve","id":"0123"}]})",
         "未知错误：服务器没有给出访问令牌。", 0},
        {403, R"({"error":"ForbiddenOperationException","errorMessage":"Invalid credentials. Invalid username or password.","cause":"x"})",
         "ForbiddenOperationException:Invalid credentials. Invalid username or password.", 0},
        {403, R"({"errorMessage":"\u5bc6\u7801\u9519\u8bef"})", ":密码错误", 0},
        {403, R"({"error":"Unauthorized"})", "Unauthorized:", 0},
        {404, "<html><head><title>404 not found</title></head></html>", "API错误", 0},
        {404, "404 Not Found", "未知错误", 0},
        {500, "<h1>Whoops, looks like something went wrong.</h1>", "Whoops, looks like something went wrong.", 0},
        {200, "while(1){}", "未知错误", 0},
        {200, "", "未知错误或服务器无响应，请检查您的网络连接是否正常。", 0},
    };
    for (const Case& c : cases) {
        // The one stale entry is reset for every row, so a count of 0 proves that each failure
        // path clears the list rather than keeping it.
        profiles_ = {{"old", "old", "old", "old"}};
        server_.Answer(c.status, c.body);
        EXPECT_GBK_EQ(c.expected, AuthenticateAccount("a", "b", server_.Root(), profiles_)) << c.body;
        EXPECT_EQ(c.profiles, profiles_.size()) << c.body;
    }
    // A second call with the two-profile answer checks the fields of the second profile as well as
    // the count. Each profile carries the shared accessToken and clientToken.
    server_.Answer(200, cases[0].body);
    ASSERT_GBK_EQ("成功", AuthenticateAccount("a", "b", server_.Root(), profiles_));
    EXPECT_GBK_EQ("Alex", profiles_[1].name);
    EXPECT_GBK_EQ("4567", profiles_[1].id);
    EXPECT_GBK_EQ("tok", profiles_[1].accessToken);
    EXPECT_GBK_EQ("cli", profiles_[1].clientToken);
}

TEST_F(Login, PasswordsNeverTravelInTheClear) {
    // A plain-HTTP server, built without TrustedTls, whose handler only records whether it was
    // reached.
    test::LoopbackServer plain;
    bool reached = false;
    plain.server().Post("/authenticate", [&](const httplib::Request&, httplib::Response&) { reached = true; });
    plain.Start();
    std::string root = plain.Url("/");
    // Url("/") ends in '/', which is dropped so root has the same form as AuthServer::Root.
    root.pop_back();
    // The stale entry shows that refusing the URL also clears the list.
    profiles_ = {{"old", "", "", ""}};
    EXPECT_GBK_EQ("认证服务器的地址必须以 https:// 开头，密码不会以明文发送。",
                  AuthenticateAccount("a", "secret", root, profiles_));
    // The scheme is refused before any connection is made, so the handler never ran.
    EXPECT_FALSE(reached);
    EXPECT_TRUE(profiles_.empty());
}

TEST_F(Login, AServerThatNeverAnswersEndsInTheNoAnswerText) {
    // Short limits make the silent server fail the call within a few seconds.
    http::TransportLimits limits;
    limits.connectTimeoutMs = 1000;  // the TLS handshake counts
    limits.stallSeconds = 1;
    test::TestTransport shortLimits(limits);
    // Built with std::nullopt and named silent: it is expected never to answer, so the call ends
    // by the limits with the no-answer text.
    test::RawServer silent(std::nullopt);
    const std::string root = "https://127.0.0.1:" + std::to_string(silent.port());
    EXPECT_GBK_EQ("未知错误或服务器无响应，请检查您的网络连接是否正常。", AuthenticateAccount("a", "b", root, profiles_));
}

// A server may move the login elsewhere on itself, but a redirect to another origin would hand the password
// to whoever it names: it is not followed, whatever its status.
TEST_F(Login, ThePasswordFollowsNoRedirectToAnotherOrigin) {
    // Holds the bodies that reached the other origin. They are pushed from its handler threads,
    // hence the mutex.
    std::mutex mutex;
    std::vector<std::string> elsewhere;
    test::LoopbackServer other(test::LoopbackServer::Security::TrustedTls);
    other.server().Post("/authenticate", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        elsewhere.push_back(request.body);
        response.set_content(R"({"accessToken":"t","availableProfiles":[]})", "application/json");
    });
    other.Start();
    test::LoopbackServer moving(test::LoopbackServer::Security::TrustedTls);
    // Adds one route per redirect status, each pointing at the other server's /authenticate, which
    // is a different origin.
    for (const int status : {301, 302, 303, 307, 308}) {
        moving.server().Post("/away/" + std::to_string(status) + "/authenticate",
                             [&, status](const httplib::Request&, httplib::Response& response) {
                                 response.status = status;
                                 response.set_header("Location", other.Url("/authenticate"));
                             });
    }
    // A same-origin 308 to a relative path is expected to be followed with the body intact.
    moving.server().Post("/here/authenticate", [](const httplib::Request&, httplib::Response& response) {
        response.status = 308;
        response.set_header("Location", "/v2/authenticate");
    });
    moving.server().Post("/v2/authenticate", [](const httplib::Request& request, httplib::Response& response) {
        // Answers with success only if the password arrived whole, so the no-profile result proves
        // the followed redirect kept its body.
        const bool whole = request.body.find("\"password\":\"secret\"") != std::string::npos;
        response.set_content(whole ? R"({"accessToken":"t","availableProfiles":[]})" : "{}", "application/json");
    });
    moving.Start();
    const std::string root = moving.Url("/");

    EXPECT_GBK_EQ("没有角色", AuthenticateAccount("a", "secret", root + "here", profiles_));
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        EXPECT_GBK_EQ("未知错误或服务器无响应，请检查您的网络连接是否正常。",
                      AuthenticateAccount("a", "secret", root + "away/" + std::to_string(status), profiles_));
    }
    // Locks before reading, because the other server's handler threads write to elsewhere.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(elsewhere.empty());
}

}  // namespace
}  // namespace tavlok
