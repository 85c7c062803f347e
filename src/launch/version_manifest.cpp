// The version manifest: fetching it, the release list of the download page, and the addresses of version
// files and client jars.
#include <string>

#include "data/json_document.h"
#include "data/text_codecs.h"
#include "launch/download_source.h"
#include "launch/version_files.h"
#include "platform/diagnostics.h"
#include "platform/safe_path.h"

namespace tavlok {

GuardedText g_manifestText;

namespace {

Text DisplayType(const Text& type) {
    if (type == "snapshot") return "快照版";
    if (type == "release") return "正式版";
    if (type == "old_beta") return "测试版";
    if (type == "old_alpha") return "远古版";
    return type;
}

// The manifest's "versions" list; an empty document when the text is not a manifest.
JsonDocument ParsedManifest(std::string_view manifest) {
    JsonDocument doc;
    if (manifest.empty() || !doc.Parse(manifest, true) || doc.GetType("versions") != JsonTypeArray) return JsonDocument();
    return doc.GetMember("", "versions");
}

// What GetText(key) gives for one member of an entry, read from the node itself: the manifest holds some
// thousand entries of four texts each, and a path lookup per text would read each path anew.
Text MemberText(const JsonNode* item, std::u16string_view key) {
    const JsonNode* member = FindMember(item, key);
    return member ? GbkFromWide(member->stringValue()) : Text();
}

}  // namespace

Text DownloadSource::FetchManifest() {
    const Text manifest = Utf8ToGbk(Get(RewriteUrl("http://" + hosts().versionManifest + std::string(kOfficialManifestPath))));
    g_manifestText.Set(manifest);
    return manifest;
}

void DownloadSource::ListVersions(std::vector<VersionEntry>& entries) {
    entries.clear();
    JsonDocument versions = ParsedManifest(FetchManifest());
    const JsonNode* list = versions.GetRootNode();
    if (!list) return;
    entries.reserve(list->children().size());
    for (const JsonNode* item : list->children()) {
        Text id = MemberText(item, u"id");
        // Every id may become a folder name when the version is downloaded.
        if (!IsSafePathComponent(id)) {
            ReportProblem("版本清单中的版本名不能用作文件夹名，已跳过：" + id);
            continue;
        }
        entries.push_back({std::move(id), MemberText(item, u"releaseTime"), DisplayType(MemberText(item, u"type")),
                           RewriteUrl(MemberText(item, u"url"))});
    }
}

Text DownloadSource::GetVersionJsonUrl(std::string_view manifest, std::string_view version) const {
    JsonDocument versions = ParsedManifest(manifest);
    std::vector<JsonDocument> items;
    versions.GetChildren("", items);
    for (const JsonDocument& item : items)
        if (item.GetText("id") == version) return RewriteUrl(item.GetText("url"));
    return {};
}

Text DownloadSource::GetClientJarUrl(std::string_view gameDir, std::string_view version) const {
    std::vector<Text> chain;
    ListVersionChain(gameDir, version, chain);
    if (chain.empty()) return {};
    JsonDocument base;
    const Text file = ReadVersionFile(gameDir, chain.back());
    if (file.empty() || !base.Parse(file)) return {};
    return RewriteUrl(base.GetText("downloads.client.url"));
}

Text DownloadSource::FetchJavaList() { return Utf8ToGbk(Get(hosts().firstMirrorRoot + "/java/list")); }

Text DownloadSource::GetJreInstallerUrl(int32_t is64Bit) const {
    // The installers live on the first mirror's download host, whatever source is selected.
    constexpr std::string_view kInstallerHost = "https://download2.mcbbs.net";
    if (is64Bit == 1) return std::string(kInstallerHost) + "/java/jre_x64.exe";
    if (is64Bit == 0) return std::string(kInstallerHost) + "/java/jre_x86.exe";
    return {};
}

Text DownloadSource::GetCachedManifest() const { return g_manifestText.Get(); }
Text DownloadSource::GetUserAgentHeader() const { return HeaderText(); }

}  // namespace tavlok
