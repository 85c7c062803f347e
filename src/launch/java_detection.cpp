/*
 * Lists the Java runtimes that sit beside the default runtime, and tells a runtime's bitness from
 * its `release` file. The default home comes from the installations object's registry-style
 * lookup. Each subfolder of that home's parent that holds a launcher becomes a candidate, and
 * candidates whose launchers resolve to the same file are folded into one entry. Bitness is taken
 * from OS_ARCH in a `release` file, which is read as UTF-8 and converted to GBK before its markers
 * are searched.
 */
#include "launch/java_detection.h"

#include <map>
#include <set>

#include "data/gbk_search.h"
#include "data/text_codecs.h"
#include "launch/folder_ops.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "system/utilities.h"

namespace tavlok {

std::vector<JavaEntry> g_javaList;

namespace {

constexpr std::string_view kJreFolder = "jre";

// True when every GBK character is a plain space or the two-byte character compared below. An
// empty text counts as blank too, so an empty home makes FindJavaRuntimes give -1.
bool IsBlankText(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        size_t length = gbk::CharLength(text, i);
        std::string_view character = text.substr(i, length);
        if (character != " " && character != "\xA1\xA1") return false;
        i += length;
    }
    return true;
}

Text WithSeparator(std::string_view folder) {
    Text path(folder);
    if (!path.ends_with(host::kPathSeparatorChar)) path += host::kPathSeparatorChar;
    return path;
}

// The runtime's `release` file as text; "" when it is missing.
Text ReadRelease(std::string_view home) {
    auto file = fs::ReadWholeFile(WithSeparator(home) + "release");
    return file ? Utf8ToGbk(*file) : Text();
}

Text ReleaseVersion(std::string_view release) { return TextBetween(release, "JAVA_VERSION=#引号", "#引号"); }
Text ReleaseArch(std::string_view release) { return TextBetween(release, "OS_ARCH=#引号", "#引号"); }

// The launcher of the runtime in `folder`: bin/java, or in the Java 8 layout whose top folder has no
// launcher of its own, jre/bin/java; "" when there is none.
Text LauncherIn(std::string_view folder) {
    Text java = WithSeparator(folder) + Text(host::kJavaInRuntime);
    if (IsExecutableFile(java)) return java;
    Text jreJava = WithSeparator(WithSeparator(folder) + Text(kJreFolder)) + Text(host::kJavaInRuntime);
    if (IsExecutableFile(jreJava)) return jreJava;
    return {};
}

struct Candidate {
    Text folder;
    Text launcher;
    Text resolved;  // the launcher with every link resolved: what the runtime really is
    // True when the subfolder itself is a symbolic link. Such an entry gives way to a real folder
    // whose launcher resolves to the same file.
    bool alias = false;
};

}  // namespace

Text BitsFromOsArch(std::string_view osArch) {
    // "arm" matches only exactly. Is64BitMachine is asked first, so a name it takes as 64-bit
    // never reaches this table.
    static constexpr std::string_view k32Bit[] = {"i386", "i486", "i586", "i686", "x86", "arm"};
    if (osArch.empty()) return {};
    if (Is64BitMachine(osArch)) return "64";
    for (std::string_view name : k32Bit)
        if (name == osArch) return "32";
    return {};
}

int FindJavaRuntimes(const JavaInstallations& installations, std::vector<JavaEntry>& list) {
    const Text key(kJavaRegistryKey);
    const Text version = installations.ReadRegistryText(kRegistryLocalMachine, key + "\\" + Text(kCurrentVersionValue));
    const Text home =
        installations.ReadRegistryText(kRegistryLocalMachine, key + "\\" + version + "\\" + Text(kJavaHomeValue));
    // The default home's bitness is the starting value for entries whose own OS_ARCH is unknown.
    Text bits = BitsFromOsArch(ReleaseArch(ReadRelease(home)));
    if (IsBlankText(home)) return -1;
    if (!FolderExists(home)) return 0;

    std::vector<Text> folders;
    ListSubfolders(ParentFolder(home), folders, true, false);

    std::vector<Candidate> candidates;
    // Subfolders are dropped before de-duplication when they are empty, have no executable
    // launcher, or have a launcher that resolves to nothing.
    for (Text& folder : folders) {
        if (IsFolderEmpty(folder)) continue;
        Text launcher = LauncherIn(folder);
        if (launcher.empty()) continue;
        Text resolved = ResolveLinks(launcher);
        if (resolved.empty()) continue;
        bool alias = IsSymbolicLink(folder);
        candidates.push_back({std::move(folder), std::move(launcher), std::move(resolved), alias});
    }

    // One entry per runtime: the folder that is the runtime itself wins over links to it, which sort
    // anywhere (default-java, java-1.17.0-openjdk-amd64); among links alone the first one stands.
    std::map<Text, size_t> chosen;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // Example: default-java (a link, index 0) and java-17-openjdk-amd64 (a folder, index 2)
        // resolve to the same file. emplace keeps index 0, then index 2 replaces it because 0 is
        // an alias and 2 is not. When only links share a file, the first one stays.
        auto [it, inserted] = chosen.emplace(candidates[i].resolved, i);
        if (!inserted && candidates[it->second].alias && !candidates[i].alias) it->second = i;
    }

    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& candidate = candidates[i];
        // Every resolved path was inserted above, so this lookup never adds an entry, and only the
        // chosen index of each runtime passes.
        if (chosen[candidate.resolved] != i) continue;
        Text release = ReadRelease(candidate.folder);
        Text ownBits = BitsFromOsArch(ReleaseArch(release));
        // bits is not reset for each entry. An entry with an unknown OS_ARCH takes the last known
        // value, from an earlier entry or from the default home.
        if (!ownBits.empty()) bits = ownBits;
        list.push_back(JavaEntry{ReleaseVersion(release), candidate.launcher, bits});
    }
    return 0;
}

Text GetJavaBitness(std::string_view javaPath) {
    // Two levels up from bin/java is the runtime home as named. The resolved path adds the real
    // home, so a link such as /usr/bin/java still finds its runtime.
    std::vector<Text> homes{ParentFolder(ParentFolder(javaPath))};
    Text resolved = ResolveLinks(javaPath);
    if (!resolved.empty()) {
        Text home = ParentFolder(ParentFolder(resolved));
        homes.push_back(home);
        // jre/bin/java of a Java 8 runtime: its `release` file is one level up.
        if (home.ends_with(Text(host::kPathSeparator) + Text(kJreFolder) + Text(host::kPathSeparator)))
            homes.push_back(ParentFolder(home));
    }
    for (const Text& home : homes) {
        // The first home with a regular `release` file decides, even when its OS_ARCH is unknown.
        // That gives "-1" without trying the remaining homes.
        if (home.empty() || !fs::IsRegularFile(home + "release")) continue;
        Text bits = BitsFromOsArch(ReleaseArch(ReadRelease(home)));
        return bits.empty() ? "-1" : bits;
    }
    return "-1";
}

int FindJavaOnPath(const JavaInstallations& installations, std::vector<Text>& list) {
    std::vector<Text> found = installations.JavaOnSearchPath();
    list.clear();
    std::set<Text> seen;
    for (const Text& line : found) {
        Text launcher = ParentFolder(line) + Text(host::kJavaExecutable);
        if (!IsExecutableFile(launcher)) continue;
        Text resolved = ResolveLinks(launcher);
        // seen holds resolved paths, so when two search-path folders reach the same file, only the
        // first in search order is kept.
        if (resolved.empty() || !seen.insert(resolved).second) continue;
        list.push_back(std::move(launcher));
    }
    return static_cast<int>(list.size());
}

}  // namespace tavlok
