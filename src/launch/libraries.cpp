#include "launch/libraries.h"

#include <optional>
#include <utility>

#include "data/gbk_search.h"
#include "data/json_document.h"
#include "data/regex_object.h"
#include "launch/folder_ops.h"
#include "launch/version_files.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/os_version.h"
#include "platform/safe_path.h"
#include "system/utilities.h"
#include "system/zip_reader.h"

namespace tavlok {
namespace {

constexpr std::string_view kArchPlaceholder = "${arch}";
constexpr std::string_view kNativesClassifierPrefix = "natives-";

// The version files of a chain, read once for everything a listing needs from them.
struct ChainFiles {
    std::vector<Text> ids;  // the chain: the version first, its base version last
    std::vector<JsonDocument> files;
};

ChainFiles ReadChain(std::string_view gameDir, std::string_view version) {
    ChainFiles chain;
    ListVersionChain(gameDir, version, chain.ids);
    for (const Text& id : chain.ids) {
        JsonDocument file;
        file.Load(ReadVersionFile(gameDir, id));
        chain.files.push_back(std::move(file));
    }
    return chain;
}

std::vector<JsonDocument> Libraries(const JsonDocument& file) {
    std::vector<JsonDocument> libraries;
    if (file.GetType("libraries") == JsonTypeArray) file.GetChildren("libraries", libraries);
    return libraries;
}

// Present and not null.
bool Has(const JsonDocument& json, std::string_view path) {
    return json.Exists(path) && json.GetType(path) != JsonTypeNull;
}

Text ArchText(std::string_view arch) {
    if (!arch.empty()) return Text(arch);
    return IsWindows64Bit() ? "64" : "32";
}

// One spelling for the 64-bit machines that rules and uname(2) name differently.
std::string_view CanonicalMachine(std::string_view name) {
    if (name == "amd64" || name == "x64") return "x86_64";
    if (name == "arm64") return "aarch64";
    return name;
}

// What rules are matched against: this system, and the runtime's bitness.
class RuleHost {
public:
    explicit RuleHost(Text arch) : arch_(std::move(arch)) {}
    const Text& arch() const { return arch_; }

    bool ArchMatches(std::string_view ruleArch) const {
        if (ruleArch == "x86") return arch_ == "32";  // how rules name a 32-bit runtime
        return arch_ == "64" && CanonicalMachine(ruleArch) == CanonicalMachine(MachineName());
    }

    // Rules compare the whole version text with the pattern, as Java's Matcher.matches() does.
    bool VersionMatches(std::string_view pattern) const {
        if (!osVersion_) osVersion_ = OsVersion();
        RegexObject regex;
        if (!regex.Execute("^(?:" + Text(pattern) + ")$", *osVersion_, true, false, false)) return false;
        return regex.GetMatchCount() > 0;
    }

private:
    Text arch_;
    mutable std::optional<std::string> osVersion_;
};

bool RuleApplies(const JsonDocument& rule, const RuleHost& host) {
    // Feature flags (demo user, custom resolution...) belong to arguments; a library rule that asks for one
    // asks for something this launcher never has.
    if (Has(rule, "features")) return false;
    if (Has(rule, "os.name") && rule.GetText("os.name") != host::kOsName) return false;
    if (Has(rule, "os.arch") && !host.ArchMatches(rule.GetText("os.arch"))) return false;
    if (Has(rule, "os.version") && !host.VersionMatches(rule.GetText("os.version"))) return false;
    return true;
}

bool AllowedHere(const JsonDocument& library, const RuleHost& host) {
    if (!Has(library, "rules")) return true;
    std::vector<JsonDocument> rules;
    library.GetChildren("rules", rules);
    if (library.GetType("rules") != JsonTypeArray) rules.clear();
    bool allowed = false;
    for (const JsonDocument& rule : rules) {
        if (rule.GetType() != JsonTypeObject) continue;
        Text action = rule.GetText("action");
        if ((action == "allow" || action == "disallow") && RuleApplies(rule, host)) allowed = action == "allow";
    }
    return allowed;
}

Text LibrariesRoot(std::string_view gameDir) {
    Text root(gameDir);
    if (!root.empty() && root.back() != host::kPathSeparatorChar) root += host::kPathSeparator;
    return root + "libraries";
}

// The local file of a Maven path below the libraries folder; "" (reported) when the name cannot be a path.
Text LibraryFile(std::string_view gameDir, std::string_view name, std::string_view mavenPath) {
    Text path = mavenPath.empty() ? Text() : SafeJoinPath(LibrariesRoot(gameDir), mavenPath);
    if (path.empty()) ReportProblem("运行库名称不能用作文件路径，已跳过：" + Text(name));
    return path;
}

std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    if (text.empty()) return parts;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(separator, from);  // ":" and "." are never the second byte of a character
        parts.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

bool HasNativesClassifier(std::string_view mavenName) {
    auto parts = SplitAt(mavenName, ':');
    return parts.size() >= 4 && parts[3].starts_with(kNativesClassifierPrefix);
}

void AppendNatives(std::string_view gameDir, const ChainFiles& chain, const RuleHost& host,
                   std::vector<LibraryEntry>& list, std::vector<Text>* refused = nullptr) {
    const Text classifierPath = Text("natives.") + Text(host::kOsName);
    for (const JsonDocument& file : chain.files) {
        for (const JsonDocument& library : Libraries(file)) {
            if (!Has(library, "natives") || !AllowedHere(library, host)) continue;
            Text classifier = gbk::Replace(library.GetText(classifierPath), kArchPlaceholder, host.arch());
            if (classifier.empty()) continue;
            LibraryEntry entry;
            entry.name = library.GetText("name");
            entry.path = LibraryFile(gameDir, entry.name, MavenPath(entry.name, 0, classifier));
            if (entry.path.empty()) {
                if (refused) refused->push_back(std::move(entry.name));
                continue;
            }
            entry.url = library.GetText("url");
            if (FileExtension(entry.url) != ".jar")
                entry.url = (entry.url.empty() ? Text(kOfficialLibraryServer) : entry.url) +
                            MavenPath(entry.name, 1, classifier);
            list.push_back(std::move(entry));
        }
    }
}

void AppendClassPath(std::string_view gameDir, const ChainFiles& chain, const RuleHost& host, int mode,
                     std::vector<LibraryEntry>& list) {
    for (const JsonDocument& file : chain.files) {
        for (const JsonDocument& library : Libraries(file)) {
            if (Has(library, "natives") || !AllowedHere(library, host)) continue;
            LibraryEntry entry;
            entry.name = library.GetText("name");
            entry.path = LibraryFile(gameDir, entry.name, MavenPath(entry.name, 0));
            if (entry.path.empty()) continue;
            if (Has(library, "downloads.artifact.url"))
                entry.url = library.GetText("downloads.artifact.url");
            else if (Has(library, "url"))
                entry.url = library.GetText("url") + MavenPath(entry.name, 1);
            list.push_back(std::move(entry));
        }
    }
    if (mode != kWithClientJar || chain.files.empty()) return;
    // The jar lies in the base version's folder, so the folder name decides, whatever "id" the file claims.
    const Text& base = chain.ids.back();
    Text url = chain.files.back().GetText("downloads.client.url");
    if (url.empty()) return;
    Text path = SafeJoin(gameDir, {"versions", base, base + ".jar"});
    if (path.empty()) return;  // the chain holds only ids that are safe folder names
    list.push_back(LibraryEntry{base, std::move(path), std::move(url)});
}

int ListByPresence(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                   std::string_view arch, bool present) {
    std::vector<LibraryEntry> all;
    ListAllLibraries(gameDir, version, all, 0, arch);
    for (LibraryEntry& entry : all)
        if (FileExists(entry.path) == present) list.push_back(std::move(entry));
    return static_cast<int>(list.size());
}

enum class Layout {
    KeepFolders,  // every entry at its place below the folder
    NativesFlat,  // only native libraries, each straight into the folder
};

// Why an archive stops being unpacked: its entries would take it over the archive cap, or its directory
// points two records at the same data, which only a crafted archive does. The rest of it is not worth trying.
std::optional<Text> ArchiveRefusal(zip::ExtractStatus status) {
    if (status == zip::ExtractStatus::ArchiveTooLarge)
        return Text("解压后超过 ") + std::to_string(kZipArchiveSizeLimit >> 20) + " MiB 的上限";
    if (status == zip::ExtractStatus::Overlapping) return Text("中有多项共用同一份数据");
    return std::nullopt;
}

ExtractCounts Unpack(std::string_view archive, std::string_view folder, Layout layout) {
    ExtractCounts counts;
    ZipReader reader;
    std::int32_t entries = 0;
    if (!reader.Open(archive) || !reader.GetEntryCount(entries)) {
        counts.unopened = 1;
        return counts;
    }
    counts.archives = 1;
    for (std::int32_t i = 0; i < entries; ++i) {
        if (i > 0 && !reader.GoToNextEntry()) {
            counts.notWritten += entries - i;  // the directory promised more than it holds
            break;
        }
        Text name;
        bool whole = true;
        if (!reader.GetCurrentEntryName(name, &whole) || !whole) {
            ReportProblem("压缩包 " + Text(archive) + " 中有无法使用的文件名，已跳过该项");
            ++counts.notWritten;
            continue;
        }
        bool isFolder = name.ends_with('/');
        std::string_view relative(name);
        if (isFolder) relative.remove_suffix(1);
        if (SafeJoinPath(folder, relative).empty()) {
            ReportProblem("压缩包 " + Text(archive) + " 中的文件名不能用作路径，已跳过：" + name);
            ++counts.notWritten;
            continue;
        }
        if (layout == Layout::NativesFlat) {
            std::size_t slash = relative.rfind('/');
            std::string_view file = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
            if (isFolder || !file.ends_with(host::kNativeLibraryExtension)) continue;  // not ours to unpack
            relative = file;
        }
        zip::ExtractStatus status = reader.ExtractCurrentEntryBelow(folder, Text(relative) + (isFolder ? "/" : ""));
        if (status == zip::ExtractStatus::Written || status == zip::ExtractStatus::FolderMade) {
            ++counts.written;
        } else if (auto refusal = ArchiveRefusal(status)) {
            ReportProblem("压缩包 " + Text(archive) + " " + *refusal + "，已停止解压其余 " +
                          std::to_string(entries - i) + " 项");
            counts.notWritten += entries - i;
            break;
        } else {
            ReportProblem("无法解压 " + Text(archive) + " 中的 " + name);
            ++counts.notWritten;
        }
    }
    // Only read, and every extracted entry had its CRC-32 checked already: a failing close loses nothing.
    (void)reader.Close();
    return counts;
}

}  // namespace

ExtractCounts& ExtractCounts::operator+=(const ExtractCounts& other) {
    archives += other.archives;
    unopened += other.unopened;
    written += other.written;
    notWritten += other.notWritten;
    return *this;
}

Text MavenPath(std::string_view name, int kind, std::string_view classifier) {
    auto parts = SplitAt(name, ':');
    if (parts.size() < 3) return Text();
    std::string_view sep = kind == 0 || kind == 1 ? host::kPathSeparator : std::string_view();
    const std::string_view group = parts[0], artifact = parts[1];
    for (std::string_view piece : SplitAt(group, '.'))
        if (!IsSafePathComponent(piece)) return Text();
    if (group.empty() || !IsSafePathComponent(artifact)) return Text();
    if (!classifier.empty() && !IsSafePathComponent(classifier)) return Text();

    const Text groupPath = gbk::Replace(group, ".", sep);
    // group/artifact/folder/artifact-version<tail>
    auto build = [&](std::string_view folder, std::string_view version, std::string_view tail) {
        Text path = groupPath;
        for (std::string_view piece : {sep, artifact, sep, folder, sep, artifact, std::string_view("-"), version})
            path += piece;
        if (!classifier.empty()) {
            path += '-';
            path += classifier;
        }
        path += tail;
        return path;
    };
    // "@" may be the second byte of a two-byte character, so only the text search finds real marks.
    Text version(parts[2]);
    Text folder = version;
    Text result;
    if (std::size_t mark = gbk::Find(version, "@"); mark != gbk::npos) {
        folder = version.substr(0, mark);
        version = gbk::Replace(version, "@", ".");
        result = build(folder, version, "");
    }
    if (!IsSafePathComponent(folder) || !IsSafePathComponent(version)) return Text();
    if (parts.size() > 3 && !parts[3].empty()) {
        bool marked = gbk::Find(parts[3], "@") != gbk::npos;
        Text fourth = gbk::Replace(parts[3], "@", ".");
        if (!IsSafePathComponent(fourth)) return Text();
        // The fourth part's folder is the version as the mark left it.
        result = build(version, version, "-" + fourth + (marked ? "" : ".jar"));
    }
    if (result.empty()) result = build(version, version, ".jar");
    return result;
}

void ListClassPathLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                            int mode, std::string_view arch) {
    AppendClassPath(gameDir, ReadChain(gameDir, version), RuleHost(ArchText(arch)), mode, list);
}

void ListNativeLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                         std::string_view arch, std::vector<Text>* refused) {
    AppendNatives(gameDir, ReadChain(gameDir, version), RuleHost(ArchText(arch)), list, refused);
}

int ListAllLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list, int mode,
                     std::string_view arch) {
    ChainFiles chain = ReadChain(gameDir, version);
    RuleHost host(ArchText(arch));
    AppendNatives(gameDir, chain, host, list);
    AppendClassPath(gameDir, chain, host, mode, list);
    return static_cast<int>(list.size());
}

int ListExistingLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                          std::string_view arch) {
    return ListByPresence(gameDir, version, list, arch, true);
}

int ListMissingLibraries(std::string_view gameDir, std::string_view version, std::vector<LibraryEntry>& list,
                         std::string_view arch) {
    return ListByPresence(gameDir, version, list, arch, false);
}

ExtractCounts ExtractNatives(std::string_view gameDir, std::string_view version, std::string_view arch) {
    ExtractCounts counts;
    Text folder = SafeJoin(gameDir, {"versions", version, Text(version) + "-natives"});
    if (folder.empty()) {
        ReportProblem("版本名称不能用作文件夹名，已跳过：" + Text(version));
        return counts;
    }
    // Made even when nothing is unpacked into it, as the game's library path names it. A folder that cannot
    // be made shows in the counts: every entry unpacked below it fails and is counted.
    if (!FolderExists(folder)) (void)fs::MakeFolder(folder);

    ChainFiles chain = ReadChain(gameDir, version);
    RuleHost host(ArchText(arch));
    std::vector<LibraryEntry> natives;
    AppendNatives(gameDir, chain, host, natives);
    for (const LibraryEntry& entry : natives) counts += Unpack(entry.path, folder, Layout::KeepFolders);
    std::vector<LibraryEntry> classPath;
    AppendClassPath(gameDir, chain, host, 0, classPath);
    for (const LibraryEntry& entry : classPath)
        if (HasNativesClassifier(entry.name)) counts += Unpack(entry.path, folder, Layout::NativesFlat);
    return counts;
}

ExtractCounts ExtractArchive(std::string_view archive, std::string_view folder, bool keepFolder) {
    if (keepFolder) return Unpack(archive, folder, Layout::KeepFolders);
    Text beside = ParentFolder(archive);
    return Unpack(archive, beside.empty() ? Text(".") : beside, Layout::KeepFolders);
}

}  // namespace tavlok
