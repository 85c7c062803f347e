/*
 * Tests HpSocketHttpClient in two ways. RecordingHpSocketApi is a fake that logs each library call
 * as text, so a test can compare the exact sequence and arguments. TransportHpSocketApi sends real
 * requests to loopback servers and reads them back. The HpSocketPath fixture installs the fake as
 * the process-wide API and points the program folder at a temporary folder, so placing the library
 * file there drives HttpRequest onto the library path. The event tests share g_events and
 * g_refusedHeader with callbacks that capture nothing, and must clear both before each exchange.
 */
#include "system/hp_socket_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/codec.h"
#include "platform/hp_socket_curl.h"
#include "platform/program_folder.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "system/http_request.h"

namespace tavlok {
namespace {

// Turns a null C string into the word null, so a recorded call shows which optional arguments were
// left out, as in the SSL setup line of kCreateCalls.
std::string Str(const char* text) { return text ? text : "null"; }

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// Records every library call by the library's own function name; listener 1, HTTPS client 2, HTTP client 3.
class RecordingHpSocketApi : public HpSocketApi {
public:
    // Either flag makes the matching creation call return handle 0, which the client has to treat
    // as a missing object.
    bool listenerFails = false, httpsClientFails = false;
    // Value GetHeader gives for Set-Cookie, the only header name it answers.
    std::string setCookie = "s=1; Path=/";
    // Returned by GetResponseBody; a test may put a NUL in it to see where the text readers stop.
    std::string body = "hp body";
    NamedValues answerHeaders = {{"Content-Type", "text/plain"}, {"Set-Cookie", "s=1; Path=/"}};
    // Two names that differ only in case, so GetCookie can be shown to match names exactly: s
    // gives 1 and S gives 2.
    NamedValues answerCookies = {{"s", "1"}, {"S", "2"}};
    // Holds the last SetExtra value so GetExtra returns it, whichever handle either call names.
    std::intptr_t extra = 0;
    std::vector<std::string> calls;
    std::vector<std::string> sentHeaders;  // "name: value" of the last OpenUrl
    // Body of the last OpenUrl, left empty when OpenUrl was given a null pointer.
    std::string sentBody;

    HpHandle CreateHttpClientListener() override {
        calls.push_back("Create_HP_HttpClientListener");
        return listenerFails ? 0 : 1;
    }
    // Logged with the listener it is bound to; kCreateCalls expects 1 here for both clients.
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
        // Cleared first so sentHeaders reflects only the latest request rather than piling up
        // across requests.
        sentHeaders.clear();
        for (int i = 0; i < headerCount; ++i)
            sentHeaders.push_back(std::string(headers[i].name) + ": " + headers[i].value);
        // Copied by length, not as a C string, so a body holding NUL bytes is kept whole.
        sentBody = data ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) : "";
        return true;
    }
    bool GetHeader(HpHandle client, const char* name, const char** value) override {
        calls.push_back("HP_HttpClient_GetHeader " + std::to_string(client) + " " + name);
        // Any other name answers false and leaves value untouched, so the client must supply the
        // empty result itself, as the X-Missing check shows.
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
    bool GetAllHeaders(HpHandle client, HpHeaderPair* pairs, int* count) override {
        return List("HP_HttpClient_GetAllHeaders", answerHeaders, client, pairs, count);
    }
    bool GetAllCookies(HpHandle client, HpHeaderPair* pairs, int* count) override {
        return List("HP_HttpClient_GetAllCookies", answerCookies, client, pairs, count);
    }
    int GetStatusCode(HpHandle client) override {
        calls.push_back("HP_HttpClient_GetStatusCode " + std::to_string(client));
        return 200;
    }
    void SetExtra(HpHandle client, std::intptr_t value) override {
        calls.push_back("HP_Client_SetExtra " + std::to_string(client) + " " + std::to_string(value));
        extra = value;
    }
    std::intptr_t GetExtra(HpHandle client) override {
        calls.push_back("HP_Client_GetExtra " + std::to_string(client));
        return extra;
    }
    // The library's conversion, with the room it was given recorded.
    bool Utf8ToGbk(const char* source, char* dest, int* length) override {
        // Logs whether a buffer was given and the room claimed, so a test can see the client first
        // ask with null and 0 and then with exactly the size reported.
        calls.push_back(std::string("SYS_Utf8ToGbk ") + (dest ? "buffer " : "null ") + std::to_string(*length));
        const std::string converted = codec::Utf8ToGbk(source);
        // The room needed counts the terminating NUL: 8 converted bytes need 9, as in the second
        // recorded conversion call.
        const int need = static_cast<int>(converted.size()) + 1;
        const bool fits = dest && *length >= need;
        if (fits) std::copy(converted.c_str(), converted.c_str() + need, dest);
        *length = need;
        // With no buffer or too little room it returns false yet still reports the size needed,
        // which is the first half of the two-call pattern.
        return fits;
    }
    void SetOnMessageBegin(HpHandle l, HpOnMessageBegin f) override { Setter("OnMessageBegin", l, f); }
    void SetOnStatusLine(HpHandle l, HpOnStatusLine f) override { Setter("OnStatusLine", l, f); }
    void SetOnHeader(HpHandle l, HpOnHeader f) override { Setter("OnHeader", l, f); }
    void SetOnHeadersComplete(HpHandle l, HpOnHeadersComplete f) override { Setter("OnHeadersComplete", l, f); }
    void SetOnBody(HpHandle l, HpOnBody f) override { Setter("OnBody", l, f); }
    void SetOnChunkHeader(HpHandle l, HpOnChunkHeader f) override { Setter("OnChunkHeader", l, f); }
    void SetOnChunkComplete(HpHandle l, HpOnChunkComplete f) override { Setter("OnChunkComplete", l, f); }
    void SetOnMessageComplete(HpHandle l, HpOnMessageComplete f) override { Setter("OnMessageComplete", l, f); }
    void SetOnUpgrade(HpHandle l, HpOnUpgrade f) override { Setter("OnUpgrade", l, f); }
    void SetOnParseError(HpHandle l, HpOnParseError f) override { Setter("OnParseError", l, f); }
    void SetOnWSMessageHeader(HpHandle l, HpOnWSMessageHeader f) override { Setter("OnWSMessageHeader", l, f); }
    void SetOnWSMessageBody(HpHandle l, HpOnWSMessageBody f) override { Setter("OnWSMessageBody", l, f); }
    void SetOnWSMessageComplete(HpHandle l, HpOnWSMessageComplete f) override { Setter("OnWSMessageComplete", l, f); }
    void SetOnPrepareConnect(HpHandle l, HpOnPrepareConnect f) override { Setter("OnPrepareConnect", l, f); }
    void SetOnHandShake(HpHandle l, HpOnHandShake f) override { Setter("OnHandShake", l, f); }
    void SetOnSend(HpHandle l, HpOnSend f) override { Setter("OnSend", l, f); }
    void SetOnReceive(HpHandle l, HpOnReceive f) override { Setter("OnReceive", l, f); }
    void SetOnClose(HpHandle l, HpOnClose f) override { Setter("OnClose", l, f); }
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

private:
    // The library's two-call protocol: too little room (an empty array) only tells the count.
    bool List(const std::string& function, const NamedValues& list, HpHandle client, HpHeaderPair* pairs, int* count) {
        // Logged with the count passed in, so the expected calls show null 0 and then array 2 for
        // a two-entry list.
        calls.push_back(function + " " + std::to_string(client) + (pairs ? " array " : " null ") +
                        std::to_string(*count));
        const int need = static_cast<int>(list.size());
        const bool fits = pairs && *count >= need;
        // Entries point into the fake's own strings, so they stay valid only while the fake and
        // its lists live unchanged.
        for (int i = 0; fits && i < need; ++i) pairs[i] = {list[i].first.c_str(), list[i].second.c_str()};
        *count = need;
        // With an empty list, need is 0 but no array was given, so even this first call returns
        // false. The client then reports failure without a second call.
        return fits;
    }
    template <typename Callback>
    void Setter(const std::string& event, HpHandle listener, Callback callback) {
        // Logs set or null for the callback, so the test sees whether a pointer was actually
        // forwarded.
        calls.push_back("HP_Set_FN_HttpClient_" + event + " " + std::to_string(listener) +
                        (callback ? " set" : " null"));
    }
};

// The exact calls one successful Create makes, in order: the listener, then both clients bound to
// listener 1. Each client gets 30000 ms connect and request timeouts and a 4194304-byte (4 × 1024
// × 1024) buffer. Only the HTTPS client gets an SSL context, with verify mode 0 and every path
// null.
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
    // A second Create must make no calls, so the log afterwards still equals kCreateCalls exactly
    // once.
    EXPECT_TRUE(client.Create());
    EXPECT_EQ(kCreateCalls, api.calls);
    // The getter reports the 30000 ms set during Create.
    EXPECT_EQ(30000, client.GetConnectTimeout());

    struct Case {
        std::string url;
        HpHandle expected;
    };
    // The scheme is matched without regard to case, so HTTPS picks client 2; http and a URL with
    // no scheme both take client 3.
    for (const Case& c : {Case{"HTTPS://x/", 2}, Case{"http://x/", 3}, Case{"x/", 3}}) {
        api.calls.clear();
        EXPECT_TRUE(client.Open("GET", c.url));
        client.Send("");
        // Once the clients exist, Open itself makes no library call. Only Send's OpenUrl is
        // logged, with no headers, a null body of length 0 and no forced reconnect.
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
    // Setting a name already present replaces its value in place, so Accept keeps its first
    // position with the new value.
    client.SetRequestHeader("Accept", "text/html");
    // Names are compared with case, so accept becomes a second entry rather than replacing Accept.
    client.SetRequestHeader("accept", "x");
    EXPECT_EQ("Accept: text/html\r\naccept: x\r\n", client.GetRequestHeadersText());
    // A new Open empties the request headers left from the previous request.
    client.Open("GET", "http://x/");
    EXPECT_EQ("", client.GetRequestHeadersText());

    // The fake answers false for this name, and the client turns that into an empty string.
    EXPECT_EQ("", client.GetResponseHeader("X-Missing"));
    EXPECT_EQ("s=1; Path=/", client.GetResponseHeader("Set-Cookie"));
}

TEST(HpSocketHttpClient, MissingLibraryObjects) {
    RecordingHpSocketApi noListener;
    noListener.listenerFails = true;
    {
        HpSocketHttpClient client(noListener);
        // Listener creation fails, so Create fails. Open below tries creation once more, which
        // gives the second logged call.
        EXPECT_FALSE(client.Create());
        EXPECT_FALSE(client.Open("GET", "http://x/"));
        // Without objects, Send and GetResponseBody make no library calls, as the log of exactly
        // two calls shows.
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
        // An https URL needs the missing HTTPS client, so Open fails, while http still opens on
        // client 3.
        EXPECT_FALSE(client.Open("GET", "https://x/"));
        EXPECT_TRUE(client.Open("GET", "http://x/"));
        client.Release();
        // Only calls after Release are inspected below, including any the destructor makes at the
        // end of this block.
        noHttps.calls.clear();
        EXPECT_FALSE(client.Send("x"));  // the chosen client went with Release
    }
    // No remaining call may carry a 0 between its arguments: a handle lost at creation or Release
    // must be skipped, not passed on.
    for (const std::string& call : noHttps.calls) EXPECT_EQ(std::string::npos, call.find(" 0 ")) << call;
}

// What the listener's callbacks saw, in order; consecutive pieces of a body make one entry.
std::vector<std::string> g_events;
std::string g_refusedHeader;  // the header whose callback ends the exchange

void Event(const std::string& event) { g_events.push_back(event); }

// Installs a callback for every listener event, each logging into g_events. The lambdas capture
// nothing, so all state they share lives in the globals above.
void SetEveryCallback(HpSocketHttpClient& client) {
    // Each lambda uses the comma operator to log and then return kHpHandleOk, the answer that lets
    // the exchange go on.
    client.SetOnMessageBegin([](HpHandle) { return Event("begin"), kHpHandleOk; });
    client.SetOnStatusLine([](HpHandle, unsigned short status, const char* reason) {
        return Event("status " + std::to_string(status) + " " + reason), kHpHandleOk;
    });
    client.SetOnHeader([](HpHandle, const char* name, const char* value) {
        Event(std::string(name) + ": " + value);
        // Answers 1 for the header named in g_refusedHeader, which ends the exchange.
        return name == g_refusedHeader ? 1 : kHpHandleOk;
    });
    client.SetOnHeadersComplete([](HpHandle) { return Event("headers complete"), kHpHandleOk; });
    client.SetOnBody([](HpHandle, const unsigned char* data, int length) {
        // A new body entry starts only when the last event is not already one. Pieces delivered
        // across several calls therefore join into a single entry.
        if (g_events.empty() || g_events.back().rfind("body ", 0) != 0) Event("body ");
        g_events.back().append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return kHpHandleOk;
    });
    client.SetOnChunkHeader([](HpHandle, int) { return Event("chunk header"), kHpHandleOk; });
    client.SetOnChunkComplete([](HpHandle) { return Event("chunk complete"), kHpHandleOk; });
    client.SetOnMessageComplete([](HpHandle) { return Event("message complete"), kHpHandleOk; });
    client.SetOnUpgrade([](HpHandle, int) { return Event("upgrade"), kHpHandleOk; });
    client.SetOnParseError([](HpHandle, int, const char*) { return Event("parse error"), kHpHandleOk; });
    client.SetOnWSMessageHeader([](HpHandle, bool, unsigned char, unsigned char, const unsigned char*, std::uint64_t) {
        return Event("ws header"), kHpHandleOk;
    });
    client.SetOnWSMessageBody([](HpHandle, const unsigned char*, int) { return Event("ws body"), kHpHandleOk; });
    client.SetOnWSMessageComplete([](HpHandle) { return Event("ws complete"), kHpHandleOk; });
    client.SetOnPrepareConnect([](HpHandle, int) { return Event("prepare connect"), kHpHandleOk; });
    client.SetOnHandShake([](HpHandle) { return Event("hand shake"), kHpHandleOk; });
    client.SetOnSend([](HpHandle, const unsigned char*, int) { return Event("send"), kHpHandleOk; });
    client.SetOnReceive([](HpHandle, const unsigned char*, int) { return Event("receive"), kHpHandleOk; });
    client.SetOnClose([](HpHandle, int error) { return Event("close " + std::to_string(error)), kHpHandleOk; });
}

// The u8 literal keeps UTF-8 bytes whatever the execution character set. The cast is needed
// because under C++20 it is an array of char8_t.
const std::string kUtf8Text = reinterpret_cast<const char*>(u8"下载成功");

TEST(HpSocketHttpClient, ReadersAndListenerMakeTheLibraryCalls) {
    RecordingHpSocketApi api;
    HpSocketHttpClient client(api);
    // Callbacks and SetExtra given before any listener or client exists have nowhere to go, so no
    // library call is made.
    SetEveryCallback(client);  // no listener yet: nowhere to go
    client.SetExtra(5);
    EXPECT_TRUE(api.calls.empty());

    // Open creates the objects on demand and picks the HTTPS client, handle 2, for the readers
    // below.
    ASSERT_TRUE(client.Open("GET", "https://x/"));
    // A NUL inside the body shows that the text reader converts only what comes before it.
    api.body = kUtf8Text + '\0' + "tail";
    api.calls.clear();
    // A stale entry shows that the list is replaced, not appended to.
    std::vector<HttpHeader> list{{"stale", "x"}};
    // Each list reader makes two calls: first null with count 0 to learn the size, then an array
    // of that size.
    EXPECT_TRUE(client.GetAllResponseHeaders(list));
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("Set-Cookie", list[1].name);
    EXPECT_EQ("s=1; Path=/", list[1].value);
    // Cookie names match exactly, so S gives 2 and not the value of s.
    EXPECT_EQ("2", client.GetCookie("S"));
    EXPECT_EQ(200, client.GetStatusCode());
    // SetExtra goes to both clients, while GetExtra and the other readers ask only the client Open
    // chose.
    client.SetExtra(7);
    EXPECT_EQ(7, client.GetExtra());
    // The conversion uses the same two calls: room 0 to learn the size, then 9. That is the eight
    // converted bytes of the four characters before the NUL, plus the terminator.
    EXPECT_EQ("下载成功", client.GetResponseText(true));
    EXPECT_EQ(
        (std::vector<std::string>{"HP_HttpClient_GetAllHeaders 2 null 0", "HP_HttpClient_GetAllHeaders 2 array 2",
                                  "HP_HttpClient_GetAllCookies 2 null 0", "HP_HttpClient_GetAllCookies 2 array 2",
                                  "HP_HttpClient_GetStatusCode 2", "HP_Client_SetExtra 2 7", "HP_Client_SetExtra 3 7",
                                  "HP_Client_GetExtra 2", "HP_HttpSyncClient_GetResponseBody 2", "SYS_Utf8ToGbk null 0",
                                  "SYS_Utf8ToGbk buffer 9"}),
        api.calls);

    // An answer without cookies: the count alone, and the list emptied.
    api.answerCookies.clear();
    api.calls.clear();
    list = {{"stale", "x"}};
    // The size call reports 0 and false, so the client stops there, empties the list and returns
    // false.
    EXPECT_FALSE(client.GetAllCookies(list));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(std::vector<std::string>{"HP_HttpClient_GetAllCookies 2 null 0"}, api.calls);

    api.calls.clear();
    // Now that the listener exists, every setter reaches it: 18 calls on listener 1, in the order
    // built below.
    SetEveryCallback(client);
    std::vector<std::string> expected;
    for (const char* event :
         {"MessageBegin", "StatusLine", "Header", "HeadersComplete", "Body", "ChunkHeader", "ChunkComplete",
          "MessageComplete", "Upgrade", "ParseError", "WSMessageHeader", "WSMessageBody", "WSMessageComplete",
          "PrepareConnect", "HandShake", "Send", "Receive", "Close"})
        expected.push_back(std::string("HP_Set_FN_HttpClient_On") + event + " 1 set");
    EXPECT_EQ(expected, api.calls);
}

// Routes HttpRequest onto the fake by pointing the program folder at a temporary folder and
// installing the fake as the process-wide API. TearDown undoes both so later tests see neither.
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
    // The fake answers every library call, so the file under the library's name only has to exist.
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
    // responseHeaders is seeded to show that the library path leaves it alone.
    HttpResult result{"", "", "untouched"};
    EXPECT_EQ("hp body", HttpRequest(options, result));

    // After Create comes one POST on the HTTP client with six headers and the 3-byte body, one
    // Set-Cookie read and the body read. Teardown follows: SSL cleanup on the HTTPS client, both
    // clients destroyed, and the listener last.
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
    // Defaults come first, then the Content-Type added for POST, the cookie line from
    // options.cookies, and the caller's own header.
    EXPECT_EQ(
        (std::vector<std::string>{"Accept: */*", "Referer: http://h/x", "Accept-Language: zh-cn",
                                  "Content-Type: application/x-www-form-urlencoded", "Cookie: a=1", "User-Agent: X"}),
        api_.sentHeaders);
    EXPECT_EQ("p=1", api_.sentBody);
    // The caller's headers are written back with the Cookie line appended.
    EXPECT_EQ("User-Agent: X\r\nCookie: a=1", options.headers);
    // cookiesOut takes the Set-Cookie value the fake's GetHeader answers.
    EXPECT_EQ("s=1; Path=/", result.cookiesOut);
    EXPECT_EQ("untouched", result.responseHeaders);
}

TEST_F(HpSocketPath, SecondAttemptOnlyAfterAFailedTransfer) {
    // Answers 204 with an empty body, a success that must not bring in the library.
    test::RawServer empty(test::CannedReply("HTTP/1.1 204 No Content", ""));
    const std::string unreachable = "http://127.0.0.1:1/x";

    HttpResult result;
    HttpRequestOptions options;
    options.url = unreachable;
    // The request to port 1 on loopback is expected to fail. Without the library file that failure
    // stands and the fake is never called.
    EXPECT_EQ("", HttpRequest(options, result));  // no library file: nothing more
    EXPECT_TRUE(api_.calls.empty());

    PlaceLibrary();
    options = {};
    options.url = empty.Url("/");
    EXPECT_EQ("", HttpRequest(options, result));  // an empty answer is an answer
    EXPECT_TRUE(api_.calls.empty());

    options = {};
    options.url = unreachable;
    // Only a failed transfer, here to the unreachable address, falls back to the library, which
    // answers with the fake body.
    EXPECT_EQ("hp body", HttpRequest(options, result));
    // The fallback request carries the defaults, Content-Type included, even for a GET.
    EXPECT_EQ((std::vector<std::string>{"Accept: */*", "Referer: " + unreachable, "Accept-Language: zh-cn",
                                        "Content-Type: application/x-www-form-urlencoded"}),
              api_.sentHeaders);
}

// The transport-backed library calls against real servers.
class TransportHpSocket : public ::testing::Test {
protected:
    void SetUp() override {
        // Each server (plain, trusted TLS and untrusted TLS) gets the same two routes before it
        // starts.
        for (LoopbackServer* server : {&plain_, &secure_, &untrusted_}) {
            server->server().Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
                response.set_header("Set-Cookie", "k=v; Path=/");
                response.set_header("Set-Cookie", "second=2");
                // Echoes the body and the X-Sent header joined by a bar, so a test sees both
                // reached the server. The two Set-Cookie headers let a reader show which one it
                // returns.
                response.set_content(request.body + "|" + request.get_header_value("X-Sent"), "text/plain");
            });
            server->server().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
                response.set_redirect("/elsewhere");
            });
            server->Start();
        }
    }

    using LoopbackServer = test::LoopbackServer;
    // Declared before the servers, so it is constructed before them and destroyed after them.
    test::TestTransport transport_;
    LoopbackServer plain_;
    LoopbackServer secure_{LoopbackServer::Security::TrustedTls};
    LoopbackServer untrusted_{LoopbackServer::Security::UntrustedTls};
};

TEST_F(TransportHpSocket, SendsAndReadsBack) {
    // No Create here: Open builds the objects on demand.
    HpSocketHttpClient client(TransportHpSocketApi());
    // Five bytes holding a NUL and two high bytes, built by length so the NUL is kept, which shows
    // the body travels as bytes.
    const std::string body("a\0b\xB0\xA1", 5);
    for (LoopbackServer* server : {&plain_, &secure_}) {
        ASSERT_TRUE(client.Open("POST", server->Url("/echo")));
        client.SetRequestHeader("X-Sent", "yes");
        ASSERT_TRUE(client.Send(body));
        EXPECT_EQ(body + "|yes", client.GetResponseBody());
        // Header names are looked up without case, and the first of the two Set-Cookie headers is
        // returned.
        EXPECT_EQ("k=v; Path=/", client.GetResponseHeader("set-cookie"));
    }
    // Redirects are not followed on this road.
    ASSERT_TRUE(client.Open("GET", plain_.Url("/moved")));
    ASSERT_TRUE(client.Send(""));
    // The redirect answer itself is what gets read, so its Location header is available.
    EXPECT_EQ("/elsewhere", client.GetResponseHeader("Location"));
}

TEST_F(TransportHpSocket, RefusesWhatItCannotTrust) {
    HpSocketHttpClient client(TransportHpSocketApi());
    // Create asks for no certificate check (verify mode 0); the certificate is checked all the same.
    ASSERT_TRUE(client.Open("POST", untrusted_.Url("/echo")));
    // Send fails against the untrusted server and leaves nothing to read.
    EXPECT_FALSE(client.Send("x"));
    EXPECT_EQ("", client.GetResponseBody());
    EXPECT_EQ("", client.GetResponseHeader("Set-Cookie"));

    // Open accepts a URL with no scheme, but Send then fails.
    ASSERT_TRUE(client.Open("POST", "127.0.0.1:" + std::to_string(plain_.port()) + "/echo"));  // no scheme
    EXPECT_FALSE(client.Send("x"));
    ASSERT_TRUE(client.Open("POST", plain_.Url("/echo")));
    // A line break inside a header value is refused rather than sent as a second header line.
    client.SetRequestHeader("X-Sent", "a\nX-Evil: 1");
    EXPECT_FALSE(client.Send("x"));
    // A method holding CRLF is refused at Send in the same way.
    ASSERT_TRUE(client.Open("GET / HTTP/1.0\r\nX-Evil: 1\r\n\r\nGET", plain_.Url("/echo")));
    EXPECT_FALSE(client.Send(""));
}

TEST_F(TransportHpSocket, ReadersAnswerFromTheTransfer) {
    const std::string body = kUtf8Text + '\0' + "tail";
    // Header lines vary in case and spacing, and one Set-Cookie has no equals sign, so each
    // reader's treatment of them can be checked.
    const std::string head = "HTTP/1.1 201 Created\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nSet-Cookie: k=v; Path=/\r\nX-Answer: yes\r\nset-cookie: Second = 2 ; HttpOnly\r\n"
                             "Set-Cookie: flag\r\nConnection: close\r\n\r\n";
    // The server replays these raw bytes, so the answer is exactly as written here.
    test::RawServer server(head + body);
    HpSocketHttpClient client(TransportHpSocketApi());
    ASSERT_TRUE(client.Open("GET", server.Url("/")));
    client.SetExtra(7);
    ASSERT_TRUE(client.Send(""));

    auto joined = [](const std::vector<HttpHeader>& list) {
        std::string text;
        for (const HttpHeader& item : list) text += item.name + "=" + item.value + "\n";
        return text;
    };
    std::vector<HttpHeader> headers, cookies;
    // Both list readers run before the table is built, so their return values become part of the
    // compared text.
    const bool gotHeaders = client.GetAllResponseHeaders(headers), gotCookies = client.GetAllCookies(cookies);
    struct Row {
        const char* what;
        std::string actual, expected;
    };
    // Header lookups ignore case; cookie lookups do not. Cookies come only as trimmed name=value
    // pairs from Set-Cookie lines of any case, while Path and the line without = are dropped.
    // GetResponseBytes keeps the whole body, and plain GetResponseText stops at the NUL. The
    // converted text is compared with an ordinary literal, which the compiler encodes in its
    // execution character set, unlike the u8 bytes sent.
    for (const Row& row : {
             Row{"a header the answer lacks", client.GetResponseHeader("X-Missing"), ""},
             Row{"a header in another case", client.GetResponseHeader("x-answer"), "yes"},
             Row{"status", std::to_string(client.GetStatusCode()), "201"},
             Row{"every header", std::to_string(gotHeaders) + joined(headers),
                 "1Content-Length=" + std::to_string(body.size()) +
                     "\nSet-Cookie=k=v; Path=/\nX-Answer=yes\nset-cookie=Second = 2 ; HttpOnly\n"
                     "Set-Cookie=flag\nConnection=close\n"},
             Row{"the cookies set", std::to_string(gotCookies) + joined(cookies), "1k=v\nSecond=2\n"},
             Row{"a cookie by exact name", client.GetCookie("Second"), "2"},
             Row{"a cookie in another case", client.GetCookie("second"), ""},
             Row{"an attribute is no cookie", client.GetCookie("Path"), ""},
             Row{"extra", std::to_string(client.GetExtra()), "7"},
             Row{"the body", client.GetResponseBytes(), body},
             Row{"text up to the NUL", client.GetResponseText(), kUtf8Text},
             Row{"text from UTF-8", client.GetResponseText(true), "下载成功"},
         }) {
        EXPECT_EQ(row.expected, row.actual) << row.what;
    }

    // A failed exchange leaves nothing to read.
    ASSERT_TRUE(client.Open("GET", untrusted_.Url("/echo")));
    EXPECT_FALSE(client.Send(""));
    // After a failed exchange, status is 0 and every reader returns empty or false, with the list
    // emptied.
    EXPECT_EQ(0, client.GetStatusCode());
    EXPECT_FALSE(client.GetAllResponseHeaders(headers));
    EXPECT_TRUE(headers.empty());
    EXPECT_EQ("", client.GetCookie("k"));
    EXPECT_EQ("", client.GetResponseText(true));
}

TEST_F(TransportHpSocket, ListenerHearsTheTransferInOrder) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nX-Answer: yes\r\n\r\n";
    // The body callback joins consecutive pieces, so these 100000 bytes form one entry however
    // many pieces they arrive in.
    const std::string body(100000, 'b');
    test::RawServer server(head + body);
    HpSocketHttpClient client(TransportHpSocketApi());
    // Create comes first because callbacks set before the listener exists are dropped.
    ASSERT_TRUE(client.Create());
    SetEveryCallback(client);
    // The globals are reset so earlier tests cannot leak events or a refused header into this one.
    g_events.clear();
    g_refusedHeader.clear();
    ASSERT_TRUE(client.Open("GET", server.Url("/")));
    ASSERT_TRUE(client.Send(""));
    // Chunks, upgrades, WebSocket frames and the socket's own events never come from a plain exchange here.
    EXPECT_EQ((std::vector<std::string>{"begin", "status 200 OK", "Content-Length: 100000", "X-Answer: yes",
                                        "headers complete", "body " + body, "message complete", "close 0"}),
              g_events);

    // A callback that answers anything but "go on" ends the exchange, and the request fails.
    g_events.clear();
    // Refusing X-Answer ends the exchange right after that header: no headers-complete, body or
    // message-complete event follows, and close reports 1.
    g_refusedHeader = "X-Answer";
    ASSERT_TRUE(client.Open("GET", server.Url("/")));
    EXPECT_FALSE(client.Send(""));
    EXPECT_EQ(
        (std::vector<std::string>{"begin", "status 200 OK", "Content-Length: 100000", "X-Answer: yes", "close 1"}),
        g_events);
    // A refused exchange leaves status 0, like any failed one.
    EXPECT_EQ(0, client.GetStatusCode());
    g_refusedHeader.clear();

    // Without a connection there is no message, only its close.
    g_events.clear();
    // The untrusted TLS server fails the exchange before any HTTP message, so only close 1 is
    // heard.
    ASSERT_TRUE(client.Open("GET", untrusted_.Url("/echo")));
    EXPECT_FALSE(client.Send(""));
    EXPECT_EQ(std::vector<std::string>{"close 1"}, g_events);
}

TEST_F(TransportHpSocket, RequestTimeOutEndsTheCall) {
    // A server that never answers, so only the request timeout can end Send.
    test::RawServer silent(std::nullopt);
    HpSocketHttpClient client(TransportHpSocketApi());
    // Create first, so the clients exist when the 300 ms timeout is set on them.
    client.Create();
    client.SetRequestTimeout(300);
    ASSERT_TRUE(client.Open("GET", silent.Url("/")));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.Send(""));
    // A loose bound, well below the 30000 ms default, which Send can only meet by returning on the
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(TransportHpSocket, WholePathThroughHttpRequest) {
    test::TempFolder folder;
    // With the library file present, HttpRequest takes the library path to the trusted TLS server.
    // No fake is installed here, so the calls are the real transport-backed ones.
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
    // Reset straight after the request, so the program folder never outlives the temporary folder.
    SetProgramFolderForTesting(std::nullopt);
    EXPECT_EQ("login|through hp", body);
    // Only the first Set-Cookie value reaches cookiesOut, because the library path reads that
    // header through a single lookup.
    EXPECT_EQ("k=v; Path=/", result.cookiesOut);
}

}  // namespace
}  // namespace tavlok
