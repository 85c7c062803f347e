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
    virtual void CleanupSslContext(HpHandle client) = 0;
    virtual void DestroyHttpsSyncClient(HpHandle client) = 0;
    virtual void DestroyHttpSyncClient(HpHandle client) = 0;
    virtual void DestroyHttpClientListener(HpHandle listener) = 0;
};

}  // namespace tavlok
