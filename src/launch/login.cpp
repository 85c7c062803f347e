/*
 * Signs an account in by posting a JSON request to "<root>/authenticate" and turning the reply
 * into a status text plus profiles. The root must be https before anything is built, and the GBK
 * request body must convert strictly to UTF-8 so the password is never altered. The answer is
 * converted back to GBK and checked in a fixed order: empty, not JSON, error fields, then tokens
 * and profiles.
 */
#include "launch/login.h"

#include <string>

#include "data/script_json.h"
#include "data/text_codecs.h"
#include "launch/text_ops.h"
#include "platform/codec.h"
#include "system/http_request.h"

namespace tavlok {
namespace {

constexpr std::string_view kNoAnswer = "未知错误或服务器无响应，请检查您的网络连接是否正常。";
constexpr std::string_view kInsecureServer = "认证服务器的地址必须以 https:// 开头，密码不会以明文发送。";
constexpr std::string_view kUnconvertible = "账号或密码中有无法发送的字符。";
constexpr std::string_view kNoToken = "未知错误：服务器没有给出访问令牌。";

bool StartsWithHttps(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != kScheme[i]) return false;
    }
    return true;
}

// The request body: compact JSON, members in the order the protocol's examples use, every value a string.
Text RequestBody(std::string_view username, std::string_view password) {
    ScriptJson request;
    request.ResetRoot(ScriptTypeObject);
    request.SetJson("agent", "{}");
    request.SetValue("agent.name", "Minecraft");
    request.SetValue("agent.version", "1");
    request.SetValue("username", username);
    request.SetValue("password", password);
    request.SetValue("requestUser", "true");
    return request.ToText();
}

// What a body that is not JSON says: a web server's error page, or anything else.
Text ClassifyNonJson(std::string_view answer) {
    if (FindSubtext(answer, "404 Not Found", 1, true) > 1) return "API错误";
    if (FindSubtext(answer, "looks like something went wrong", 5) > 10) return "Whoops, looks like something went wrong.";
    return "未知错误";
}

}  // namespace

Text AuthenticateAccount(std::string_view username, std::string_view password, std::string_view authServer,
                         std::vector<AccountProfile>& profiles) {
    profiles.clear();
    const Text root(authServer.empty() ? kOfficialAuthServer : authServer);
    if (!StartsWithHttps(root)) return Text(kInsecureServer);

    // A password is sent exactly as typed or not at all.
    auto body = codec::GbkToUtf8Strict(RequestBody(username, password));
    if (!body) return Text(kUnconvertible);

    HttpRequestOptions options;
    options.url = root + "/authenticate";
    options.method = MethodPost;
    options.postText = std::move(*body);
    options.headers = "Content-Type: application/json";
    HttpResult result;
    // Only the body decides: an empty one counts as no answer whatever the HTTP result holds.
    const Text answer = Utf8ToGbk(HttpRequest(options, result));
    if (answer.empty()) return Text(kNoAnswer);

    ScriptJson reply;
    if (!reply.Parse(answer)) return ClassifyNonJson(answer);

    const Text error = reply.GetText("error");
    const Text errorMessage = reply.GetText("errorMessage");
    // Either field alone marks a failure, so an "error" with no "errorMessage" still returns, as
    // "<error>:" with nothing after the colon.
    if (!error.empty() || !errorMessage.empty()) {
        // When decoding the escapes leaves nothing, the raw message is used instead.
        Text message = DecodeUnicodeEscapes(errorMessage);
        if (message.empty()) message = errorMessage;
        return error + ":" + message;
    }

    const Text accessToken = reply.GetText("accessToken");
    const Text clientToken = reply.GetText("clientToken");
    // Only a list counts as profiles (a string or object would otherwise count its characters or members).
    const int count = reply.GetType("availableProfiles") == ScriptTypeArray ? reply.GetCount("availableProfiles") : 0;
    // Profiles without an access token are an error; with no profiles the token is never checked.
    if (count > 0 && accessToken.empty()) return Text(kNoToken);
    for (int i = 0; i < count; ++i) {
        const std::string element = "availableProfiles[" + std::to_string(i) + "]";
        // Every profile carries the same access and client tokens, since the reply gives them
        // once.
        profiles.push_back({reply.GetText(element + ".name"), reply.GetText(element + ".id"), accessToken, clientToken});
    }
    return count >= 1 ? "成功" : "没有角色";
}

}  // namespace tavlok
