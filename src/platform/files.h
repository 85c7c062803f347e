#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/replace_file.h"
#include "platform/text.h"

// Files and folders by GBK path. The path is converted to the OS's UTF-8 form here and only here; a path
// that is not valid GBK, or a name on disk with no GBK form, is reported and never altered into a
// different name. No call throws; failures are false, nullopt or an empty listing.
namespace tavlok::fs {

// The OS form of a GBK path, or nullopt (reported) when the text is not valid GBK.
std::optional<std::string> ToOsPath(std::string_view gbkPath);
// The GBK form of a name from the OS, or nullopt (reported) when it has none.
std::optional<Text> FromOsPath(std::string_view osPath);

bool Exists(std::string_view path);         // a file, a folder, or anything else that a path reaches
bool IsFolder(std::string_view path);       // follows symbolic links
bool IsRegularFile(std::string_view path);  // follows symbolic links
bool IsFolderEmpty(std::string_view path);  // false for a missing path or a file
[[nodiscard]] bool MakeFolder(std::string_view path);     // one level; false when it exists already or cannot be made
[[nodiscard]] bool RemoveEmptyFolder(std::string_view path);
[[nodiscard]] bool RemoveFile(std::string_view path);  // never removes a folder

enum class EntryKind { File, Folder, Other };

struct FolderEntry {
    Text name;
    EntryKind kind = EntryKind::Other;  // what the entry leads to, after following a symbolic link
    bool isSymlink = false;
};

struct FolderListing {
    bool ok = false;  // false when the folder could not be opened
    std::vector<FolderEntry> entries;       // without "." and ".."; in the order the OS gives them
    std::vector<std::string> unconvertible;  // OS names with no GBK form, left out of entries
};

FolderListing ListFolder(std::string_view folder);

[[nodiscard]] std::optional<Bytes> ReadWholeFile(std::string_view path);
// A file from data that may be anything: read only when it is a regular file (links followed) of at most
// `maxBytes` bytes. It is opened without blocking and looked at before any read, so a FIFO, a device or a
// folder put at the path neither holds the caller up nor fills its memory. nullopt for those, for a file
// over the cap (also one that grows past it while read) and for a missing or unreadable one.
[[nodiscard]] std::optional<Bytes> ReadRegularFile(std::string_view path, std::uint64_t maxBytes);

// The same at the OS path itself, telling a missing file from one that cannot be read.
enum class RegularRead { Read, Missing, Unreadable };
[[nodiscard]] RegularRead ReadRegularOsFile(const std::string& osPath, std::uint64_t maxBytes, Bytes& bytes);
// The open beneath both: a descriptor of the regular file at the OS path, close-on-exec and in blocking mode
// once it is known to be one; -1 for anything else, with errno ENOENT when nothing is there.
[[nodiscard]] int OpenRegularFile(const std::string& osPath);
// Writes through a temporary file in the same folder and renames it over the target, so a reader never
// sees half a file and a failed write leaves the old file as it was.
[[nodiscard]] bool WriteWholeFile(std::string_view path, std::string_view bytes);
// The same, except that a file the user has made read-only is left as it is (ReplaceFileUnlessWriteProtected).
[[nodiscard]] ReplaceOutcome WriteWholeFileUnlessWriteProtected(std::string_view path, std::string_view bytes);

}  // namespace tavlok::fs
