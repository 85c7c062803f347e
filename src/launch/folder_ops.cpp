#include "launch/folder_ops.h"

#include <algorithm>
#include <string>
#include <utility>

#include "data/gbk_search.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/pending_events.h"
#include "platform/program_folder.h"

namespace tavlok {
namespace {

constexpr char kSep = host::kPathSeparatorChar;

bool EndsWithSeparator(std::string_view path) { return !path.empty() && path.back() == kSep; }

bool IsBlank(std::string_view text) { return gbk::TrimBlanks(text).empty(); }

// Removes the folders that one call made, deepest first. A folder that someone filled meanwhile stays, and so
// does one that cannot be removed: an empty folder too many is the worst that is left.
void RemoveMadeFolders(const std::vector<Text>& made) {
    for (auto it = made.rbegin(); it != made.rend(); ++it) (void)fs::RemoveEmptyFolder(*it);
}

bool IsAsciiUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// The text with the Latin letters of its one-byte characters in lower case; the second byte of a
// two-byte character is never touched, so two different Chinese names never fold together.
std::string FoldKey(std::string_view text) {
    std::string key(text);
    for (size_t i = 0; i < key.size();) {
        size_t len = gbk::CharLength(key, i);
        if (len == 1 && IsAsciiUpper(static_cast<unsigned char>(key[i]))) key[i] = static_cast<char>(key[i] + 32);
        i += len;
    }
    return key;
}

int CompareBytes(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// Texts with the same folded key differ only in the case of some letters (folding keeps the length and
// the character boundaries); the first such letter decides, lower case first.
int CompareCaseTie(std::string_view a, std::string_view b) { return -CompareBytes(a, b); }

struct SortEntry {
    std::string key;
    Text text;
};

}  // namespace

bool IsWindows64Bit() { return Is64BitMachine(MachineName()); }

Text FileExtension(std::string_view path) {
    size_t dot = gbk::npos;
    for (size_t i = 0; i < path.size();) {
        char c = path[i];
        if (c == '.')
            dot = i;
        else if (c == kSep || c == ' ')
            dot = gbk::npos;
        i += gbk::CharLength(path, i);
    }
    return dot == gbk::npos ? Text() : Text(path.substr(dot));
}

bool FolderExists(std::string_view path) { return fs::IsFolder(path); }

int CreateFolderPath(Text& path) {
    if (IsBlank(path)) return -1;
    if (path.front() != kSep) {
        // The launcher never changes its current folder, so a relative path could only ever mean a place
        // beside the program. Without a program folder there is nowhere sound to put it.
        Text base = ProgramFolder();
        if (base.empty()) return -1;
        if (!EndsWithSeparator(base)) base += kSep;
        path = base + path;
    }
    if (path.size() > 1 && EndsWithSeparator(path)) path.pop_back();
    if (!fs::ToOsPath(path)) return -1;  // not a path the OS can be given (reported)

    if (fs::IsFolder(path)) {
        if (!EndsWithSeparator(path)) path += kSep;
        return 0;
    }

    // Every prefix that ends before a "/" is one level; the root itself is never made.
    std::vector<Text> made;
    for (size_t end = 1; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != kSep) continue;
        Text level = path.substr(0, end);
        if (fs::IsFolder(level)) continue;
        if (fs::MakeFolder(level)) {
            made.push_back(std::move(level));
            continue;
        }
        if (fs::IsFolder(level)) continue;  // made by someone else meanwhile
        RemoveMadeFolders(made);
        return -1;
    }
    path += kSep;
    return made.empty() ? 0 : 1;
}

Text ParentFolder(std::string_view path) {
    if (EndsWithSeparator(path)) path.remove_suffix(1);
    size_t last = path.rfind(kSep);  // "/" is never the second byte of a GBK character
    return last == std::string_view::npos ? Text() : Text(path.substr(0, last + 1));
}

bool IsFolderEmpty(std::string_view folder) { return fs::IsFolderEmpty(folder); }

int ListSubfolders(std::string_view folder, std::vector<Text>& list, bool fullPaths, bool sort) {
    // An empty folder argument names no folder; it must not turn into the root.
    if (folder.empty()) return static_cast<int>(list.size());
    Text base(folder);
    if (!EndsWithSeparator(base)) base += kSep;

    fs::FolderListing listing = fs::ListFolder(base);
    std::vector<Text> names;
    for (fs::FolderEntry& entry : listing.entries) {
        if (entry.kind != fs::EntryKind::Folder || entry.name.empty() || entry.name.front() == '.') continue;
        names.push_back(std::move(entry.name));
    }
    SortTexts(names, false, false);
    for (Text& name : names) list.push_back(fullPaths ? base + name : std::move(name));
    if (sort) SortTexts(list, false, false);
    return static_cast<int>(list.size());
}

void SortTexts(std::vector<Text>& list, bool descending, bool ignoreCase) {
    std::vector<SortEntry> entries;
    entries.reserve(list.size());
    for (Text& text : list) {
        std::string key = FoldKey(text);
        entries.push_back({std::move(key), std::move(text)});
    }
    auto compare = [ignoreCase](const SortEntry& a, const SortEntry& b) {
        int c = CompareBytes(a.key, b.key);
        if (c == 0 && !ignoreCase) c = CompareCaseTie(a.text, b.text);
        return c;
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
        return descending ? compare(b, a) < 0 : compare(a, b) < 0;
    });
    for (size_t i = 0; i < list.size(); ++i) list[i] = std::move(entries[i].text);
}

void ProcessPendingEvents() { PumpPendingEvents(); }

}  // namespace tavlok
