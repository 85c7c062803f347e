#include "platform/hp_socket_curl.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_transport.h"

namespace tavlok {
namespace {

struct Object {
    enum class Kind { Listener, HttpsClient, HttpClient };
    explicit Object(Kind k) : kind(k) {}

    Kind kind;
    std::uint32_t connectTimeoutMs = 0;
    std::uint32_t requestTimeoutMs = 0;
    std::uint32_t socketBufferBytes = 0;
    bool answered = false;
    std::vector<std::pair<std::string, std::string>> headers;
    Bytes body;
};

bool SameTextNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The header lines of an answer block (status line first) as name/value pairs.
std::vector<std::pair<std::string, std::string>> ParseHeaders(std::string_view block) {
    std::vector<std::pair<std::string, std::string>> headers;
    bool statusLine = true;
    while (!block.empty()) {
        size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        block.remove_prefix(end == std::string_view::npos ? block.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (statusLine) {
            statusLine = false;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        headers.emplace_back(std::string(TrimBlanks(line.substr(0, colon))),
                             std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return headers;
}

class TransportApi final : public HpSocketApi {
public:
    HpHandle CreateHttpClientListener() override { return Add(Object::Kind::Listener); }
    HpHandle CreateHttpsSyncClient(HpHandle listener) override {
        return Find(listener, Object::Kind::Listener) ? Add(Object::Kind::HttpsClient) : 0;
    }
    HpHandle CreateHttpSyncClient(HpHandle listener) override {
        return Find(listener, Object::Kind::Listener) ? Add(Object::Kind::HttpClient) : 0;
    }

    void SetConnectTimeout(HpHandle client, std::uint32_t ms) override {
        if (auto object = FindClient(client)) object->connectTimeoutMs = ms;
    }
    void SetRequestTimeout(HpHandle client, std::uint32_t ms) override {
        if (auto object = FindClient(client)) object->requestTimeoutMs = ms;
    }
    void SetSocketBufferSize(HpHandle client, std::uint32_t bytes) override {
        if (auto object = FindClient(client)) object->socketBufferBytes = bytes;
    }
    bool SetupSslContext(HpHandle client, int, const char*, const char*, const char*, const char*) override {
        return Find(client, Object::Kind::HttpsClient) != nullptr;
    }
    void CleanupSslContext(HpHandle) override {}

    bool OpenUrl(HpHandle client, const char* method, const char* url, const HpHeaderPair* headers, int headerCount,
                 const unsigned char* body, int bodyLength, bool) override {
        std::shared_ptr<Object> object = FindClient(client);
        if (!object || !method || !url) return false;
        object->answered = false;
        object->headers.clear();
        object->body.clear();

        http::TransportRequest request;
        request.url = url;
        const bool secure = request.url.size() >= 8 && SameTextNoCase(request.url.substr(0, 8), "https://");
        if (secure != (object->kind == Object::Kind::HttpsClient)) return false;
        request.method = method;
        for (int i = 0; headers && i < headerCount; ++i) {
            if (!headers[i].name || !headers[i].value || !*headers[i].name) continue;
            request.headerLines.push_back(std::string(headers[i].name) + ": " + headers[i].value);
        }
        if (body && bodyLength > 0) request.body = Bytes(reinterpret_cast<const char*>(body), bodyLength);
        request.followRedirects = false;
        request.connectTimeoutMs = static_cast<long>(object->connectTimeoutMs);
        request.totalTimeoutMs = static_cast<long>(object->requestTimeoutMs);

        http::TransportAnswer answer = http::Perform(request);
        if (answer.outcome != http::TransportOutcome::Complete) return false;
        object->answered = true;
        object->headers = ParseHeaders(answer.rawHeaders);
        object->body = std::move(answer.body);
        return true;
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

    void DestroyHttpsSyncClient(HpHandle client) override { Remove(client, Object::Kind::HttpsClient); }
    void DestroyHttpSyncClient(HpHandle client) override { Remove(client, Object::Kind::HttpClient); }
    void DestroyHttpClientListener(HpHandle listener) override { Remove(listener, Object::Kind::Listener); }

private:
    HpHandle Add(Object::Kind kind) {
        std::lock_guard lock(mutex_);
        const HpHandle handle = ++lastHandle_;
        objects_[handle] = std::make_shared<Object>(kind);
        return handle;
    }

    std::shared_ptr<Object> Find(HpHandle handle, Object::Kind kind) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(handle);
        if (found == objects_.end() || found->second->kind != kind) return nullptr;
        return found->second;
    }

    std::shared_ptr<Object> FindClient(HpHandle handle) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(handle);
        if (found == objects_.end() || found->second->kind == Object::Kind::Listener) return nullptr;
        return found->second;
    }

    void Remove(HpHandle handle, Object::Kind kind) {
        std::lock_guard lock(mutex_);
        auto found = objects_.find(handle);
        if (found != objects_.end() && found->second->kind == kind) objects_.erase(found);
    }

    std::mutex mutex_;
    HpHandle lastHandle_ = 0;
    std::map<HpHandle, std::shared_ptr<Object>> objects_;
};

}  // namespace

HpSocketApi& TransportHpSocketApi() {
    static TransportApi api;
    return api;
}

}  // namespace tavlok
