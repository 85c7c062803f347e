#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The zip and jar reader of the program: minizip's unzip interface over zlib, linked into the program.
// Results are minizip's own codes (kZipOk is 0, a read gives the bytes read, 0 at the end of an entry and a
// negative code on error), because the archive code above speaks in them. Paths are GBK and are converted
// here; entry names are handed out as stored, with the flag that tells how they are encoded.
namespace tavlok::zip {

inline constexpr int kZipOk = 0;
inline constexpr int kZipEndOfList = -100;
inline constexpr int kZipParamError = -102;
inline constexpr int kZipBadFile = -103;
inline constexpr int kZipCrcError = -105;

struct EntryName {
    std::string bytes;     // as stored, at most the asked length; NUL bytes in it are kept
    bool utf8 = false;     // general-purpose flag bit 11: the name is UTF-8, otherwise the writer's code page
    bool complete = true;  // false when the stored name was longer than the asked length
};

enum class ExtractStatus {
    Written,
    FolderMade,      // a folder entry: its folders are there
    EntryNotOpened,  // the entry could not be opened (no archive, broken header, unknown method)
    NotCreated,      // a name is not usable, a folder cannot be made, or a link or file is in a folder's place
    ReadFailed,      // the compressed data is broken
    WriteFailed,
    TooLarge,         // the entry holds more than the per-entry cap
    ArchiveTooLarge,  // the entry would take the archive's extraction over its cap
    Overlapping,      // the entry's data is (part of) an entry already extracted from this archive
    CheckFailed,      // the data does not match the entry's CRC-32
    NotReplaced,      // the finished file could not be renamed over the target (a folder in the way...)
};

struct ExtractLimits {
    std::uint64_t entryBytes;    // one entry
    std::uint64_t archiveBytes;  // every entry extracted since the archive was opened, kept or not
};

// One open archive at a time. Not copyable: the handles belong to this object, and a copy would close them a
// second time.
class Archive {
public:
    Archive() = default;
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens the archive; on success a previously open one is closed, on failure it stays open. The byte
    // count and the extracted extents of the archive's extraction start anew. Only a regular file is an
    // archive: a FIFO, a device or a folder at the path fails at once, without waiting on it.
    [[nodiscard]] bool Open(std::string_view gbkPath);
    bool IsOpen() const { return handle_ != nullptr || emptyArchive_; }
    [[nodiscard]] int Close();  // kZipOk also when nothing was open

    [[nodiscard]] int GetEntryCount(std::uint64_t& count) const;  // count unchanged on failure
    [[nodiscard]] int GoToNextEntry();                            // kZipEndOfList after the last one
    [[nodiscard]] int OpenCurrentEntry();
    [[nodiscard]] int ReadCurrentEntry(char* buffer, unsigned size);
    [[nodiscard]] int CloseCurrentEntry();  // kZipCrcError when a fully read entry does not match its CRC-32
    [[nodiscard]] int GetCurrentEntryName(EntryName& name, std::size_t maxBytes) const;

    // Writes the current entry below the folder `gbkRoot`, at `relative`: names separated by "/", as an
    // archive stores them, each one a safe path component (platform/safe_path.h); one ending in "/" is a
    // folder entry, for which only the folders are made (FolderMade).
    //
    // The root is the caller's: it is made when missing and links in its own path are followed. Below it,
    // every folder is entered or made one level at a time and must be a real folder: a link (to anywhere)
    // or a file in a folder's place refuses the entry, so nothing lands outside the root. Everything that can
    // be checked is checked before any folder is made: the names, the size the entry declares against both
    // caps, and whether its data was extracted already.
    //
    // The bytes go to a new temporary file in the target's folder, which is renamed over the target once
    // every byte is written and the CRC-32 matched. A running program that has the old file mapped keeps it;
    // a link at the target is replaced, not followed. Nothing is left behind on failure, and the old target
    // stays. More than `limits.entryBytes` bytes (counted as written, whatever the entry declares) stop the
    // entry; the bytes of every entry extracted since Open count against `limits.archiveBytes`. An entry
    // whose compressed data overlaps that of another entry extracted before is refused: real archives never
    // share data, while a directory of many records over one large entry would otherwise unpack it again and
    // again. A target that already holds exactly the entry's bytes (size and CRC-32) is left as it is, and
    // its bytes count.
    [[nodiscard]] ExtractStatus ExtractCurrentEntry(std::string_view gbkRoot, std::string_view relative,
                                                    const ExtractLimits& limits);

private:
    struct Extent {
        std::uint64_t end;     // where the entry's compressed data ends in the archive
        std::uint64_t record;  // where its directory record lies: the same entry may be extracted again
    };

    bool OverlapsExtracted(std::uint64_t begin, std::uint64_t end, std::uint64_t record) const;
    int OpenFolder(std::string_view gbkRoot, const std::vector<std::string>& folders);
    void ForgetFolders();

    void* handle_ = nullptr;  // minizip's unzFile
    // minizip cannot open an archive without entries (it takes the directory's end record at offset 0 for
    // "not found"); such an archive is held as this flag instead of a handle.
    bool emptyArchive_ = false;
    std::uint64_t extractedBytes_ = 0;
    std::map<std::uint64_t, Extent> extracted_;  // the data of the entries extracted so far, by where it begins
    // The root and the folder of the last extraction, kept open: entries come folder by folder, and walking
    // down from the root again would add a lookup per level to every entry of a re-unpack that writes nothing.
    int rootFd_ = -1;
    std::string root_;
    int folderFd_ = -1;  // the same descriptor as rootFd_ when the last folder was the root
    std::vector<std::string> folder_;
};

}  // namespace tavlok::zip
