/*
 * Wraps an HP-Socket API object into an HTTP client that keeps one listener and two synchronous
 * clients on it, one for HTTPS and one for plain HTTP, made together by Create and destroyed
 * together by Release. Open picks one of the two by the URL's scheme as currentClient_ and stores
 * the verb and URL. SetRequestHeader fills a header list, and Send hands verb, URL, headers and
 * body to the library in one OpenUrl call. The Get methods then read the answer from that same
 * chosen client. Settings go to whichever clients exist, callbacks to the listener only, and the
 * sending and reading methods check their handle against 0 first, so before Create or after
 * Release they give empty, 0 or false.
 */
#include "system/hp_socket_client.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace tavlok {
namespace {

// Used by Create for both the connect and the request timeout, in milliseconds (30 s).
constexpr std::int32_t kDefaultTimeoutMs = 30000;
// 4 * 1024 * 1024 bytes, the socket buffer size Create gives both clients.
constexpr std::int32_t kSocketBufferBytes = 4194304;

bool StartsWithHttps(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

// Gives the library a null pointer for an absent text; a present one yields a pointer into the
// optional, valid only while that optional lives, here for the SetupSslContext call.
const char* OrNull(const std::optional<Text>& text) { return text ? text->c_str() : nullptr; }

}  // namespace

// Only the API reference is stored, and it must outlive this object; no library object exists
// until Create, and every handle starts at 0.
HpSocketHttpClient::HpSocketHttpClient(HpSocketApi& api) : api_(api) {}

HpSocketHttpClient::~HpSocketHttpClient() { Release(); }

// The listener comes first because both clients are made on it. An existing HTTP client ends the
// call early, so a second Create neither remakes objects nor resets timeouts a caller changed
// since. The result depends on the HTTP client alone: without an HTTPS client Create still
// succeeds, and Open then fails for https URLs because the chosen handle is 0.
bool HpSocketHttpClient::Create() {
    if (listener_ == 0) listener_ = api_.CreateHttpClientListener();
    if (listener_ == 0) return false;
    if (httpClient_ != 0) return true;
    // A client left over from a half-failed earlier call is kept rather than made twice.
    if (httpsClient_ == 0) httpsClient_ = api_.CreateHttpsSyncClient(listener_);
    httpClient_ = api_.CreateHttpSyncClient(listener_);
    // The settings come after both clients exist because each setter reaches only nonzero handles;
    // SetupSslContext(0) passes verify mode 0 with no certificate files, and its result is not
    // checked.
    SetConnectTimeout(kDefaultTimeoutMs);
    SetRequestTimeout(kDefaultTimeoutMs);
    SetSocketBufferSize(kSocketBufferBytes);
    SetupSslContext(0);
    return httpClient_ != 0;
}

// SSL cleanup has to precede destroying the HTTPS client, and the clients go before the listener
// they were made on. Each handle is set back to 0, so a second Release or the destructor after an
// explicit Release destroys nothing twice. The stored timeouts are kept.
void HpSocketHttpClient::Release() {
    if (httpsClient_ != 0) {
        CleanupSslContext();
        api_.DestroyHttpsSyncClient(httpsClient_);
        httpsClient_ = 0;
    }
    if (httpClient_ != 0) {
        api_.DestroyHttpSyncClient(httpClient_);
        httpClient_ = 0;
    }
    if (listener_ != 0) {
        api_.DestroyHttpClientListener(listener_);
        listener_ = 0;
    }
    // The chosen client is gone with the others; forget it so nothing reaches a destroyed object.
    currentClient_ = 0;
    headers_.clear();
}

void HpSocketHttpClient::SetSocketBufferSize(std::int32_t bytes) {
    if (httpsClient_ != 0) api_.SetSocketBufferSize(httpsClient_, static_cast<std::uint32_t>(bytes));
    if (httpClient_ != 0) api_.SetSocketBufferSize(httpClient_, static_cast<std::uint32_t>(bytes));
}

void HpSocketHttpClient::SetConnectTimeout(std::int32_t ms) {
    if (httpsClient_ != 0) api_.SetConnectTimeout(httpsClient_, static_cast<std::uint32_t>(ms));
    if (httpClient_ != 0) api_.SetConnectTimeout(httpClient_, static_cast<std::uint32_t>(ms));
    // The stored value is what GetConnectTimeout reports, also when no client existed yet to
    // receive it.
    connectTimeout_ = ms;
}

void HpSocketHttpClient::SetRequestTimeout(std::int32_t ms) {
    if (httpsClient_ != 0) api_.SetRequestTimeout(httpsClient_, static_cast<std::uint32_t>(ms));
    if (httpClient_ != 0) api_.SetRequestTimeout(httpClient_, static_cast<std::uint32_t>(ms));
    requestTimeout_ = ms;
}

bool HpSocketHttpClient::Open(std::string_view method, std::string_view url) {
    if (!Create()) return false;
    currentClient_ = StartsWithHttps(url) ? httpsClient_ : httpClient_;
    url_ = Text(url);
    method_ = Text(method);
    headers_.clear();
    return currentClient_ != 0;
}

// Linear search with an exact, case-sensitive name comparison; only the first match is updated.
void HpSocketHttpClient::SetRequestHeader(std::string_view name, std::string_view value) {
    for (HttpHeader& header : headers_) {
        if (header.name == name) {
            header.value = Text(value);
            return;
        }
    }
    headers_.push_back({Text(name), Text(value)});
}

Text HpSocketHttpClient::GetRequestHeadersText() const {
    Text text;
    for (const HttpHeader& header : headers_) text += header.name + ": " + header.value + "\r\n";
    return text;
}

// The pairs point into headers_ and the stored verb and URL, so none of these may change during
// the call. An empty body goes out as a null pointer with length 0.
bool HpSocketHttpClient::Send(std::string_view body) {
    if (currentClient_ == 0) return false;
    std::vector<HpHeaderPair> pairs;
    pairs.reserve(headers_.size());
    for (const HttpHeader& header : headers_) pairs.push_back({header.name.c_str(), header.value.c_str()});
    const auto* data = body.empty() ? nullptr : reinterpret_cast<const unsigned char*>(body.data());
    return api_.OpenUrl(currentClient_, method_.c_str(), url_.c_str(), pairs.data(), static_cast<int>(pairs.size()),
                        data, static_cast<int>(body.size()), false);
}

// Empty when the library call fails, hands back no data or reports a length of zero or less.
Bytes HpSocketHttpClient::GetResponseBody() {
    if (currentClient_ == 0) return {};
    const unsigned char* data = nullptr;
    int length = 0;
    if (!api_.GetResponseBody(currentClient_, &data, &length) || !data || length <= 0) return {};
    return Bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
}

// Building the Text from c_str stops at the first NUL byte of the body. The first Utf8ToGbk call,
// given no buffer, only reports the room needed; the second fills a buffer of that size, and
// strnlen then trims the trailing NULs. If 6 is reported and the result is 5 bytes plus a
// terminator, the text is resized to 5.
Text HpSocketHttpClient::GetResponseText(bool fromUtf8) {
    const Bytes body = GetResponseBody();
    const Text text(body.c_str());
    if (!fromUtf8) return text;
    // Asked for the room first, then converted into exactly that much.
    int length = 0;
    api_.Utf8ToGbk(text.c_str(), nullptr, &length);
    if (length <= 0) return {};
    Text converted(static_cast<size_t>(length), '\0');
    if (!api_.Utf8ToGbk(text.c_str(), converted.data(), &length)) return {};
    converted.resize(strnlen(converted.data(), converted.size()));
    return converted;
}

// The name is turned into a Text to give the library a NUL-terminated string.
Text HpSocketHttpClient::GetResponseHeader(std::string_view name) {
    if (currentClient_ == 0) return {};
    const char* value = nullptr;
    if (!api_.GetHeader(currentClient_, Text(name).c_str(), &value) || !value) return {};
    return Text(value);
}

bool HpSocketHttpClient::GetAllResponseHeaders(std::vector<HttpHeader>& headers) {
    return ReadList(&HpSocketApi::GetAllHeaders, headers);
}

bool HpSocketHttpClient::GetAllCookies(std::vector<HttpHeader>& cookies) {
    return ReadList(&HpSocketApi::GetAllCookies, cookies);
}

// The library's lists come in two calls: the count (asked with an empty array), then the pairs into an
// array of that count.
bool HpSocketHttpClient::ReadList(ListCall call, std::vector<HttpHeader>& list) {
    list.clear();
    if (currentClient_ == 0) return false;
    int count = 0;
    (api_.*call)(currentClient_, nullptr, &count);
    // A count of zero or less means no list: false, with the list left empty.
    if (count <= 0) return false;
    std::vector<HpHeaderPair> pairs(static_cast<size_t>(count), HpHeaderPair{nullptr, nullptr});
    const bool filled = (api_.*call)(currentClient_, pairs.data(), &count);
    // The list gets one entry per slot asked for; slots the second call left unwritten keep an
    // empty name and value.
    list.resize(pairs.size());
    // Only what the second call says it wrote is read, never past the array.
    const size_t written = std::min(pairs.size(), static_cast<size_t>(std::max(count, 0)));
    for (size_t i = 0; filled && i < written; ++i) {
        // Null pointers from the library become empty texts.
        list[i] = {pairs[i].name ? pairs[i].name : "", pairs[i].value ? pairs[i].value : ""};
    }
    return filled;
}

// Reads the full cookie list on every call; the first cookie whose name matches exactly wins.
Text HpSocketHttpClient::GetCookie(std::string_view name) {
    std::vector<HttpHeader> cookies;
    GetAllCookies(cookies);
    for (const HttpHeader& cookie : cookies) {
        if (cookie.name == name) return cookie.value;
    }
    return {};
}

std::int32_t HpSocketHttpClient::GetStatusCode() {
    return currentClient_ != 0 ? api_.GetStatusCode(currentClient_) : 0;
}

// Set on both clients so the value is there whichever one the next Open picks.
void HpSocketHttpClient::SetExtra(std::int32_t value) {
    if (httpsClient_ != 0) api_.SetExtra(httpsClient_, value);
    if (httpClient_ != 0) api_.SetExtra(httpClient_, value);
}

std::int32_t HpSocketHttpClient::GetExtra() {
    return currentClient_ != 0 ? static_cast<std::int32_t>(api_.GetExtra(currentClient_)) : 0;
}

// Every SetOn method goes through SetOnListener, which does nothing until Create has made the
// listener.
void HpSocketHttpClient::SetOnMessageBegin(HpOnMessageBegin callback) {
    SetOnListener(&HpSocketApi::SetOnMessageBegin, callback);
}
void HpSocketHttpClient::SetOnStatusLine(HpOnStatusLine callback) {
    SetOnListener(&HpSocketApi::SetOnStatusLine, callback);
}
void HpSocketHttpClient::SetOnHeader(HpOnHeader callback) { SetOnListener(&HpSocketApi::SetOnHeader, callback); }
void HpSocketHttpClient::SetOnHeadersComplete(HpOnHeadersComplete callback) {
    SetOnListener(&HpSocketApi::SetOnHeadersComplete, callback);
}
void HpSocketHttpClient::SetOnBody(HpOnBody callback) { SetOnListener(&HpSocketApi::SetOnBody, callback); }
void HpSocketHttpClient::SetOnChunkHeader(HpOnChunkHeader callback) {
    SetOnListener(&HpSocketApi::SetOnChunkHeader, callback);
}
void HpSocketHttpClient::SetOnChunkComplete(HpOnChunkComplete callback) {
    SetOnListener(&HpSocketApi::SetOnChunkComplete, callback);
}
void HpSocketHttpClient::SetOnMessageComplete(HpOnMessageComplete callback) {
    SetOnListener(&HpSocketApi::SetOnMessageComplete, callback);
}
void HpSocketHttpClient::SetOnUpgrade(HpOnUpgrade callback) { SetOnListener(&HpSocketApi::SetOnUpgrade, callback); }
void HpSocketHttpClient::SetOnParseError(HpOnParseError callback) {
    SetOnListener(&HpSocketApi::SetOnParseError, callback);
}
void HpSocketHttpClient::SetOnWSMessageHeader(HpOnWSMessageHeader callback) {
    SetOnListener(&HpSocketApi::SetOnWSMessageHeader, callback);
}
void HpSocketHttpClient::SetOnWSMessageBody(HpOnWSMessageBody callback) {
    SetOnListener(&HpSocketApi::SetOnWSMessageBody, callback);
}
void HpSocketHttpClient::SetOnWSMessageComplete(HpOnWSMessageComplete callback) {
    SetOnListener(&HpSocketApi::SetOnWSMessageComplete, callback);
}
void HpSocketHttpClient::SetOnPrepareConnect(HpOnPrepareConnect callback) {
    SetOnListener(&HpSocketApi::SetOnPrepareConnect, callback);
}
void HpSocketHttpClient::SetOnHandShake(HpOnHandShake callback) {
    SetOnListener(&HpSocketApi::SetOnHandShake, callback);
}
void HpSocketHttpClient::SetOnSend(HpOnSend callback) { SetOnListener(&HpSocketApi::SetOnSend, callback); }
void HpSocketHttpClient::SetOnReceive(HpOnReceive callback) { SetOnListener(&HpSocketApi::SetOnReceive, callback); }
void HpSocketHttpClient::SetOnClose(HpOnClose callback) { SetOnListener(&HpSocketApi::SetOnClose, callback); }

// False without an HTTPS client; otherwise the library's result, with verifyMode passed as given.
bool HpSocketHttpClient::SetupSslContext(std::int32_t verifyMode, const std::optional<Text>& certFile,
                                         const std::optional<Text>& keyFile, const std::optional<Text>& keyPassword,
                                         const std::optional<Text>& caPath) {
    if (httpsClient_ == 0) return false;
    return api_.SetupSslContext(httpsClient_, verifyMode, OrNull(certFile), OrNull(keyFile), OrNull(keyPassword),
                                OrNull(caPath));
}

void HpSocketHttpClient::CleanupSslContext() {
    if (httpsClient_ != 0) api_.CleanupSslContext(httpsClient_);
}

}  // namespace tavlok
