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
    // The value of the answer's header `name`; "" when the answer has none.
    Text GetResponseHeader(std::string_view name);

    // Absent texts are passed to the library as null pointers.
    bool SetupSslContext(std::int32_t verifyMode, const std::optional<Text>& certFile = std::nullopt,
                         const std::optional<Text>& keyFile = std::nullopt,
                         const std::optional<Text>& keyPassword = std::nullopt,
                         const std::optional<Text>& caPath = std::nullopt);
    void CleanupSslContext();

private:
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
