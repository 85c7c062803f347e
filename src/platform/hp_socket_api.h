#pragma once

#include <cstdint>

// The calls that the HP-Socket HTTP client makes into the optional HP-Socket library, as one interface, so
// the client's own logic runs over a stand-in: the transport-backed one (hp_socket_curl.h), or a recording
// one in tests. The shapes follow the library's C interface: handles are opaque (0 = none), texts are
// NUL-terminated byte strings, header lists are arrays of name/value pointer pairs with a count.
namespace tavlok {

using HpHandle = std::uintptr_t;

struct HpHeaderPair {
    const char* name;
    const char* value;
};

// The listener's callbacks, one per event of a client made on it; `client` is the client the event
// happened on. Each runs on the thread inside that client's OpenUrl. A callback answers kHpHandleOk to let
// the exchange go on; anything else ends it, and the request fails.
inline constexpr int kHpHandleOk = 0;
using HpOnMessageBegin = int (*)(HpHandle client);
using HpOnStatusLine = int (*)(HpHandle client, unsigned short statusCode, const char* reason);
using HpOnHeader = int (*)(HpHandle client, const char* name, const char* value);
using HpOnHeadersComplete = int (*)(HpHandle client);
using HpOnBody = int (*)(HpHandle client, const unsigned char* data, int length);
using HpOnChunkHeader = int (*)(HpHandle client, int length);
using HpOnChunkComplete = int (*)(HpHandle client);
using HpOnMessageComplete = int (*)(HpHandle client);
using HpOnUpgrade = int (*)(HpHandle client, int upgradeType);
using HpOnParseError = int (*)(HpHandle client, int errorCode, const char* description);
using HpOnWSMessageHeader = int (*)(HpHandle client, bool final, unsigned char reserved, unsigned char operationCode,
                                    const unsigned char* mask, std::uint64_t bodyLength);
using HpOnWSMessageBody = int (*)(HpHandle client, const unsigned char* data, int length);
using HpOnWSMessageComplete = int (*)(HpHandle client);
using HpOnPrepareConnect = int (*)(HpHandle client, int socket);
using HpOnHandShake = int (*)(HpHandle client);
using HpOnSend = int (*)(HpHandle client, const unsigned char* data, int length);
using HpOnReceive = int (*)(HpHandle client, const unsigned char* data, int length);
// `errorCode` 0: the whole answer was read; otherwise the exchange broke off.
using HpOnClose = int (*)(HpHandle client, int errorCode);

class HpSocketApi {
public:
    virtual ~HpSocketApi() = default;

    virtual HpHandle CreateHttpClientListener() = 0;
    virtual HpHandle CreateHttpsSyncClient(HpHandle listener) = 0;
    virtual HpHandle CreateHttpSyncClient(HpHandle listener) = 0;
    virtual void SetConnectTimeout(HpHandle client, std::uint32_t ms) = 0;
    virtual void SetRequestTimeout(HpHandle client, std::uint32_t ms) = 0;
    virtual void SetSocketBufferSize(HpHandle client, std::uint32_t bytes) = 0;
    // Null pointers stand for texts not given.
    virtual bool SetupSslContext(HpHandle client, int verifyMode, const char* certFile, const char* keyFile,
                                 const char* keyPassword, const char* caPath) = 0;
    // Sends the request and receives the whole answer before it returns; a null body is an empty one.
    virtual bool OpenUrl(HpHandle client, const char* method, const char* url, const HpHeaderPair* headers,
                         int headerCount, const unsigned char* body, int bodyLength, bool forceReconnect) = 0;
    // The value stays valid until the next request on the client or its destruction.
    virtual bool GetHeader(HpHandle client, const char* name, const char** value) = 0;
    // The body stays valid until the next request on the client or its destruction.
    virtual bool GetResponseBody(HpHandle client, const unsigned char** body, int* length) = 0;
    // The answer's headers, or the cookies it set (name and value, without attributes such as Path), in the
    // order received. `*count` goes in as the room in `pairs` and comes out as the number there are; when
    // the room is short (an empty array asks for the count) nothing is written and the result is false.
    // The texts stay valid until the next request on the client or its destruction.
    virtual bool GetAllHeaders(HpHandle client, HpHeaderPair* pairs, int* count) = 0;
    virtual bool GetAllCookies(HpHandle client, HpHeaderPair* pairs, int* count) = 0;
    // 0 when no answer came.
    virtual int GetStatusCode(HpHandle client) = 0;
    // A value of the caller's kept with the client.
    virtual void SetExtra(HpHandle client, std::intptr_t extra) = 0;
    virtual std::intptr_t GetExtra(HpHandle client) = 0;
    virtual void CleanupSslContext(HpHandle client) = 0;
    virtual void DestroyHttpsSyncClient(HpHandle client) = 0;
    virtual void DestroyHttpSyncClient(HpHandle client) = 0;
    virtual void DestroyHttpClientListener(HpHandle listener) = 0;

    // Converts the NUL-terminated UTF-8 `source` to GBK. `*length` goes in as the room in `dest` and comes out
    // as the room the text needs, its terminating NUL included; when the room is short (a null `dest` asks for
    // the length) nothing is written and the result is false.
    virtual bool Utf8ToGbk(const char* source, char* dest, int* length) = 0;

    // A null callback removes the one set.
    virtual void SetOnMessageBegin(HpHandle listener, HpOnMessageBegin callback) = 0;
    virtual void SetOnStatusLine(HpHandle listener, HpOnStatusLine callback) = 0;
    virtual void SetOnHeader(HpHandle listener, HpOnHeader callback) = 0;
    virtual void SetOnHeadersComplete(HpHandle listener, HpOnHeadersComplete callback) = 0;
    virtual void SetOnBody(HpHandle listener, HpOnBody callback) = 0;
    virtual void SetOnChunkHeader(HpHandle listener, HpOnChunkHeader callback) = 0;
    virtual void SetOnChunkComplete(HpHandle listener, HpOnChunkComplete callback) = 0;
    virtual void SetOnMessageComplete(HpHandle listener, HpOnMessageComplete callback) = 0;
    virtual void SetOnUpgrade(HpHandle listener, HpOnUpgrade callback) = 0;
    virtual void SetOnParseError(HpHandle listener, HpOnParseError callback) = 0;
    virtual void SetOnWSMessageHeader(HpHandle listener, HpOnWSMessageHeader callback) = 0;
    virtual void SetOnWSMessageBody(HpHandle listener, HpOnWSMessageBody callback) = 0;
    virtual void SetOnWSMessageComplete(HpHandle listener, HpOnWSMessageComplete callback) = 0;
    virtual void SetOnPrepareConnect(HpHandle listener, HpOnPrepareConnect callback) = 0;
    virtual void SetOnHandShake(HpHandle listener, HpOnHandShake callback) = 0;
    virtual void SetOnSend(HpHandle listener, HpOnSend callback) = 0;
    virtual void SetOnReceive(HpHandle listener, HpOnReceive callback) = 0;
    virtual void SetOnClose(HpHandle listener, HpOnClose callback) = 0;
};

}  // namespace tavlok
