#include "system/hp_socket_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/hp_socket_curl.h"
#include "platform/program_folder.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "system/http_request.h"

namespace tavlok {
namespace {

std::string Str(const char* text) { return text ? text : "null"; }

// Records every library call by the library's own function name; listener 1, HTTPS client 2, HTTP client 3.
class RecordingHpSocketApi : public HpSocketApi {
public:
    bool listenerFails = false, httpsClientFails = false;
    std::string setCookie = "s=1; Path=/";
    std::string body = "hp body";
    std::vector<std::string> calls;
    std::vector<std::string> sentHeaders;  // "name: value" of the last OpenUrl
    std::string sentBody;

    HpHandle CreateHttpClientListener() override {
        calls.push_back("Create_HP_HttpClientListener");
        return listenerFails ? 0 : 1;
    }
    HpHandle CreateHttpsSyncClient(HpHandle listener) override {
        calls.push_back("Create_HP_HttpsSyncClient " + std::to_string(listener));
        return httpsClientFails ? 0 : 2;
    }
    HpHandle CreateHttpSyncClient(HpHandle listener) override {
        calls.push_back("Create_HP_HttpSyncClient " + std::to_string(listener));
        return 3;
    }
    void SetConnectTimeout(HpHandle client, std::uint32_t ms) override {
        calls.push_back("HP_HttpSyncClient_SetConnectTimeout " + std::to_string(client) + " " + std::to_string(ms));
    }
    void SetRequestTimeout(HpHandle client, std::uint32_t ms) override {
        calls.push_back("HP_HttpSyncClient_SetRequestTimeout " + std::to_string(client) + " " + std::to_string(ms));
    }
    void SetSocketBufferSize(HpHandle client, std::uint32_t bytes) override {
        calls.push_back("HP_TcpClient_SetSocketBufferSize " + std::to_string(client) + " " + std::to_string(bytes));
    }
    bool SetupSslContext(HpHandle client, int verifyMode, const char* certFile, const char* keyFile,
                         const char* keyPassword, const char* caPath) override {
        calls.push_back("HP_SSLClient_SetupSSLContext " + std::to_string(client) + " " + std::to_string(verifyMode) +
                        " " + Str(certFile) + " " + Str(keyFile) + " " + Str(keyPassword) + " " + Str(caPath));
        return true;
    }
    bool OpenUrl(HpHandle client, const char* method, const char* url, const HpHeaderPair* headers, int headerCount,
                 const unsigned char* data, int length, bool forceReconnect) override {
        calls.push_back("HP_HttpSyncClient_OpenUrl " + std::to_string(client) + " " + method + " " + url + " " +
                        std::to_string(headerCount) + " " + (data ? "body" : "null") + " " + std::to_string(length) +
                        " " + std::to_string(forceReconnect));
        sentHeaders.clear();
        for (int i = 0; i < headerCount; ++i)
            sentHeaders.push_back(std::string(headers[i].name) + ": " + headers[i].value);
        sentBody = data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) : "";
        return true;
    }
    bool GetHeader(HpHandle client, const char* name, const char** value) override {
        calls.push_back("HP_HttpClient_GetHeader " + std::to_string(client) + " " + name);
        if (std::string(name) != "Set-Cookie") return false;
        *value = setCookie.c_str();
        return true;
    }
    bool GetResponseBody(HpHandle client, const unsigned char** data, int* length) override {
        calls.push_back("HP_HttpSyncClient_GetResponseBody " + std::to_string(client));
        *data = reinterpret_cast<const unsigned char*>(body.data());
        *length = static_cast<int>(body.size());
        return true;
    }
    void CleanupSslContext(HpHandle client) override {
        calls.push_back("HP_SSLClient_CleanupSSLContext " + std::to_string(client));
    }
    void DestroyHttpsSyncClient(HpHandle client) override {
        calls.push_back("Destroy_HP_HttpsSyncClient " + std::to_string(client));
    }
    void DestroyHttpSyncClient(HpHandle client) override {
        calls.push_back("Destroy_HP_HttpSyncClient " + std::to_string(client));
    }
    void DestroyHttpClientListener(HpHandle listener) override {
        calls.push_back("Destroy_HP_HttpClientListener " + std::to_string(listener));
    }
};

const std::vector<std::string> kCreateCalls = {
    "Create_HP_HttpClientListener",
    "Create_HP_HttpsSyncClient 1",
    "Create_HP_HttpSyncClient 1",
    "HP_HttpSyncClient_SetConnectTimeout 2 30000",
    "HP_HttpSyncClient_SetConnectTimeout 3 30000",
    "HP_HttpSyncClient_SetRequestTimeout 2 30000",
    "HP_HttpSyncClient_SetRequestTimeout 3 30000",
    "HP_TcpClient_SetSocketBufferSize 2 4194304",
    "HP_TcpClient_SetSocketBufferSize 3 4194304",
    "HP_SSLClient_SetupSSLContext 2 0 null null null null",
};

TEST(HpSocketHttpClient, CreateOnceAndOpenPicksTheClient) {
    RecordingHpSocketApi api;
    HpSocketHttpClient client(api);
    EXPECT_TRUE(client.Create());
    EXPECT_TRUE(client.Create());
    EXPECT_EQ(kCreateCalls, api.calls);
    EXPECT_EQ(30000, client.GetConnectTimeout());

    struct Case {
        std::string url;
        HpHandle expected;
    };
    for (const Case& c : {Case{"HTTPS://x/", 2}, Case{"http://x/", 3}, Case{"x/", 3}}) {
        api.calls.clear();
        EXPECT_TRUE(client.Open("GET", c.url));
        client.Send("");
        ASSERT_EQ(1u, api.calls.size());
        EXPECT_EQ("HP_HttpSyncClient_OpenUrl " + std::to_string(c.expected) + " GET " + c.url + " 0 null 0 0",
                  api.calls[0]);
    }
}

TEST(HpSocketHttpClient, HeadersCompareWithCaseAndOpenEmptiesThem) {
    RecordingHpSocketApi api;
    HpSocketHttpClient client(api);
    client.Open("GET", "http://x/");
    client.SetRequestHeader("Accept", "*/*");
    client.SetRequestHeader("Accept", "text/html");
    client.SetRequestHeader("accept", "x");
    EXPECT_EQ("Accept: text/html\r\naccept: x\r\n", client.GetRequestHeadersText());
    client.Open("GET", "http://x/");
    EXPECT_EQ("", client.GetRequestHeadersText());

    EXPECT_EQ("", client.GetResponseHeader("X-Missing"));
    EXPECT_EQ("s=1; Path=/", client.GetResponseHeader("Set-Cookie"));
}

TEST(HpSocketHttpClient, MissingLibraryObjects) {
    RecordingHpSocketApi noListener;
    noListener.listenerFails = true;
    {
        HpSocketHttpClient client(noListener);
        EXPECT_FALSE(client.Create());
        EXPECT_FALSE(client.Open("GET", "http://x/"));
        EXPECT_FALSE(client.Send("x"));
        EXPECT_EQ("", client.GetResponseBody());
    }
    EXPECT_EQ(std::vector<std::string>(2, "Create_HP_HttpClientListener"), noListener.calls);  // Create, then Open

    // Without the HTTPS client the HTTP one still works, and nothing is applied to a missing handle.
    RecordingHpSocketApi noHttps;
    noHttps.httpsClientFails = true;
    {
        HpSocketHttpClient client(noHttps);
        EXPECT_TRUE(client.Create());
        EXPECT_FALSE(client.Open("GET", "https://x/"));
        EXPECT_TRUE(client.Open("GET", "http://x/"));
        client.Release();
        noHttps.calls.clear();
        EXPECT_FALSE(client.Send("x"));  // the chosen client went with Release
    }
    for (const std::string& call : noHttps.calls) EXPECT_EQ(std::string::npos, call.find(" 0 ")) << call;
}

class HpSocketPath : public ::testing::Test {
protected:
    void SetUp() override {
        SetProgramFolderForTesting(folder_.path());
        SetHpSocketApiForTesting(&api_);
    }
    void TearDown() override {
        SetHpSocketApiForTesting(nullptr);
        SetProgramFolderForTesting(std::nullopt);
    }
    void PlaceLibrary() { folder_.WriteFile(std::string(kHpSocketLibraryFile)); }

    test::TempFolder folder_;
    RecordingHpSocketApi api_;
};

TEST_F(HpSocketPath, PreferredRequestMakesTheLibraryCallsInOrder) {
    PlaceLibrary();
    HttpRequestOptions options;
    options.url = "http://h/x";
    options.method = MethodPost;
    options.postText = "p=1";
    options.headers = "User-Agent: X";
    options.cookies = "a=1";
    options.preferHpSocket = true;
    HttpResult result{"", "", "untouched"};
    EXPECT_EQ("hp body", HttpRequest(options, result));

    std::vector<std::string> expected = kCreateCalls;
    expected.insert(expected.end(), {
                                        "HP_HttpSyncClient_OpenUrl 3 POST http://h/x 6 body 3 0",
                                        "HP_HttpClient_GetHeader 3 Set-Cookie",
                                        "HP_HttpSyncClient_GetResponseBody 3",
                                        "HP_SSLClient_CleanupSSLContext 2",
                                        "Destroy_HP_HttpsSyncClient 2",
                                        "Destroy_HP_HttpSyncClient 3",
                                        "Destroy_HP_HttpClientListener 1",
                                    });
    EXPECT_EQ(expected, api_.calls);
    EXPECT_EQ(
        (std::vector<std::string>{"Accept: */*", "Referer: http://h/x", "Accept-Language: zh-cn",
                                  "Content-Type: application/x-www-form-urlencoded", "Cookie: a=1", "User-Agent: X"}),
        api_.sentHeaders);
    EXPECT_EQ("p=1", api_.sentBody);
    EXPECT_EQ("User-Agent: X\r\nCookie: a=1", options.headers);
    EXPECT_EQ("s=1; Path=/", result.cookiesOut);
    EXPECT_EQ("untouched", result.responseHeaders);
}

TEST_F(HpSocketPath, SecondAttemptOnlyAfterAFailedTransfer) {
    test::RawServer empty(test::CannedReply("HTTP/1.1 204 No Content", ""));
    const std::string unreachable = "http://127.0.0.1:1/x";

    HttpResult result;
    HttpRequestOptions options;
    options.url = unreachable;
    EXPECT_EQ("", HttpRequest(options, result));  // no library file: nothing more
    EXPECT_TRUE(api_.calls.empty());

    PlaceLibrary();
    options = {};
    options.url = empty.Url("/");
    EXPECT_EQ("", HttpRequest(options, result));  // an empty answer is an answer
    EXPECT_TRUE(api_.calls.empty());

    options = {};
    options.url = unreachable;
    EXPECT_EQ("hp body", HttpRequest(options, result));
    EXPECT_EQ((std::vector<std::string>{"Accept: */*", "Referer: " + unreachable, "Accept-Language: zh-cn",
                                        "Content-Type: application/x-www-form-urlencoded"}),
              api_.sentHeaders);
}

// The transport-backed library calls against real servers.
class TransportHpSocket : public ::testing::Test {
protected:
    void SetUp() override {
        for (LoopbackServer* server : {&plain_, &secure_, &untrusted_}) {
            server->server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
                response.set_header("Set-Cookie", "k=v; Path=/");
                response.set_header("Set-Cookie", "second=2");
                response.set_content(request.body + "|" + request.get_header_value("X-Sent"), "text/plain");
            });
            server->server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
                response.set_redirect("/elsewhere");
            });
            server->Start();
        }
    }

    using LoopbackServer = test::LoopbackServer;
    test::TestTransport transport_;
    LoopbackServer plain_;
    LoopbackServer secure_{LoopbackServer::Security::TrustedTls};
    LoopbackServer untrusted_{LoopbackServer::Security::UntrustedTls};
};

TEST_F(TransportHpSocket, SendsAndReadsBack) {
    HpSocketHttpClient client(TransportHpSocketApi());
    const std::string body("a\0b\xB0\xA1", 5);
    for (LoopbackServer* server : {&plain_, &secure_}) {
        ASSERT_TRUE(client.Open("POST", server->Url("/echo")));
        client.SetRequestHeader("X-Sent", "yes");
        ASSERT_TRUE(client.Send(body));
        EXPECT_EQ(body + "|yes", client.GetResponseBody());
        EXPECT_EQ("k=v; Path=/", client.GetResponseHeader("set-cookie"));
    }
    // Redirects are not followed on this road.
    ASSERT_TRUE(client.Open("GET", plain_.Url("/moved")));
    ASSERT_TRUE(client.Send(""));
    EXPECT_EQ("/elsewhere", client.GetResponseHeader("Location"));
}

TEST_F(TransportHpSocket, RefusesWhatItCannotTrust) {
    HpSocketHttpClient client(TransportHpSocketApi());
    // Create asks for no certificate check (verify mode 0); the certificate is checked all the same.
    ASSERT_TRUE(client.Open("POST", untrusted_.Url("/echo")));
    EXPECT_FALSE(client.Send("x"));
    EXPECT_EQ("", client.GetResponseBody());
    EXPECT_EQ("", client.GetResponseHeader("Set-Cookie"));

    ASSERT_TRUE(client.Open("POST", "127.0.0.1:" + std::to_string(plain_.port()) + "/echo"));  // no scheme
    EXPECT_FALSE(client.Send("x"));
    ASSERT_TRUE(client.Open("POST", plain_.Url("/echo")));
    client.SetRequestHeader("X-Sent", "a\nX-Evil: 1");
    EXPECT_FALSE(client.Send("x"));
    ASSERT_TRUE(client.Open("GET / HTTP/1.0\r\nX-Evil: 1\r\n\r\nGET", plain_.Url("/echo")));
    EXPECT_FALSE(client.Send(""));
}

TEST_F(TransportHpSocket, RequestTimeOutEndsTheCall) {
    test::RawServer silent(std::nullopt);
    HpSocketHttpClient client(TransportHpSocketApi());
    client.Create();
    client.SetRequestTimeout(300);
    ASSERT_TRUE(client.Open("GET", silent.Url("/")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Send(""));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(TransportHpSocket, WholePathThroughHttpRequest) {
    test::TempFolder folder;
    folder.WriteFile(std::string(kHpSocketLibraryFile));
    SetProgramFolderForTesting(folder.path());
    HttpRequestOptions options;
    options.url = secure_.Url("/echo");
    options.method = MethodPost;
    options.postText = "login";
    options.headers = "X-Sent: through hp";
    options.preferHpSocket = true;
    HttpResult result;
    const Bytes body = HttpRequest(options, result);
    SetProgramFolderForTesting(std::nullopt);
    EXPECT_EQ("login|through hp", body);
    EXPECT_EQ("k=v; Path=/", result.cookiesOut);
}

}  // namespace
}  // namespace tavlok
