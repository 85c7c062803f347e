#include "system/utilities.h"

#include <cstddef>

#include "data/gbk_search.h"
#include "platform/files.h"
#include "platform/host.h"

namespace tavlok {
namespace {

constexpr std::string_view kQuoteWord = "#引号";
constexpr std::string_view kDefaultBoxTitle = "友情提醒";
constexpr std::string_view kPatternWithoutExtension = "扩展名有错,请返回检查,格式请看参数说明";
constexpr std::string_view kEveryName = "*.*";

constexpr unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Compares the characters that begin at name[n] and pattern[p]. Only one-byte characters fold case: the
// second byte of a two-byte character can look like a letter and must compare exactly.
bool SameCharacter(std::string_view name, std::size_t n, std::size_t nameLength, std::string_view pattern,
                   std::size_t p, std::size_t patternLength) {
    if (nameLength != patternLength) return false;
    if (nameLength == 1)
        return FoldAscii(static_cast<unsigned char>(name[n])) == FoldAscii(static_cast<unsigned char>(pattern[p]));
    return name.compare(n, nameLength, pattern, p, patternLength) == 0;
}

// Wildcard match in the manner of the Windows file search, which the natives cleanup was written against:
// case is ignored and "*.*" means every name, with or without a dot. `*` and `?` are never the second byte
// of a two-byte character, so they can be recognised byte by byte; `?` takes a whole character. Every other
// character is literal ("[" included). Greedy with one back-tracking point, so no pattern can make it slow.
bool NameMatches(std::string_view name, std::string_view pattern) {
    if (pattern == kEveryName) return true;
    std::size_t n = 0, p = 0;
    std::size_t starP = gbk::npos, starN = 0;
    while (n < name.size()) {
        const std::size_t nameLength = gbk::CharLength(name, n);
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t patternLength = gbk::CharLength(pattern, p);
            if (pattern[p] == '?' || SameCharacter(name, n, nameLength, pattern, p, patternLength)) {
                n += nameLength;
                p += pattern[p] == '?' ? 1 : patternLength;
                continue;
            }
        }
        if (starP == gbk::npos) return false;
        // Let the last star take one more character and try again from there.
        starN += gbk::CharLength(name, starN);
        n = starN;
        p = starP;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

bool FileExists(std::string_view path) { return fs::Exists(path); }

Text TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker, int startPosition,
                 bool ignoreCase) {
    const Text start = gbk::Replace(startMarker, kQuoteWord, "\"");
    const Text end = gbk::Replace(endMarker, kQuoteWord, "\"");
    const std::size_t from = startPosition < 1 ? 0 : static_cast<std::size_t>(startPosition) - 1;
    const std::size_t found = gbk::Find(text, start, from, ignoreCase);
    if (found == gbk::npos) return {};
    const std::size_t inner = found + start.size();
    const std::size_t until = gbk::Find(text, end, inner, ignoreCase);
    if (until == gbk::npos) return {};
    return Text(text.substr(inner, until - inner));
}

int FindTextInArray(const std::vector<Text>& items, std::string_view value) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i] == value) return static_cast<int>(i) + 1;
    return -1;
}

int DeleteFilesByPattern(Text& folder, std::string_view pattern, bool recursive, int countSoFar) {
    if (gbk::Find(pattern, ".") == gbk::npos) {
        TimedMessageBox(kPatternWithoutExtension);
        return 0;
    }
    // An empty folder text would become the root of the file system once the separator is added.
    if (folder.empty()) return countSoFar;
    if (!std::string_view(folder).ends_with(host::kPathSeparator)) folder += host::kPathSeparator;

    const fs::FolderListing listing = fs::ListFolder(folder);
    if (!listing.ok) return countSoFar;

    int count = countSoFar;
    for (const fs::FolderEntry& entry : listing.entries) {
        const bool realFolder = entry.kind == fs::EntryKind::Folder && !entry.isSymlink;
        if (realFolder || !NameMatches(entry.name, pattern)) continue;
        if (fs::RemoveFile(folder + entry.name)) ++count;
    }
    if (!recursive) return count;

    // The listing stays valid for the walk: only files and links were removed above. Links to folders are
    // not entered, so the walk stays inside the tree and cannot loop.
    for (const fs::FolderEntry& entry : listing.entries) {
        if (entry.kind != fs::EntryKind::Folder || entry.isSymlink || entry.name.starts_with('.')) continue;
        Text subfolder = folder + entry.name;
        count = DeleteFilesByPattern(subfolder, pattern, true, count);
    }
    return count;
}

int TimedMessageBox(std::string_view text, int type, std::optional<Text> title, std::optional<WindowHandle> owner,
                    int timeoutMs) {
    const auto service = Dialogs();
    MessageBoxRequest request;
    request.text = Text(text);
    request.title = title ? std::move(*title) : Text(kDefaultBoxTitle);
    request.type = type;
    request.timeoutMs = timeoutMs > 0 ? timeoutMs : 0;
    request.owner = owner ? *owner : service->MainWindow();
    return service->ShowMessageBox(request) - 1;
}

}  // namespace tavlok
