#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/hp_socket_api.h"
#include "platform/text.h"

namespace tavlok {

struct HttpHeader {
    Text name;
    Text value;
};

// A small client over the HP-Socket library: one listener with two synchronous clients on it, one for
// HTTPS and one for plain HTTP. A request is opened with a verb and a URL, given its headers, sent with a
// body, and its answer read back. Used by one thread at a time.
//
// Not copyable: a copy would hold the same library objects and destroy them a second time.
class HpSocketHttpClient {
public:
    explicit HpSocketHttpClient(HpSocketApi& api);
    ~HpSocketHttpClient();
    HpSocketHttpClient(const HpSocketHttpClient&) = delete;
    HpSocketHttpClient& operator=(const HpSocketHttpClient&) = delete;

    // Makes the listener and both clients and applies the settings (30 s to connect, 30 s a request, 4 MiB
    // socket buffers, the SSL set-up). False without a listener; otherwise whether the HTTP client exists.
    // Once made, a further call changes nothing.
    bool Create();
    // Destroys what Create made; a later Create makes new objects.
    void Release();

    void SetSocketBufferSize(std::int32_t bytes);
    void SetConnectTimeout(std::int32_t ms);
    std::int32_t GetConnectTimeout() const { return connectTimeout_; }
    void SetRequestTimeout(std::int32_t ms);
    std::int32_t GetRequestTimeout() const { return requestTimeout_; }

    // Picks the HTTPS client for a URL beginning with "https://" in any case, else the HTTP client, and
    // empties the header list (so headers are set after Open). False when Create fails (nothing changed)
    // or the chosen client is missing.
    bool Open(std::string_view method, std::string_view url);
    // Replaces the value of the first header of exactly this name (case counts), else adds one.
    void SetRequestHeader(std::string_view name, std::string_view value);
    // Every header as "name: value\r\n", in list order.
    Text GetRequestHeadersText() const;
    // Sends the open request with `body` (none when empty) and waits for the whole answer.
    bool Send(std::string_view body);

    Bytes GetResponseBody();
    Bytes GetResponseBytes() { return GetResponseBody(); }
    // The body up to its first NUL byte; with `fromUtf8` converted from UTF-8 to GBK by the library.
    Text GetResponseText(bool fromUtf8 = false);
    // The value of the answer's header `name`; "" when the answer has none.
    Text GetResponseHeader(std::string_view name);
    // Every header of the answer, in the order received; false (and none) when it has none.
    bool GetAllResponseHeaders(std::vector<HttpHeader>& headers);
    // The cookies the answer set, by name and value; false (and none) when it set none.
    bool GetAllCookies(std::vector<HttpHeader>& cookies);
    // The value of the first cookie named exactly `name` (case counts); "" when none.
    Text GetCookie(std::string_view name);
    std::int32_t GetStatusCode();

    // A value of the caller's, kept with both clients; read back from the chosen one.
    void SetExtra(std::int32_t value);
    std::int32_t GetExtra();

    // The listener's callbacks. They reach the listener of a made object only (after Create); Release
    // destroys the listener with them.
    void SetOnMessageBegin(HpOnMessageBegin callback);
    void SetOnStatusLine(HpOnStatusLine callback);
    void SetOnHeader(HpOnHeader callback);
    void SetOnHeadersComplete(HpOnHeadersComplete callback);
    void SetOnBody(HpOnBody callback);
    void SetOnChunkHeader(HpOnChunkHeader callback);
    void SetOnChunkComplete(HpOnChunkComplete callback);
    void SetOnMessageComplete(HpOnMessageComplete callback);
    void SetOnUpgrade(HpOnUpgrade callback);
    void SetOnParseError(HpOnParseError callback);
    void SetOnWSMessageHeader(HpOnWSMessageHeader callback);
    void SetOnWSMessageBody(HpOnWSMessageBody callback);
    void SetOnWSMessageComplete(HpOnWSMessageComplete callback);
    void SetOnPrepareConnect(HpOnPrepareConnect callback);
    void SetOnHandShake(HpOnHandShake callback);
    void SetOnSend(HpOnSend callback);
    void SetOnReceive(HpOnReceive callback);
    void SetOnClose(HpOnClose callback);

    // Absent texts are passed to the library as null pointers.
    bool SetupSslContext(std::int32_t verifyMode, const std::optional<Text>& certFile = std::nullopt,
                         const std::optional<Text>& keyFile = std::nullopt,
                         const std::optional<Text>& keyPassword = std::nullopt,
                         const std::optional<Text>& caPath = std::nullopt);
    void CleanupSslContext();

private:
    using ListCall = bool (HpSocketApi::*)(HpHandle, HpHeaderPair*, int*);
    bool ReadList(ListCall call, std::vector<HttpHeader>& list);
    template <typename Callback>
    void SetOnListener(void (HpSocketApi::*set)(HpHandle, Callback), Callback callback) {
        if (listener_ != 0) (api_.*set)(listener_, callback);
    }

    HpSocketApi& api_;
    HpHandle currentClient_ = 0;
    Text url_;
    Text method_;
    std::vector<HttpHeader> headers_;
    HpHandle httpsClient_ = 0;
    HpHandle httpClient_ = 0;
    std::int32_t connectTimeout_ = 0;
    std::int32_t requestTimeout_ = 0;
    HpHandle listener_ = 0;
};

}  // namespace tavlok
