/*
 * Backs LaunchCore's calls: Java lookups, version comparison, memory figures and heap advice,
 * authentication URLs and agent arguments, the module log, and mod and file listings. Every method
 * is const and reads its game folder, clock, /proc root, XDG folders and program path from
 * environment_, using the system's own when a field is not set. Java lookups build a
 * JavaInstallations from environment_.javaRoots and hand off to the free functions. Paths under
 * the game folder go through SafeJoin; an empty result from it stops the operation.
 */
#include "launch/launch_core.h"

#include <algorithm>
#include <climits>

#include "data/gbk_search.h"
#include "data/text_codecs.h"
#include "launch/folder_ops.h"
#include "launch/text_ops.h"
#include "launch/version_files.h"
#include "platform/diagnostics.h"
#include "platform/file_copy.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/memory_status.h"
#include "platform/program_folder.h"
#include "platform/safe_path.h"
#include "platform/window_caption.h"
#include "system/system_info.h"

namespace tavlok {
namespace {

constexpr std::string_view kModuleLogName = "Module.log";
constexpr std::string_view kEmbeddedTextSuffix = ".text";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kServerIdAuthPort = "233";

Text WithSeparator(std::string_view folder) {
    Text path(folder);
    if (!path.ends_with(host::kPathSeparatorChar)) path += host::kPathSeparatorChar;
    return path;
}

Text TrimBlanks(std::string_view text) { return Text(gbk::TrimBlanks(text)); }

// Pieces between separators, empty ones included, but none after a final separator and none at all for
// an empty text.
std::vector<Text> SplitText(std::string_view text, std::string_view separator) {
    // Example: "1..2" gives "1", "", "2", and "1.2." gives "1", "2".
    std::vector<Text> pieces;
    size_t at = 0;
    while (at < text.size()) {
        size_t found = gbk::Find(text, separator, at);
        if (found == gbk::npos) found = text.size();
        pieces.emplace_back(text.substr(at, found - at));
        at = found + separator.size();
    }
    return pieces;
}

// A version part read as a number: an optional minus and the leading digits ("10-pre1" is 10, "pre1" 0).
double PartNumber(std::string_view part) {
    // Leading ASCII spaces are skipped. Digits are accumulated in a double, so a long part cannot
    // overflow an integer. Example: " -3rc" gives -3.
    size_t i = 0;
    while (i < part.size() && part[i] == ' ') ++i;
    bool negative = i < part.size() && part[i] == '-';
    if (negative) ++i;
    double value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) value = value * 10 + (part[i] - '0');
    return negative ? -value : value;
}

// Each rung needs the heap plus 1024 MB free, or plus 512 MB for the 1024 rung. Examples: 6000 MB
// free gives 4096, 3000 gives 1024, and 1500 gives 512.
int HeapFor64Bit(std::int64_t freeMb) {
    if (freeMb > 4096 + 1024) return 4096;
    if (freeMb > 2048 + 1024) return 2048;
    if (freeMb > 1024 + 512) return 1024;
    return 512;
}

// 1433 MB is as much heap as a 32-bit JVM can reliably reserve in one piece.
int HeapFor32Bit(std::int64_t freeMb) {
    // Example: 2000 MB free gives 1433, 1600 gives 1024, and 1536 or less gives 512.
    if (freeMb > 1433 + 512) return 1433;
    if (freeMb > 1024 + 512) return 1024;
    return 512;
}

// Both round half up: 1536 KB is (1536+512)/1024 = 2 MB, while 1535 KB is 1 MB.
std::int64_t RoundedMbFromKb(std::int64_t kilobytes) { return (kilobytes + 512) / 1024; }
std::int64_t RoundedMbFromBytes(std::uint64_t bytes) { return static_cast<std::int64_t>((bytes + 524288) / 1048576); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && gbk::Find(text.substr(0, prefix.size()), prefix, 0, true) == 0;
}

// Authentication servers are reached over HTTP(S) only; anything else in a root is refused.
bool IsHttpRoot(std::string_view root) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")})
        if (StartsWithNoCase(root, scheme) && root.size() > scheme.size()) return true;
    return false;
}

// One path segment of a URL: the id's UTF-8 bytes with everything but the unreserved characters escaped.
Text PercentEncodedSegment(std::string_view gbkText) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text encoded;
    for (char c : GbkToUtf8(gbkText)) {
        auto byte = static_cast<unsigned char>(c);
        // Example: "a b" becomes "a%20b" and "/" becomes "%2F", so an id can never add a path
        // segment to the URL.
        bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                          (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

// The regular files of a folder (links to files included; folders, devices and pipes never), by name or
// with `fullPaths` as folder + "/" + name. The window's pending events are handled after each one.
int ListFiles(std::string_view folder, std::vector<Text>& list, bool fullPaths, bool sort) {
    list.clear();
    if (folder.empty()) return 0;  // no folder given must not turn into the root
    const Text base = WithSeparator(folder);
    fs::FolderListing listing = fs::ListFolder(base);
    for (fs::FolderEntry& entry : listing.entries) {
        if (entry.kind != fs::EntryKind::File) continue;
        list.push_back(fullPaths ? base + entry.name : std::move(entry.name));
        ProcessPendingEvents();
    }
    if (sort) SortTexts(list, false, false);
    return static_cast<int>(list.size());
}

}  // namespace

// When the environment sets a clock, it replaces the system clock for every timestamp here.
const Clock& LaunchCore::TheClock() const { return environment_.clock ? *environment_.clock : SystemClock(); }

int LaunchCore::FindJavaRuntimes(std::vector<JavaEntry>& list) const {
    // A new JavaInstallations is built from environment_.javaRoots on each call, so changed roots
    // take effect on the next search.
    return tavlok::FindJavaRuntimes(JavaInstallations(environment_.javaRoots), list);
}

Text LaunchCore::GetJavaBitness(std::string_view javaPath) const { return tavlok::GetJavaBitness(javaPath); }

int LaunchCore::FindJavaOnPath(std::vector<Text>& list) const {
    return tavlok::FindJavaOnPath(JavaInstallations(environment_.javaRoots), list);
}

bool LaunchCore::CompareVersions(std::string_view current, std::string_view other) const {
    // Equal texts are not newer. Parts are compared as numbers with a tolerance of 0.0000001.
    // Current "1.9" against other "1.10" compares 9 with 10 and gives true; current "1.10" against
    // "1.9" gives false. When every shared part is equal, the result is true.
    if (current == other) return false;
    std::vector<Text> mine = SplitText(current, ".");
    std::vector<Text> theirs = SplitText(other, ".");
    size_t count = std::min(mine.size(), theirs.size());
    for (size_t i = 0; i < count; ++i) {
        double a = PartNumber(mine[i]);
        double b = PartNumber(theirs[i]);
        if (b - a > 0.0000001) return true;
        if (a - b > 0.0000001) return false;
    }
    return true;
}

int LaunchCore::RecommendHeapSize(std::string_view bits, MemoryFigures* figures) const {
    SystemInfo info(environment_.procRoot);
    // Both figures are divided by 1024 without rounding, unlike GetMemoryStatus, and free memory
    // is capped at INT32_MAX before it reaches the ladders.
    const std::int64_t totalMb = info.GetTotalVisibleMemorySize() / 1024;
    const std::int64_t freeMb = std::min<std::int64_t>(info.GetFreePhysicalMemory() / 1024, INT32_MAX);
    if (figures) *figures = MemoryFigures{totalMb, freeMb};

    int heap = bits == "64" ? HeapFor64Bit(freeMb) : bits == "32" ? HeapFor32Bit(freeMb) : 0;
    // An unknown runtime (and the lowest rung) is sized by what the machine itself can run.
    if (heap <= 512) heap = IsWindows64Bit() ? HeapFor64Bit(freeMb) : HeapFor32Bit(freeMb);
    return heap;
}

std::int64_t LaunchCore::GetMemoryStatus(int kind) const {
    SystemInfo info(environment_.procRoot);
    switch (kind) {
        case kTotalPhysicalMemory:
            return RoundedMbFromKb(info.GetTotalVisibleMemorySize());
        case kAvailablePhysicalMemory:
            return RoundedMbFromKb(info.GetFreePhysicalMemory());
        case kTotalVirtualMemory:
            return RoundedMbFromBytes(ReadAddressSpaceFigures(environment_.procRoot).limitBytes);
        case kAvailableVirtualMemory: {
            AddressSpaceFigures space = ReadAddressSpaceFigures(environment_.procRoot);
            // Available address space is the limit minus usage. It is 0 when usage reaches the
            // limit, rather than wrapping around as an unsigned value.
            return RoundedMbFromBytes(space.usedBytes < space.limitBytes ? space.limitBytes - space.usedBytes : 0);
        }
        case kTotalPageFile:
            return RoundedMbFromKb(info.GetTotalVirtualMemorySize());
        case kAvailablePageFile:
            return RoundedMbFromKb(info.GetFreeVirtualMemory());
        default:
            return 0;
    }
}

void LaunchCore::SetWindowCaption(WindowHandle window, std::string_view text) const {
    SetOwnWindowCaption(window, text);
}

Text LaunchCore::GetAuthServerUrl(int kind, std::string_view serverId, std::string_view root) const {
    // Kind 1 puts the percent-encoded server id as the first path segment under the fixed host and
    // port; an empty id gives "".
    if (kind == 1) {
        if (serverId.empty()) return {};
        return "https://" + Text(kServerIdAuthHost) + ":" + Text(kServerIdAuthPort) + "/" +
               PercentEncodedSegment(serverId) + "/authserver";
    }
    if (kind == 2) {
        if (!IsHttpRoot(root)) return {};
        if (root.ends_with('/')) root.remove_suffix(1);
        return Text(root) + "/api/yggdrasil/authserver";
    }
    return {};
}

Text LaunchCore::GetBaseVersion(std::string_view version) const {
    std::vector<Text> chain;
    ListVersionChain(environment_.gameDir, version, chain);
    return chain.empty() ? Text() : chain.back();
}

int LaunchCore::ListInstalledVersions(std::vector<Text>& list, bool includeEmpty) const {
    // An empty SafeJoin result means there is no usable game folder, and nothing is appended.
    const Text folder = SafeJoin(environment_.gameDir, {"versions"});
    if (folder.empty()) return 0;
    std::vector<Text> names;
    ListSubfolders(folder, names, false, false);
    int appended = 0;
    // `list` is only appended to, never cleared. The return value counts this call's names, not
    // the list's size.
    for (Text& name : names) {
        if (!includeEmpty && IsFolderEmpty(SafeJoin(folder, {name}))) continue;
        list.push_back(std::move(name));
        ++appended;
    }
    return appended;
}

void LaunchCore::AppendModuleLog(std::string_view line, std::string_view file, bool withTime) const {
    // An explicit file path is used as given; otherwise the log lives in the game folder.
    const Text path = file.empty() ? SafeJoin(environment_.gameDir, {kModuleLogName}) : Text(file);
    if (path.empty()) {
        ReportProblem("模块日志没有写入：还没有游戏文件夹");
        return;
    }
    Text text(line);
    if (withTime) {
        const Text stamp = ChineseDateTime(TheClock().LocalTime(TheClock().UnixSeconds()));
        text = Text("[").append(stamp).append("] ") + text;
    }
    // CR LF pairs are removed, which joins a multi-line entry into one line, and then blanks are
    // trimmed. A lone LF or CR is not removed.
    text = TrimBlanks(ReplaceTextPairs(text, {{kLineEnd, ""}}));

    Text previous;
    if (fs::Exists(path)) {
        // If the path exists but is not a regular file, or cannot be read, the log is left
        // untouched rather than overwritten with only the new line.
        auto content = fs::IsRegularFile(path) ? fs::ReadWholeFile(path) : std::nullopt;
        if (!content) {
            ReportProblem("模块日志无法读取，没有改动：" + path);
            return;
        }
        previous = std::move(*content);
    }
    // Newest first: the whole file is written anew, through a temporary file, so a crash midway keeps the
    // old log.
    if (!fs::WriteWholeFile(path, text + Text(kLineEnd) + previous)) ReportProblem("模块日志无法写入：" + path);
}

void LaunchCore::TrimWorkingSet() const { ReleaseFreeHeapMemory(); }

int LaunchCore::CopyFolderFiles(std::string_view source, std::string_view target) const {
    // Empty paths copy nothing. Only regular files directly inside source are copied, never
    // subfolders.
    if (source.empty() || target.empty()) return 0;
    std::vector<Text> names;
    ListFiles(source, names, false, false);
    Text targetFolder(target);
    // A missing target is created together with its parents; if creation fails, the result is 0.
    if (!FolderExists(targetFolder) && CreateFolderPath(targetFolder) < 0) return 0;
    const Text from = WithSeparator(source);
    const Text to = WithSeparator(targetFolder);
    int copied = 0;
    for (const Text& name : names)
        if (fs::CopyFileReplacing(from + name, to + name)) ++copied;
    return copied;
}

int LaunchCore::ListMods(bool perVersion, std::string_view version, std::vector<Text>& archives,
                         std::vector<Text>& others, bool fullPaths) const {
    archives.clear();
    others.clear();
    if (perVersion && !IsSafePathComponent(version)) {
        ReportProblem("版本名不能用作文件夹名：" + Text(version));
        return 0;
    }
    const Text folder = perVersion ? SafeJoin(environment_.gameDir, {"versions", version, "mods"})
                                   : SafeJoin(environment_.gameDir, {"mods"});
    if (folder.empty()) return 0;
    std::vector<Text> names;
    ListFiles(folder, names, false, true);
    for (Text& name : names) {
        Text extension = FileExtension(name);
        // Files whose extension, as FileExtension gives it, is ".jar" or ".zip" go to archives;
        // every other file goes to others. The return value counts both lists.
        std::vector<Text>& list = extension == ".jar" || extension == ".zip" ? archives : others;
        list.push_back(fullPaths ? WithSeparator(folder) + name : std::move(name));
    }
    return static_cast<int>(names.size());
}

Text LaunchCore::BuildAuthAgentArgument(int kind, std::string_view jarPath, std::string_view serverId,
                                        std::string_view root) const {
    // A path holding "=" is refused because, in a -javaagent argument, "=" ends the jar path and
    // starts the agent's options.
    if (jarPath.empty() || gbk::Find(jarPath, "=") != gbk::npos) return {};
    const Text head = "-javaagent:" + Text(jarPath) + "=";
    switch (kind) {
        case 1:
            return serverId.empty() ? Text() : head + Text(serverId);
        case 2:
            if (!IsHttpRoot(root)) return {};
            return head + Text(root) + (root.ends_with('/') ? "" : "/") + "api/yggdrasil/";
        case 3:
            return IsHttpRoot(root) ? head + Text(root) : Text();
        default:
            return {};
    }
}

DownloadResult LaunchCore::DownloadFile(std::string_view url, std::string_view path,
                                        const DownloadProgressCallback& callback,
                                        std::optional<std::int64_t> resumeOffset, std::string_view userAgent,
                                        std::int32_t userValue, const DownloadChecks& checks) const {
    return tavlok::DownloadFile(url, path, callback, resumeOffset, userAgent, userValue, checks);
}

bool LaunchCore::RegisterUrlProtocol(std::string_view name, std::string_view icon, std::string_view program) const {
    // When the environment gives XDG folders, they replace the user's own.
    return RegisterUrlSchemeHandler(environment_.xdgFolders.value_or(UserXdgFolders()), name, icon, program);
}

Text LaunchCore::ReadEmbeddedText() const {
    const Text program = environment_.programPath.empty() ? RunningProgramPath() : environment_.programPath;
    if (program.empty()) return {};
    // The text lives in a file beside the program, named after it with the suffix added; a missing
    // file reads as "".
    return fs::ReadWholeFile(program + Text(kEmbeddedTextSuffix)).value_or(Text());
}

bool LaunchCore::WriteEmbeddedText(std::string_view exePath, std::string_view text) const {
    // The text is written only when exePath names an existing regular file.
    if (!fs::IsRegularFile(exePath)) return false;
    return fs::WriteWholeFile(Text(exePath) + Text(kEmbeddedTextSuffix), text);
}

}  // namespace tavlok
