// The Forge lists of the mirror services, the address of a build's installer, and the installation of a
// build from its installer jar.
#include <string>

#include "data/gbk_search.h"
#include "data/json_document.h"
#include "data/text_codecs.h"
#include "launch/download_source.h"
#include "launch/forge.h"
#include "launch/mod_loader_files.h"
#include "launch/text_ops.h"
#include "platform/diagnostics.h"
#include "platform/safe_path.h"
#include "system/http_request.h"

namespace tavlok {
namespace {

constexpr std::string_view kGameVersionsPath = "/forge/minecraft";
constexpr std::string_view kBuildsPath = "/forge/minecraft/";
constexpr std::string_view kInstallerPath = "/forge/download/";

// The headers of the installer lookup, which the mirror answers like a browser's request.
constexpr std::string_view kLookupHeaders =
    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)\r\n"
    "Accept-Language: zh-cn\r\n"
    "Connection: Keep-Alive\r\n"
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/x-silverlight, */*";

// The lookup's own bounds, tighter than those of other small answers: a mirror that does not answer must not
// hold the installer for minutes. The lookup allows 5 s to find and reach the host, 10 s to send and 5 s to
// receive; one deadline of their sum bounds the exchange as a whole.
constexpr long kLookupConnectTimeoutMs = 5000;
constexpr long kLookupTotalTimeoutMs = 5000 + 10000 + 5000;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && gbk::Find(text.substr(0, prefix.size()), prefix, 0, true) == 0;
}

Text ForgeListRoot(int32_t source, const DownloadHosts& hosts) {
    switch (source) {
        case SourceOfficial:
        case SourceSecondMirror:
            return hosts.secondMirrorRoot;
        case SourceFirstMirror:
            return hosts.firstMirrorRoot;
        default:
            return {};
    }
}

// The elements of the JSON array at `url`; none when nothing came or it is no array.
std::vector<JsonDocument> FetchArray(DownloadSource& source, const Text& url) {
    std::vector<JsonDocument> elements;
    JsonDocument list;
    if (list.Parse(Utf8ToGbk(source.Get(url)), true) && list.GetType() == JsonTypeArray) list.GetChildren("", elements);
    return elements;
}

}  // namespace

Text GetRedirectLocation(std::string_view url) {
    HttpRequestOptions options;
    options.url = Text(url);
    options.headers = Text(kLookupHeaders);
    options.noRedirect = true;
    options.connectTimeoutMs = kLookupConnectTimeoutMs;
    options.totalTimeoutMs = kLookupTotalTimeoutMs;
    HttpResult result;
    HttpRequest(options, result);
    std::vector<HttpHeader> lines;
    SplitHeaderLines(result.responseHeaders, lines);
    for (const HttpHeader& line : lines)
        if (http_text::LowerAscii(line.name) == "location") return line.value;
    return {};
}

int32_t DownloadSource::ListForgeGameVersions(std::vector<Text>& versions) {
    versions.clear();
    const Text root = ForgeListRoot(source(), hosts());
    if (root.empty()) return 0;
    for (const JsonDocument& element : FetchArray(*this, root + Text(kGameVersionsPath)))
        versions.push_back(element.GetText());
    return static_cast<int32_t>(versions.size());
}

int32_t DownloadSource::ListForgeBuilds(std::string_view gameVersion, std::vector<ForgeBuild>& builds) {
    builds.clear();
    const Text root = ForgeListRoot(source(), hosts());
    if (root.empty()) return 0;
    for (const JsonDocument& element : FetchArray(*this, root + Text(kBuildsPath) + PercentEncodedSegment(gameVersion)))
        builds.push_back({element.GetText("version"), element.GetText("mcversion"),
                          std::to_string(element.GetInteger("build")), element.GetText("modified")});
    return static_cast<int32_t>(builds.size());
}

Text DownloadSource::GetForgeInstallerUrl(std::string_view build) {
    const Text location =
        GetRedirectLocation(hosts().secondMirrorRoot + Text(kInstallerPath) + PercentEncodedSegment(build));
    if (StartsWithNoCase(location, "https://") || StartsWithNoCase(location, "http://")) return location;
    if (location.starts_with("//")) return "https:" + location;
    // Anything else that is not a path on the server (nothing at all, another scheme) is no installer address:
    // put after a root it would only look like one.
    if (!location.starts_with('/')) return {};
    switch (source()) {
        case SourceOfficial:
            return "https://" + hosts().forgeFiles + location;
        case SourceFirstMirror:
            return hosts().firstMirrorRoot + location;
        case SourceSecondMirror:
            return hosts().secondMirrorRoot + location;
        default:
            return location;
    }
}

Text DownloadSource::InstallForge(std::string_view gameDir, std::string_view jarPath, Text* tempFolder,
                                  std::vector<DownloadItem>& missing) {
    ScratchFolder work;
    WantedEntry wanted[] = {{"install_profile.json", "forge1.json"}, {"version.json", "forge.json"}};
    const UnpackStatus unpacked = UnpackWantedEntries(jarPath, tempFolder, "forge-", work, wanted).status;
    if (unpacked != UnpackStatus::Done) return ForgeUnpackMessage(unpacked);

    JsonDocument version, profile;
    if (!ReadJsonObjectFile(SafeJoin(work.path(), {wanted[1].file}), version) ||
        !ReadJsonObjectFile(SafeJoin(work.path(), {wanted[0].file}), profile))
        return "解析Forge结构失败";
    // The profile's libraries go after the version's own; a profile without a list of them is no install profile.
    if (!version.AppendElements("libraries", profile.Clone("libraries"))) return "合并Forge结构失败";

    // The id names a folder and a file of the game folder, and a version named like the one it inherits from
    // would write over its parent.
    const Text id = StrictGbkText(version, "id");
    if (!IsSafePathComponent(id) || id == StrictGbkText(version, "inheritsFrom")) {
        if (!id.empty()) ReportProblem("Forge 版本名不能用作版本文件夹名：" + id);
        return "获取Forge Version失败";
    }
    if (!WriteVersionJson(gameDir, id, version)) return Text(kVersionWriteFailed);
    ListMissingLibraries(gameDir, id, missing);
    return {};
}

}  // namespace tavlok
