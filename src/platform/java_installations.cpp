/*
 * Finds a Java runtime on the system and answers registry-style queries about it. Search folders
 * come from the override in `roots_` or from PATH. The first `java` on them whose real path ends
 * in /bin/java gives the default home; failing that, the first runtime folder under
 * `roots_.jvmFolder` in sorted order does. ReadRegistryText maps the current-version and JavaHome
 * queries onto that one home and the JAVA_VERSION of its release file. Paths cross the interface
 * as GBK text and become OS paths at each call.
 */
#include "platform/java_installations.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/codec.h"
#include "platform/files.h"

namespace tavlok {
namespace {

constexpr std::string_view kBinJava = "/bin/java";
constexpr std::string_view kJreSuffix = "/jre";

// Only A to Z fold; every other byte compares as it stands, so SameKey ignores ASCII case only.
std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return lower;
}

bool SameKey(std::string_view a, std::string_view b) { return AsciiLower(a) == AsciiLower(b); }

std::optional<std::string> RealPath(const std::string& osPath) {
    // Given nullptr, realpath allocates the result with malloc, hence the free below; nullopt when
    // a part of the path is missing or unreadable.
    char* resolved = ::realpath(osPath.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool IsExecutableOsFile(const std::string& osPath) {
    struct stat st;
    // stat follows links, so a link to an executable regular file counts; access checks execute
    // permission for the real user.
    return ::stat(osPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(osPath.c_str(), X_OK) == 0;
}

// JAVA_VERSION="..." of a runtime's `release` file (UTF-8, one KEY="value" per line); "" when absent.
Text ReleaseJavaVersion(std::string_view home) {
    auto file = fs::ReadWholeFile(Text(home) + "/release");
    if (!file) return {};
    constexpr std::string_view kMarker = "JAVA_VERSION=\"";
    std::string_view text = *file;
    // A last line without a newline is still read; only the first JAVA_VERSION line counts.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (!line.starts_with(kMarker)) continue;
        line.remove_prefix(kMarker.size());
        size_t quote = line.find('"');
        // A value with no closing quote reads as "" rather than the rest of the line.
        if (quote == std::string_view::npos) return {};
        return codec::Utf8ToGbk(line.substr(0, quote));
    }
    return {};
}

// The runtime home of a `java` found on PATH, or nullopt when that file is no runtime's launcher.
std::optional<std::string> HomeOfLauncher(const std::string& osLauncher) {
    auto resolved = RealPath(osLauncher);
    if (!resolved || !resolved->ends_with(kBinJava)) return std::nullopt;
    // Example: /usr/lib/jvm/x/jre/bin/java gives /usr/lib/jvm/x/jre, and the next line cuts it to
    // /usr/lib/jvm/x.
    std::string home = resolved->substr(0, resolved->size() - kBinJava.size());
    if (home.ends_with(kJreSuffix)) home.resize(home.size() - kJreSuffix.size());
    // /usr/bin/java as a real file is a distribution's wrapper; taking /usr as a runtime home would make
    // detection search the whole root folder for runtimes.
    size_t slash = home.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    return home;
}

}  // namespace

std::vector<std::string> JavaInstallations::SearchFolders() const {
    std::string path;
    if (roots_.searchPath) {
        path = *roots_.searchPath;
    } else if (const char* value = std::getenv("PATH")) {
        path = value;
    }
    std::vector<std::string> folders;
    // An unset or empty PATH gives no folders; "a::b" keeps an empty middle entry, which the
    // callers skip.
    if (path.empty()) return folders;
    size_t at = 0;
    for (;;) {
        size_t colon = path.find(':', at);
        folders.push_back(path.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    return folders;
}

std::vector<Text> JavaInstallations::JavaOnSearchPath() const {
    std::vector<Text> found;
    for (std::string folder : SearchFolders()) {
        // Relative entries are skipped, so the current folder never supplies a launcher.
        if (folder.empty() || folder.front() != '/') continue;
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        // Trailing slashes are trimmed: "/usr/bin/" gives "/usr/bin/java", and "/" gives "/java".
        std::string launcher = (folder == "/" ? "" : folder) + "/java";
        if (!IsExecutableOsFile(launcher)) continue;
        if (auto gbk = fs::FromOsPath(launcher)) found.push_back(std::move(*gbk));
    }
    return found;
}

Text JavaInstallations::DefaultJavaHome() const {
    for (std::string folder : SearchFolders()) {
        if (folder.empty() || folder.front() != '/') continue;
        std::string launcher = folder + "/java";
        if (!IsExecutableOsFile(launcher)) continue;
        auto home = HomeOfLauncher(launcher);
        if (!home) continue;
        // A home with no GBK form is passed over, and the next folder is tried.
        if (auto gbk = fs::FromOsPath(*home)) return *gbk;
    }

    fs::FolderListing listing = fs::ListFolder(roots_.jvmFolder);
    std::vector<Text> names;
    for (const fs::FolderEntry& entry : listing.entries)
        if (entry.kind == fs::EntryKind::Folder && !entry.name.empty() && entry.name.front() != '.')
            names.push_back(entry.name);
    // Sorting makes the pick independent of the order the listing returns.
    std::sort(names.begin(), names.end());
    Text base = roots_.jvmFolder;
    if (!base.ends_with('/')) base += '/';
    for (const Text& name : names) {
        Text folder = base + name;
        if (IsExecutableFile(folder + "/bin/java") || IsExecutableFile(folder + "/jre/bin/java")) {
            // The home is the folder's real path; one that cannot be resolved is skipped.
            Text home = ResolveLinks(folder);
            if (!home.empty()) return home;
        }
    }
    return {};
}

Text JavaInstallations::ReadRegistryText(int root, std::string_view path) const {
    if (root != kRegistryLocalMachine) return {};
    const Text key(kJavaRegistryKey);
    if (SameKey(path, key + "\\" + Text(kCurrentVersionValue))) {
        Text home = DefaultJavaHome();
        if (home.empty()) return {};
        Text version = ReleaseJavaVersion(home);
        // A runtime without a readable version is named kUnversionedRuntime, the same text the
        // JavaHome query compares against.
        return version.empty() ? Text(kUnversionedRuntime) : version;
    }
    // <key>\<version>\JavaHome: only the default runtime is registered.
    const Text homeSuffix = Text("\\").append(kJavaHomeValue);
    // The path must hold the key, a backslash, at least one character of version and the suffix.
    if (path.size() <= key.size() + homeSuffix.size() + 1) return {};
    if (!SameKey(path.substr(0, key.size() + 1), key + "\\")) return {};
    if (!SameKey(path.substr(path.size() - homeSuffix.size()), homeSuffix)) return {};
    std::string_view version = path.substr(key.size() + 1, path.size() - key.size() - 1 - homeSuffix.size());
    Text home = DefaultJavaHome();
    if (home.empty()) return {};
    Text current = ReleaseJavaVersion(home);
    if (current.empty()) current = kUnversionedRuntime;
    // Only the version the default runtime reports gives its home; any other version reads as "".
    return SameKey(version, current) ? home : Text();
}

Text ResolveLinks(std::string_view path) {
    auto os = fs::ToOsPath(path);
    if (!os || os->empty()) return {};
    auto resolved = RealPath(*os);
    if (!resolved) return {};
    return fs::FromOsPath(*resolved).value_or(Text());
}

bool IsSymbolicLink(std::string_view path) {
    auto os = fs::ToOsPath(path);
    if (!os || os->empty()) return false;
    while (os->size() > 1 && os->back() == '/') os->pop_back();  // "link/" would name the target
    struct stat st;
    return ::lstat(os->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsExecutableFile(std::string_view path) {
    auto os = fs::ToOsPath(path);
    return os && !os->empty() && IsExecutableOsFile(*os);
}

}  // namespace tavlok
