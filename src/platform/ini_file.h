#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

// The launcher's INI files, by the rules Windows' private-profile routines follow, so that a file written
// by hand or by an older version reads the same: section and key names compare without regard to ASCII
// letter case; blanks (spaces and tabs) around names and values do not count; one pair of matching quotes
// around a value is taken off; a missing file, section or key reads as "". Writing a key replaces its line,
// or adds it at the end of its section, or adds the section at the end of the file; every other line,
// comments included, stays byte for byte, each with its own line ending (LF, CR LF or a lone CR).
//
// Texts at this interface are GBK; on disk the file is UTF-8. A file that is not UTF-8 was saved in GBK (the
// encoding these files were first written in, and that of many editors here): it is read as GBK and written
// back as UTF-8. Files are private to their owner: written whole through a temporary file in the same folder
// (the permissions 0600), folders made for them 0700.
namespace tavlok::ini {

// The longest value a read gives, in GBK bytes (a two-byte character is never cut in half). Longer values
// are cut, as the Windows routines cut them at their 10240-character buffer with its terminator.
inline constexpr std::size_t kMaxValueBytes = 10239;
// A settings file larger than this is not ours: it is treated as unreadable (read as empty, never replaced).
inline constexpr std::size_t kMaxFileBytes = 1 << 20;

// The lines of one file, held as they were read.
class IniDocument {
public:
    // The bytes as UTF-8, else as GBK; nullopt when they are neither. A UTF-8 byte-order mark in front is
    // allowed and kept, and then the rest must be UTF-8.
    static std::optional<IniDocument> Parse(std::string_view bytes);

    // The value of a key, "" when it is missing. A value with no GBK form reads as "" (and is reported).
    Text Get(std::string_view section, std::string_view key) const;
    // Sets a key. Refused (false, nothing changed) when a name or the value is not GBK, holds a line
    // break, or a name could not be read back as itself (an empty key; "=" in a key; "]" in a section).
    // A value that would lose something on reading (blanks at an end, a pair of matching quotes around it)
    // is written inside double quotes, so that it reads back unchanged.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    std::string Utf8() const;

private:
    struct Line {
        std::string text;    // without its ending
        std::string ending;  // "\n", "\r\n", "\r" or "" (the last line of a file that does not end in a line break)
    };
    std::string bom_;
    std::vector<Line> lines_;
};

enum class FileState {
    Missing,     // no file: every key reads ""
    Read,        // the file was read (UTF-8 or GBK)
    Unreadable,  // there is something, but it cannot be read, is too large, or is neither UTF-8 nor GBK: every
                 // key reads ""
};

struct IniRead {
    FileState state = FileState::Missing;
    IniDocument document;  // empty unless state is Read
};

// Reads a whole file; an unreadable one is reported.
IniRead ReadIniFile(std::string_view path);

struct IniEntry {
    Text section;
    Text key;
    Text value;
};

enum class WriteResult {
    Written,
    Refused,     // an entry cannot be written (see IniDocument::Set): nothing was written
    Unreadable,  // the file is there but unreadable: it is left as it is rather than replaced by a guess
    Failed,      // the folder or the file could not be made or written: the old file is unchanged
};

// Sets every entry, in order, and replaces the file in one step: a reader sees the old file or the new one,
// never a part of the entries. Missing folders on the way are made (0700). Every result but Written is
// reported.
[[nodiscard]] WriteResult WriteIniValues(std::string_view path, std::span<const IniEntry> entries);

}  // namespace tavlok::ini
