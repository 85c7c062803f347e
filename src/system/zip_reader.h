#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "platform/zip_archive.h"

namespace tavlok {

// Extraction stops at an entry that would hold more than this: no native library or mod comes near it, and
// an archive that inflates a few kilobytes into gigabytes (a zip bomb) cannot fill the disk.
inline constexpr std::uint64_t kZipEntrySizeLimit = 256ull * 1024 * 1024;

// Extraction refuses the entries of one archive beyond this many bytes in all: the natives of a version
// unpack to a few megabytes and a whole installer to tens, while an archive whose directory points many
// records at one large entry would otherwise write that entry's size again for every record.
inline constexpr std::uint64_t kZipArchiveSizeLimit = 1024ull * 1024 * 1024;

// The longest entry name handed out; a longer stored name is cut to this many bytes.
inline constexpr std::size_t kZipEntryNameLimit = 1024;

// Walks the entries of a zip or jar archive and extracts them one at a time. Every operation answers with
// its result only; nothing is shown or reported.
//
// Not copyable: the object owns its open archive, and a copy would close it a second time.
class ZipReader {
public:
    ZipReader() = default;
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Nothing to do: zlib and minizip are linked into the program, so there is no library file to provide.
    void Initialize() {}

    // Opens the archive and stands on its first entry; an archive that was open is closed once the new one
    // opened. A failure keeps the object as it was. The archive's extraction count starts anew.
    [[nodiscard]] bool Open(std::string_view path);
    // True (with the count) when an archive is open; the count is left as it was otherwise.
    [[nodiscard]] bool GetEntryCount(std::int32_t& count);
    // True when nothing was open or the archive closed cleanly; nothing is open afterwards either way.
    [[nodiscard]] bool Close();
    [[nodiscard]] bool GoToNextEntry();  // false after the last entry
    [[nodiscard]] bool OpenCurrentEntry();
    // One read of at most `size` bytes (at most 1 MiB) of the open entry: the count read (then `bytes` holds
    // them), 0 at the end of the entry, a negative code on error (then `bytes` is left as it was).
    [[nodiscard]] std::int32_t ReadCurrentEntry(Bytes& bytes, std::int32_t size = 8192);
    // False when the entry was read to its end and its data does not match its CRC-32.
    [[nodiscard]] bool CloseCurrentEntry();
    // Writes the current entry to `path`, making its folders; true when every byte was written and the
    // CRC-32 matched. The file appears only then, renamed over an old one (a running game keeps the old
    // library it has mapped); on failure nothing is left and an old file stays as it was. An old file that
    // already holds exactly the entry's bytes is left alone. A path ending in "/" only makes its folders and
    // gives false. Entries larger than the size limits give false. The whole path is the caller's: links in
    // its folders are followed. A name from the archive goes through ExtractCurrentEntryBelow instead.
    [[nodiscard]] bool ExtractCurrentEntry(std::string_view path);
    // Writes the current entry below `folder` at `relative`, a path as archives store it ("/" between
    // names, a closing "/" for a folder entry, whose folders only are made: FolderMade). Every name must be
    // a safe path component, and every folder below `folder` must be a real one, never a link: nothing
    // lands outside `folder`, which is made when missing. A refused entry makes no folder. See
    // zip::Archive::ExtractCurrentEntry for the rest, the caps and the refusal of entries sharing data.
    [[nodiscard]] zip::ExtractStatus ExtractCurrentEntryBelow(std::string_view folder, std::string_view relative);
    // The name as stored, "/" between folders: UTF-8 when the entry says so (converted to GBK; false when it
    // has no GBK form), GBK otherwise. A name longer than kZipEntryNameLimit is cut to it and `whole`, when
    // given, becomes false.
    [[nodiscard]] bool GetCurrentEntryName(Text& name, bool* whole = nullptr);

    // The per-entry cap of extraction (kZipEntrySizeLimit unless changed).
    void SetEntrySizeLimit(std::uint64_t bytes) { limits_.entryBytes = bytes; }
    // The cap on the bytes of every entry extracted from one open archive (kZipArchiveSizeLimit unless
    // changed).
    void SetArchiveSizeLimit(std::uint64_t bytes) { limits_.archiveBytes = bytes; }

private:
    zip::Archive archive_;
    zip::ExtractLimits limits_{kZipEntrySizeLimit, kZipArchiveSizeLimit};
};

}  // namespace tavlok
