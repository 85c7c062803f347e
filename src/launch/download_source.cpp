#include "launch/download_source.h"

#include <array>
#include <cstring>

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

bool IsAsciiText(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

Text FoldedAscii(std::string_view text) {
    Text folded(text);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

}  // namespace

// A table is parsed once, when it is put in force; RewriteUrl then only searches. Each line "find->replacement"
// becomes a rule with the same two parts the line gives (the text before the first arrow, the text after the
// last); a line whose find text is empty changes nothing and is left out.
DownloadSource::RewriteRules DownloadSource::ParseRules(std::string_view table) {
    std::vector<Text> lines;
    SplitNonEmptyParts(table, kLineEnd, 0, lines);
    auto rules = std::make_shared<std::vector<UrlRewriteRule>>();
    rules->reserve(lines.size());
    for (const Text& line : lines) {
        Text find = TextBeforeSeparator(line, kArrow);
        if (find.empty()) continue;
        Text folded = FoldedAscii(find);
        Text replacement = TextAfterLastSeparator(line, kArrow);
        const bool ascii = IsAsciiText(find) && IsAsciiText(replacement);
        rules->push_back({std::move(find), std::move(folded), std::move(replacement), ascii});
    }
    return rules;
}

namespace {

// An address and its case-folded copy, which the tables are searched in, and whether it is ASCII only.
struct FoldedAddress {
    Text text;
    Text folded;
    bool ascii = true;

    explicit FoldedAddress(std::string_view url) : text(url) { Refold(); }
    void Refold() {
        folded.resize(text.size());
        const char* in = text.data();
        char* out = folded.data();
        unsigned char high = 0;
        for (size_t i = 0, n = text.size(); i < n; ++i) {
            const auto c = static_cast<unsigned char>(in[i]);
            high |= c;
            out[i] = static_cast<char>(c - 'A' < 26u ? c + ('a' - 'A') : c);
        }
        ascii = high < 0x80;
    }
    size_t Find(std::string_view needle, size_t from = 0) const { return folded.find(needle, from); }
};

// Where a table's find texts may begin in an address: the places of the bytes they begin with (those of every
// table are few: "h" of the official prefixes, "%" of the placeholders). Testing a find text at these places only
// gives the same first match as a search through the whole address, at a fraction of the cost for the twenty-odd
// lines that do not match. An address with more places than fit is searched whole.
class MatchStarts {
public:
    explicit MatchStarts(const std::vector<UrlRewriteRule>& rules) {
        for (const UrlRewriteRule& rule : rules) leads_[static_cast<unsigned char>(rule.foldedFind[0])] = true;
    }

    void Collect(std::string_view folded) {
        count_ = 0;
        for (size_t i = 0; i < folded.size(); ++i) {
            if (!leads_[static_cast<unsigned char>(folded[i])]) continue;
            if (count_ == places_.size()) {
                count_ = kTooMany;
                return;
            }
            places_[count_++] = i;
        }
    }

    size_t First(const FoldedAddress& address, std::string_view needle) const {
        if (count_ == kTooMany) return address.Find(needle);
        const std::string_view folded = address.folded;
        for (size_t k = 0; k < count_; ++k) {
            const size_t at = places_[k];
            if (at + needle.size() > folded.size()) break;
            if (std::memcmp(folded.data() + at, needle.data(), needle.size()) == 0) return at;
        }
        return Text::npos;
    }

private:
    static constexpr size_t kTooMany = static_cast<size_t>(-1);
    std::array<bool, 256> leads_{};
    std::array<size_t, 32> places_{};
    size_t count_ = 0;
};

// An address holds one or two of the table's prefixes at most; a plain search over the case-folded copy rules the
// other lines out before the replacement, which would copy the address for each of them. The search finds every
// place the replacement could match, so the result is the same. Addresses are ASCII as a rule: there every byte
// is a character of its own, so the matches of the GBK-aware replacement are exactly those of the folded copy,
// and the replacement is made from them at once.
void ApplyTable(FoldedAddress& address, const std::vector<UrlRewriteRule>& rules) {
    MatchStarts starts(rules);
    starts.Collect(address.folded);
    for (const UrlRewriteRule& rule : rules) {
        size_t at = starts.First(address, rule.foldedFind);
        if (at == Text::npos) continue;
        if (address.ascii && rule.ascii) {
            Text replaced;
            replaced.reserve(address.text.size() + rule.replacement.size());
            size_t from = 0;
            for (; at != Text::npos; at = address.Find(rule.foldedFind, from)) {
                replaced.append(address.text, from, at - from).append(rule.replacement);
                from = at + rule.find.size();
            }
            address.text = std::move(replaced.append(address.text, from));
        } else {
            address.text = ReplaceTextPairs(address.text, {{rule.find, rule.replacement}});
        }
        address.Refold();
        starts.Collect(address.folded);
    }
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
    prefixRules_ = other.prefixRules_;
    placeholderRules_ = other.placeholderRules_;
    userAgentHeader_ = other.userAgentHeader_;
}

void DownloadSource::Initialize(const DownloadHosts& hosts) {
    std::lock_guard lock(mutex_);
    hosts_ = hosts;
    source_ = SourceOfficial;
    prefixRules_ = ParseRules(PrefixTable(hosts_));
    placeholderRules_ = ParseRules(OfficialTable(hosts_));
    userAgentHeader_ = AgentHeader({});
}

Text DownloadSource::RewriteUrl(std::string_view url) const {
    RewriteRules prefixes, placeholders;
    {
        std::lock_guard lock(mutex_);
        prefixes = prefixRules_;
        placeholders = placeholderRules_;
    }
    // Before Initialize there are no tables, and nothing to rewrite with.
    FoldedAddress address(url);
    if (prefixes) ApplyTable(address, *prefixes);
    if (placeholders) ApplyTable(address, *placeholders);
    return std::move(address.text);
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
        case SourceOfficial: placeholderRules_ = ParseRules(OfficialTable(hosts_)); break;
        case SourceFirstMirror: placeholderRules_ = ParseRules(MirrorTable(hosts_.firstMirrorRoot)); break;
        case SourceSecondMirror: placeholderRules_ = ParseRules(MirrorTable(hosts_.secondMirrorRoot)); break;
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
