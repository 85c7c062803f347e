#include "launch/download_source.h"

#include "data/gbk_search.h"
#include "launch/text_ops.h"
#include "system/http_request.h"

namespace tavlok {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kArrow = "->";
constexpr std::string_view kAgentProduct = "KX/2.6.910";

// The neutral placeholders between official prefixes and a source's base URLs.
constexpr std::string_view kVersions = "%%AB%%";
constexpr std::string_view kAssets = "%%AAB%%";
constexpr std::string_view kLibraries = "%%AABB%%";
constexpr std::string_view kForge = "%%AAABB%%";
constexpr std::string_view kFabricMeta = "%%AAABBB%%";
constexpr std::string_view kFabricMaven = "%%AAAABBB%%";

void AddLine(Text& table, std::string_view left, std::string_view right) {
    table.append(left).append(kArrow).append(right).append(kLineEnd);
}

void AddPrefix(Text& table, std::string_view scheme, std::string_view host, std::string_view path,
               std::string_view placeholder) {
    AddLine(table, std::string(scheme) + "://" + std::string(host) + std::string(path), placeholder);
}

Text PrefixTable(const DownloadHosts& h) {
    Text t;
    AddPrefix(t, "https", h.versionManifest, "", kVersions);
    AddPrefix(t, "http", h.versionManifest, "", kVersions);
    AddPrefix(t, "https", h.clientDownload, "", kVersions);
    AddPrefix(t, "http", h.clientDownload, "", kVersions);
    AddPrefix(t, "https", h.pistonMeta, "", kVersions);
    AddPrefix(t, "http", h.pistonMeta, "", kVersions);
    AddPrefix(t, "https", h.pistonData, "", kVersions);
    AddPrefix(t, "http", h.pistonData, "", kVersions);
    AddPrefix(t, "http", h.assetObjects, "", kAssets);
    AddPrefix(t, "https", h.assetObjects, "", kAssets);
    AddPrefix(t, "https", h.libraries, "", kLibraries);
    AddPrefix(t, "http", h.libraries, "", kLibraries);
    AddPrefix(t, "https", h.forgeFiles, "/maven", kForge);
    AddPrefix(t, "http", h.forgeFiles, "/maven", kForge);
    AddPrefix(t, "https", h.forgeMaven, "", kForge);
    AddPrefix(t, "http", h.forgeMaven, "", kForge);
    AddPrefix(t, "https", h.fabricMeta, "", kFabricMeta);
    AddPrefix(t, "http", h.fabricMeta, "", kFabricMeta);
    AddPrefix(t, "https", h.fabricMaven, "", kFabricMaven);
    AddPrefix(t, "http", h.fabricMaven, "", kFabricMaven);
    return t;
}

Text OfficialTable(const DownloadHosts& h) {
    Text t;
    AddLine(t, kVersions, "https://" + h.clientDownload);
    AddLine(t, kAssets, "http://" + h.assetObjects);  // the asset server keeps plain HTTP here
    AddLine(t, kLibraries, "https://" + h.libraries);
    AddLine(t, kForge, "https://" + h.forgeFiles + "/maven");
    AddLine(t, kFabricMeta, "https://" + h.fabricMeta);
    AddLine(t, kFabricMaven, "https://" + h.fabricMaven);
    return t;
}

Text MirrorTable(std::string_view root) {
    const std::string r(root);
    Text t;
    AddLine(t, kVersions, r);
    AddLine(t, kAssets, r + "/assets");
    AddLine(t, kLibraries, r + "/maven");
    AddLine(t, kForge, r + "/maven");
    AddLine(t, kFabricMeta, r + "/fabric-meta");
    AddLine(t, kFabricMaven, r + "/maven");
    return t;
}

Text AgentHeader(std::string_view agent) {
    Text header = "User-Agent: ";
    if (!agent.empty()) header.append(agent).append(" ");
    return header.append(kAgentProduct).append(" ").append(kLaunchCoreVersionTag);
}

Text FoldedAscii(std::string_view text) {
    Text folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// An address holds one or two of the table's prefixes at most; a plain search over case-folded copies rules the
// other lines out before the replacement, which would copy the address for each of them. The search finds every
// place the replacement could match, so the result is the same.
Text ApplyTable(Text text, std::string_view table) {
    std::vector<Text> lines;
    SplitNonEmptyParts(table, kLineEnd, 0, lines);
    Text folded = FoldedAscii(text);
    for (const Text& line : lines) {
        Text find = TextBeforeSeparator(line, kArrow);
        if (folded.find(FoldedAscii(find)) == Text::npos) continue;
        text = ReplaceTextPairs(text, {{find, TextAfterLastSeparator(line, kArrow)}});
        folded = FoldedAscii(text);
    }
    return text;
}

}  // namespace

const DownloadHosts& DefaultDownloadHosts() {
    static const DownloadHosts hosts;
    return hosts;
}

int32_t SplitNonEmptyParts(std::string_view text, std::string_view separator, int32_t maxParts,
                           std::vector<Text>& parts) {
    parts.clear();
    if (separator.empty()) separator = ",";
    size_t pieces = 0, at = 0;
    while (at <= text.size()) {
        size_t next = gbk::Find(text, separator, at);
        bool last = next == gbk::npos || (maxParts > 0 && pieces + 1 == static_cast<size_t>(maxParts));
        std::string_view piece = last ? text.substr(at) : text.substr(at, next - at);
        ++pieces;
        if (!piece.empty()) parts.emplace_back(piece);
        if (last) break;
        at = next + separator.size();
    }
    return static_cast<int32_t>(parts.size());
}

DownloadSource::DownloadSource(const DownloadSource& other) {
    std::lock_guard lock(other.mutex_);
    hosts_ = other.hosts_;
    source_ = other.source_;
    prefixTable_ = other.prefixTable_;
    placeholderTable_ = other.placeholderTable_;
    userAgentHeader_ = other.userAgentHeader_;
}

void DownloadSource::Initialize(const DownloadHosts& hosts) {
    std::lock_guard lock(mutex_);
    hosts_ = hosts;
    source_ = SourceOfficial;
    prefixTable_ = PrefixTable(hosts_);
    placeholderTable_ = OfficialTable(hosts_);
    userAgentHeader_ = AgentHeader({});
}

Text DownloadSource::RewriteUrl(std::string_view url) const {
    Text prefixes, placeholders;
    {
        std::lock_guard lock(mutex_);
        prefixes = prefixTable_;
        placeholders = placeholderTable_;
    }
    return ApplyTable(ApplyTable(Text(url), prefixes), placeholders);
}

Text DownloadSource::SetUserAgent(std::string_view agent) {
    std::lock_guard lock(mutex_);
    if (!agent.empty()) userAgentHeader_ = AgentHeader(agent);
    return userAgentHeader_;
}

void DownloadSource::SelectSource(int32_t kind) {
    std::lock_guard lock(mutex_);
    source_ = kind;
    switch (kind) {
        case SourceOfficial: placeholderTable_ = OfficialTable(hosts_); break;
        case SourceFirstMirror: placeholderTable_ = MirrorTable(hosts_.firstMirrorRoot); break;
        case SourceSecondMirror: placeholderTable_ = MirrorTable(hosts_.secondMirrorRoot); break;
        default: break;  // the table in force stays
    }
}

int32_t DownloadSource::source() const {
    std::lock_guard lock(mutex_);
    return source_;
}

Text DownloadSource::HeaderText() const {
    std::lock_guard lock(mutex_);
    return userAgentHeader_;
}

void DownloadSource::StoreCompletedHeaderText(Text headers) {
    std::lock_guard lock(mutex_);
    userAgentHeader_ = std::move(headers);
}

Bytes DownloadSource::Get(std::string_view url) {
    HttpRequestOptions options;
    options.url = Text(url);
    options.headers = HeaderText();
    HttpResult result;
    HttpRequest(options, result);
    // Requests on two threads may both store: each stores the same completed lines.
    StoreCompletedHeaderText(std::move(options.headers));
    return std::move(result.body);
}

}  // namespace tavlok
