/*
 * Serves the HP-Socket calls with the program's own HTTP transport. Each handle maps to a shared
 * Object in one mutex-guarded map: a listener holds callbacks, and a client made on a listener
 * holds time-outs, an extra value and its last answer. OpenUrl clears the client's answer and
 * builds an http::ExchangeRequest. It runs the request through an ObservedAnswer sink, which
 * reports to a copy of the listener's callbacks, and it stores status, headers, cookies and body
 * only when the exchange completes. The getters hand out pointers into those stored strings, which
 * stay valid until the client's next OpenUrl or its destruction.
 */
#include "platform/hp_socket_curl.h"

#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codec.h"
#include "platform/http_exchange.h"
#include "platform/http_transport.h"

namespace tavlok {
namespace {

// The callbacks set on a listener, copied by each request of a client made on it.
struct ListenerCallbacks {
    HpOnMessageBegin messageBegin = nullptr;
    HpOnStatusLine statusLine = nullptr;
    HpOnHeader header = nullptr;
    HpOnHeadersComplete headersComplete = nullptr;
    HpOnBody body = nullptr;
    HpOnChunkHeader chunkHeader = nullptr;
    HpOnChunkComplete chunkComplete = nullptr;
    HpOnMessageComplete messageComplete = nullptr;
    HpOnUpgrade upgrade = nullptr;
    HpOnParseError parseError = nullptr;
    HpOnWSMessageHeader wsMessageHeader = nullptr;
    HpOnWSMessageBody wsMessageBody = nullptr;
    HpOnWSMessageComplete wsMessageComplete = nullptr;
    HpOnPrepareConnect prepareConnect = nullptr;
    HpOnHandShake handShake = nullptr;
    HpOnSend send = nullptr;
    HpOnReceive receive = nullptr;
    HpOnClose close = nullptr;
};

using NamedValues = std::vector<std::pair<std::string, std::string>>;

// One record per handle. `kind` decides which fields matter: `callbacks` is used only for a
// listener, and the time-outs, extra value and answer fields only for a client.
struct Object {
    enum class Kind { Listener, HttpsClient, HttpClient };
    // A listener is created with 0 here; a client gets the handle of the listener it was made on.
    Object(Kind k, HpHandle madeOn) : kind(k), listener(madeOn) {}

    Kind kind;
    HpHandle listener;            // of a client: the listener it was made on
    ListenerCallbacks callbacks;  // of a listener
    std::uint32_t connectTimeoutMs = 0;
    std::uint32_t requestTimeoutMs = 0;
    std::uint32_t socketBufferBytes = 0;
    std::intptr_t extra = 0;
    // Set only when an OpenUrl exchange completed. GetHeader and GetResponseBody refuse until
    // then, while the other getters read the fields that OpenUrl cleared, giving 0 or an empty
    // list.
    bool answered = false;
    int status = 0;
    NamedValues headers;
    NamedValues cookies;
    Bytes body;
};

// Folds only ASCII A–Z, so "SET-COOKIE" equals "Set-Cookie", and any other byte must match
// exactly.
bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Only spaces and tabs are trimmed; other whitespace stays.
std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Consumes up to and including '\n', or the whole rest when there is none, and drops one trailing
// '\r'. For example, "A\r\nB" yields "A" and leaves "B".
std::string_view NextLine(std::string_view& block) {
    const size_t end = block.find('\n');
    std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The reason phrase of an answer block's status line ("HTTP/1.1 404 Not Found" gives "Not Found").
std::string StatusReason(std::string_view block) {
    std::string_view line = NextLine(block);
    // Skips two blank-ended fields, the version and the code. "HTTP/1.1 404 Not Found" loses
    // "HTTP/1.1 " and then "404 ", and a line with fewer blanks ends up empty.
    for (int field = 0; field < 2; ++field) {
        const size_t blank = line.find(' ');
        line.remove_prefix(blank == std::string_view::npos ? line.size() : blank + 1);
    }
    return std::string(TrimBlanks(line));
}

// The header lines of an answer block (status line first) as name/value pairs.
NamedValues ParseHeaders(std::string_view block) {
    NamedValues headers;
    // Drops the status line before reading headers.
    NextLine(block);
    while (!block.empty()) {
        const std::string_view line = NextLine(block);
        const size_t colon = line.find(':');
        // Lines without a colon, including the blank line that ends the head, are skipped.
        // Duplicate names are kept in arrival order, so GetHeader answers with the first.
        if (colon == std::string_view::npos) continue;
        headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                             std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return headers;
}

// The cookies the answer's Set-Cookie headers set: the name and value before the first ";", without the
// attributes after it. A cookie without "=" or without a name sets nothing, as browsers treat it.
NamedValues ParseCookies(const NamedValues& headers) {
    NamedValues cookies;
    for (const auto& [name, value] : headers) {
        if (!SameTextNoCase(name, "Set-Cookie")) continue;
        // "sid = abc ; Path=/" gives the name "sid" and the value "abc".
        const std::string_view pair = std::string_view(value).substr(0, value.find(';'));
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view cookieName = TrimBlanks(pair.substr(0, equals));
        if (cookieName.empty()) continue;
        cookies.emplace_back(std::string(cookieName), std::string(TrimBlanks(pair.substr(equals + 1))));
    }
    return cookies;
}

// The pairs point into `list` itself (null: an unknown client, which has none), so they live as long as it.
bool FillPairs(const NamedValues* list, HpHeaderPair* pairs, int* count) {
    if (!count) return false;
    const int need = list ? static_cast<int>(list->size()) : 0;
    // A size query: with null `pairs` or too small a `*count`, the needed count is written back
    // and false returned. For a list of 3 and *count 2, *count becomes 3.
    if (!pairs || *count < need) {
        *count = need;
        return false;
    }
    for (int i = 0; i < need; ++i) pairs[i] = {(*list)[i].first.c_str(), (*list)[i].second.c_str()};
    *count = need;
    return true;
}

// The final answer of one request, held in memory (never past `cap` bytes of body), with the listener's
// callbacks told of it as it arrives: message begin, status line, each header, headers complete, then each
// piece of the body. A callback that answers anything but kHpHandleOk ends the exchange.
class ObservedAnswer final : public http::Sink {
public:
    // The callbacks are copied, so a Store during the exchange does not change what this exchange
    // calls. `cap` bounds the body bytes held.
    ObservedAnswer(HpHandle client, const ListenerCallbacks& callbacks, std::uint64_t cap)
        : client_(client), callbacks_(callbacks), cap_(cap) {}

    bool Begin(const http::AnswerHead& head) override {
        status = head.status;
        // Headers are parsed before any callback runs, so a callback ending the exchange early
        // still leaves them parsed.
        headers = ParseHeaders(head.raw);
        if (!Tell(callbacks_.messageBegin)) return false;
        const std::string reason = StatusReason(head.raw);
        // The reason text lives only for this call; a callback must copy it to keep it.
        if (!Tell(callbacks_.statusLine, static_cast<unsigned short>(status), reason.c_str())) return false;
        for (const auto& [name, value] : headers) {
            if (!Tell(callbacks_.header, name.c_str(), value.c_str())) return false;
        }
        return Tell(callbacks_.headersComplete);
    }

    bool Take(std::string_view piece) override {
        // The limit is checked before appending. With 900 bytes held, a 200-byte piece and a cap
        // of 1000, the piece is dropped and the exchange ends.
        if (body.size() + piece.size() > cap_) return false;
        body.append(piece);
        return Tell(callbacks_.body, reinterpret_cast<const unsigned char*>(piece.data()),
                    static_cast<int>(piece.size()));
    }

    // After the exchange: message complete when the whole answer came, then close. It is over, so what
    // these two answer ends nothing.
    void End(bool complete) const {
        if (complete) Tell(callbacks_.messageComplete);
        // The close callback gets 0 after a complete answer and 1 otherwise.
        Tell(callbacks_.close, complete ? 0 : 1);
    }

    int status = 0;
    NamedValues headers;
    Bytes body;

private:
    // True when there is no callback, or it lets the exchange go on.
    template <typename Callback, typename... Args>
    bool Tell(Callback callback, Args... args) const {
        // Every callback receives the client handle first, then the event's arguments.
        return !callback || callback(client_, args...) == kHpHandleOk;
    }

    const HpHandle client_;
    const ListenerCallbacks callbacks_;
    const std::uint64_t cap_;
};

// Setters ignore unknown or wrong-kind handles, and getters answer false, 0 or an empty list for
// them. All map access goes through mutex_.
class TransportApi final : public HpSocketApi {
public:
    HpHandle CreateHttpClientListener() override { return Add(Object::Kind::Listener, 0); }
    HpHandle CreateHttpsSyncClient(HpHandle listener) override {
        // Only an existing listener can have clients. The 0 returned on failure is never a real
        // handle, because Add starts counting at 1.
        return Find(listener, Object::Kind::Listener) ? Add(Object::Kind::HttpsClient, listener) : 0;
    }
    HpHandle CreateHttpSyncClient(HpHandle listener) override {
        return Find(listener, Object::Kind::Listener) ? Add(Object::Kind::HttpClient, listener) : 0;
    }

    void SetConnectTimeout(HpHandle client, std::uint32_t ms) override {
        // FindClient accepts both HTTP and HTTPS clients, so these setters apply to either.
        if (auto object = FindClient(client)) object->connectTimeoutMs = ms;
    }
    void SetRequestTimeout(HpHandle client, std::uint32_t ms) override {
        if (auto object = FindClient(client)) object->requestTimeoutMs = ms;
    }
    void SetSocketBufferSize(HpHandle client, std::uint32_t bytes) override {
        if (auto object = FindClient(client)) object->socketBufferBytes = bytes;
    }
    // The certificate, key and mode arguments are not used. The result only says whether the
    // handle is an HTTPS client.
    bool SetupSslContext(HpHandle client, int, const char*, const char*, const char*, const char*) override {
        return Find(client, Object::Kind::HttpsClient) != nullptr;
    }
    void CleanupSslContext(HpHandle) override {}

    bool OpenUrl(HpHandle client, const char* method, const char* url, const HpHeaderPair* headers, int headerCount,
                 const unsigned char* body, int bodyLength, bool) override {
        // Holding the shared_ptr keeps the object alive if another thread destroys the handle
        // during the exchange.
        std::shared_ptr<Object> object = FindClient(client);
        if (!object || !method || !url) return false;
        // The previous answer is cleared before any check can fail, so a failed call never leaves
        // a stale answer readable.
        object->answered = false;
        object->status = 0;
        object->headers.clear();
        object->cookies.clear();
        object->body.clear();

        http::ExchangeRequest request;
        request.url = url;
        const bool secure = request.url.size() >= 8 && SameTextNoCase(request.url.substr(0, 8), "https://");
        if (secure != (object->kind == Object::Kind::HttpsClient)) return false;
        request.method = method;
        for (int i = 0; headers && i < headerCount; ++i) {
            // Pairs with a null name or value, or an empty name, are skipped without failing the
            // call.
            if (!headers[i].name || !headers[i].value || !*headers[i].name) continue;
            request.headerLines.push_back(std::string(headers[i].name) + ": " + headers[i].value);
        }
        Bytes sent;
        // The body is copied into `sent`, which outlives the Exchange call that reads it through
        // request.body.
        if (body && bodyLength > 0) {
            sent.assign(reinterpret_cast<const char*>(body), static_cast<size_t>(bodyLength));
            request.body = &sent;
        }
        // Redirects are not followed, so a 3xx answer is what the caller gets.
        request.followRedirects = false;
        request.pace = http::Pace::SmallAnswer;
        request.connectTimeoutMs = static_cast<long>(object->connectTimeoutMs);
        request.totalTimeoutMs = static_cast<long>(object->requestTimeoutMs);

        // CallbacksOf returns an empty set when the listener is gone, so such a request runs with
        // no callbacks.
        ObservedAnswer answer(client, CallbacksOf(object->listener), http::CurrentTransportLimits().maxBodyBytes);
        const http::ExchangeResult result = http::Exchange(request, answer);
        // A refused request never reaches the callbacks, not even close.
        if (result.end == http::ExchangeEnd::Refused) return false;  // nothing went out, so nothing to close
        const bool complete = result.end == http::ExchangeEnd::Complete;
        if (complete) {
            object->answered = true;
            object->status = answer.status;
            // Cookies are parsed from the headers before those are moved into the object.
            object->cookies = ParseCookies(answer.headers);
            object->headers = std::move(answer.headers);
            object->body = std::move(answer.body);
        }
        // The answer is stored before the callbacks run, so a messageComplete callback on this
        // thread can already read it through the getters.
        answer.End(complete);
        return complete;
    }

    bool GetHeader(HpHandle client, const char* name, const char** value) override {
        std::shared_ptr<Object> object = FindClient(client);
        if (!object || !object->answered || !name || !value) return false;
        for (const auto& [headerName, headerValue] : object->headers) {
            if (SameTextNoCase(headerName, name)) {
                *value = headerValue.c_str();
                return true;
            }
        }
        return false;
    }

    bool GetResponseBody(HpHandle client, const unsigned char** body, int* length) override {
        std::shared_ptr<Object> object = FindClient(client);
        if (!object || !object->answered || !body || !length) return false;
        *body = reinterpret_cast<const unsigned char*>(object->body.data());
        *length = static_cast<int>(object->body.size());
        return true;
    }

    bool GetAllHeaders(HpHandle client, HpHeaderPair* pairs, int* count) override {
        std::shared_ptr<Object> object = FindClient(client);
        // An unknown client passes a null list, which reports a count of 0.
        return FillPairs(object ? &object->headers : nullptr, pairs, count);
    }
    bool GetAllCookies(HpHandle client, HpHeaderPair* pairs, int* count) override {
        std::shared_ptr<Object> object = FindClient(client);
        return FillPairs(object ? &object->cookies : nullptr, pairs, count);
    }
    int GetStatusCode(HpHandle client) override {
        std::shared_ptr<Object> object = FindClient(client);
        // 0 for an unknown client, and also after any OpenUrl that did not complete.
        return object ? object->status : 0;
    }
    void SetExtra(HpHandle client, std::intptr_t extra) override {
        if (auto object = FindClient(client)) object->extra = extra;
    }
    std::intptr_t GetExtra(HpHandle client) override {
        std::shared_ptr<Object> object = FindClient(client);
        return object ? object->extra : 0;
    }

    // A size query like FillPairs, where the needed length includes the terminating NUL. For 5
    // converted bytes and *length 4, *length becomes 6 and the call returns false.
    bool Utf8ToGbk(const char* source, char* dest, int* length) override {
        if (!source || !length) return false;
        const Text converted = codec::Utf8ToGbk(source);
        // Keeps the +1 below from overflowing int.
        if (converted.size() >= static_cast<size_t>(std::numeric_limits<int>::max())) return false;
        const int need = static_cast<int>(converted.size()) + 1;
        if (!dest || *length < need) {
            *length = need;
            return false;
        }
        std::memcpy(dest, converted.c_str(), converted.size() + 1);
        *length = need;
        return true;
    }

    // A setter on a handle that is not a listener does nothing. A new callback takes effect only
    // for requests started afterwards, since OpenUrl copies the set.
    void SetOnMessageBegin(HpHandle listener, HpOnMessageBegin callback) override {
        Store(listener, &ListenerCallbacks::messageBegin, callback);
    }
    void SetOnStatusLine(HpHandle listener, HpOnStatusLine callback) override {
        Store(listener, &ListenerCallbacks::statusLine, callback);
    }
    void SetOnHeader(HpHandle listener, HpOnHeader callback) override {
        Store(listener, &ListenerCallbacks::header, callback);
    }
    void SetOnHeadersComplete(HpHandle listener, HpOnHeadersComplete callback) override {
        Store(listener, &ListenerCallbacks::headersComplete, callback);
    }
    void SetOnBody(HpHandle listener, HpOnBody callback) override {
        Store(listener, &ListenerCallbacks::body, callback);
    }
    void SetOnChunkHeader(HpHandle listener, HpOnChunkHeader callback) override {
        Store(listener, &ListenerCallbacks::chunkHeader, callback);
    }
    void SetOnChunkComplete(HpHandle listener, HpOnChunkComplete callback) override {
        Store(listener, &ListenerCallbacks::chunkComplete, callback);
    }
    void SetOnMessageComplete(HpHandle listener, HpOnMessageComplete callback) override {
        Store(listener, &ListenerCallbacks::messageComplete, callback);
    }
    void SetOnUpgrade(HpHandle listener, HpOnUpgrade callback) override {
        Store(listener, &ListenerCallbacks::upgrade, callback);
    }
    void SetOnParseError(HpHandle listener, HpOnParseError callback) override {
        Store(listener, &ListenerCallbacks::parseError, callback);
    }
    void SetOnWSMessageHeader(HpHandle listener, HpOnWSMessageHeader callback) override {
        Store(listener, &ListenerCallbacks::wsMessageHeader, callback);
    }
    void SetOnWSMessageBody(HpHandle listener, HpOnWSMessageBody callback) override {
        Store(listener, &ListenerCallbacks::wsMessageBody, callback);
    }
    void SetOnWSMessageComplete(HpHandle listener, HpOnWSMessageComplete callback) override {
        Store(listener, &ListenerCallbacks::wsMessageComplete, callback);
    }
    void SetOnPrepareConnect(HpHandle listener, HpOnPrepareConnect callback) override {
        Store(listener, &ListenerCallbacks::prepareConnect, callback);
    }
    void SetOnHandShake(HpHandle listener, HpOnHandShake callback) override {
        Store(listener, &ListenerCallbacks::handShake, callback);
    }
    void SetOnSend(HpHandle listener, HpOnSend callback) override {
        Store(listener, &ListenerCallbacks::send, callback);
    }
    void SetOnReceive(HpHandle listener, HpOnReceive callback) override {
        Store(listener, &ListenerCallbacks::receive, callback);
    }
    void SetOnClose(HpHandle listener, HpOnClose callback) override {
        Store(listener, &ListenerCallbacks::close, callback);
    }

    // A handle of another kind is left alone; for example, DestroyHttpSyncClient does not remove
    // an HTTPS client.
    void DestroyHttpsSyncClient(HpHandle client) override { Remove(client, Object::Kind::HttpsClient); }
    void DestroyHttpSyncClient(HpHandle client) override { Remove(client, Object::Kind::HttpClient); }
    // The listener's clients remain. Their later requests run without callbacks.
    void DestroyHttpClientListener(HpHandle listener) override { Remove(listener, Object::Kind::Listener); }

private:
    // Handles only ever increase, so a destroyed handle is never handed out again.
    HpHandle Add(Object::Kind kind, HpHandle listener) {
        std::lock_guard lock(mutex_);
        const HpHandle handle = ++lastHandle_;
        objects_[handle] = std::make_shared<Object>(kind, listener);
        return handle;
    }

    // Callbacks are set and read under the lock: a listener's clients may be busy on other threads.
    template <typename Callback>
    void Store(HpHandle listener, Callback ListenerCallbacks::*field, Callback callback) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(listener);
        if (found != objects_.end() && found->second->kind == Object::Kind::Listener) {
            found->second->callbacks.*field = callback;
        }
    }

    // Returns a copy taken under the lock, so the caller can use it after the lock is released.
    ListenerCallbacks CallbacksOf(HpHandle listener) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(listener);
        if (found == objects_.end() || found->second->kind != Object::Kind::Listener) return {};
        return found->second->callbacks;
    }

    std::shared_ptr<Object> Find(HpHandle handle, Object::Kind kind) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(handle);
        if (found == objects_.end() || found->second->kind != kind) return nullptr;
        return found->second;
    }

    // Any kind except a listener counts as a client.
    std::shared_ptr<Object> FindClient(HpHandle handle) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(handle);
        if (found == objects_.end() || found->second->kind == Object::Kind::Listener) return nullptr;
        return found->second;
    }

    void Remove(HpHandle handle, Object::Kind kind) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(handle);
        // Erasing drops only the map's reference; an OpenUrl in progress keeps its own until it
        // returns.
        if (found != objects_.end() && found->second->kind == kind) objects_.erase(found);
    }

    std::mutex mutex_;
    HpHandle lastHandle_ = 0;
    std::map<HpHandle, std::shared_ptr<Object>> objects_;
};

}  // namespace

// The instance is created once, on first call, even when several threads make that first call
// together.
HpSocketApi& TransportHpSocketApi() {
    static TransportApi api;
    return api;
}

}  // namespace tavlok
