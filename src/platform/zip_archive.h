#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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
    EntryNotOpened,  // the entry could not be opened (no archive, broken header, unknown method)
    NotCreated,      // the path is not usable, its folders cannot be made, or it names a folder
    ReadFailed,      // the compressed data is broken
    WriteFailed,
    TooLarge,     // the entry holds more than the cap
    CheckFailed,  // the data does not match the entry's CRC-32
    NotReplaced,  // the finished file could not be renamed over the target (a folder in the way...)
};

// One open archive at a time. Not copyable: the handle belongs to this object, and a copy would close it a
// second time.
class Archive {
public:
    Archive() = default;
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Opens the archive; on success a previously open one is closed, on failure it stays open.
    bool Open(std::string_view gbkPath);
    bool IsOpen() const { return handle_ != nullptr || emptyArchive_; }
    int Close();  // kZipOk also when nothing was open

    int GetEntryCount(std::uint64_t& count) const;  // count unchanged on failure
    int GoToNextEntry();                            // kZipEndOfList after the last one
    int OpenCurrentEntry();
    int ReadCurrentEntry(char* buffer, unsigned size);
    int CloseCurrentEntry();  // kZipCrcError when a fully read entry does not match its CRC-32
    int GetCurrentEntryName(EntryName& name, std::size_t maxBytes) const;

    // Writes the current entry to `gbkPath`: the folders of the path are made, the bytes go to a new
    // temporary file in the target's folder, which is renamed over the target once every byte is written
    // and the CRC-32 matched. A running program that has the old file mapped keeps it; a symbolic link at
    // the target is replaced, not followed. Nothing is left behind on failure, and the old target stays.
    // More than `maxBytes` bytes (counted as written, whatever the entry declares) stop the extraction.
    // A target that already holds exactly the entry's bytes (size and CRC-32) is left as it is. A path ending
    // in "/" only makes its folders and gives NotCreated.
    ExtractStatus ExtractCurrentEntry(std::string_view gbkPath, std::uint64_t maxBytes);

private:
    void* handle_ = nullptr;  // minizip's unzFile
    // minizip cannot open an archive without entries (it takes the directory's end record at offset 0 for
    // "not found"); such an archive is held as this flag instead of a handle.
    bool emptyArchive_ = false;
};

}  // namespace tavlok::zip
