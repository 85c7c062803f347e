#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <ioapi.h>
#include <unzip.h>
#include <zlib.h>

#include "platform/files.h"
#include "platform/replace_file.h"
#include "platform/safe_path.h"

namespace tavlok::zip {
namespace {

constexpr unsigned kCopyBlock = 64 * 1024;
constexpr unsigned long kUtf8NameFlag = 1u << 11;
constexpr std::size_t kLongestName = 255;  // NAME_MAX of Linux file systems, in bytes
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

unzFile Handle(void* handle) { return static_cast<unzFile>(handle); }

// The archive file at `path` for reading, or null. Only a regular file is taken, and the open itself never
// waits: a FIFO named as an archive would otherwise hold the caller until someone writes into it, for ever when
// no one does, and a device is no archive either. Close-on-exec: a game started while an archive is open must
// not inherit it.
std::FILE* OpenArchiveFile(const char* path) {
    const int fd = fs::OpenRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);  // opened for reading only
    return file;
}

// minizip's stdio functions, over the file as OpenArchiveFile opens it.
voidpf ZCALLBACK OpenReadOnly(voidpf /*opaque*/, const void* filename, int mode) {
    if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    std::FILE* file = OpenArchiveFile(static_cast<const char*>(filename));
    // minizip reads the directory a byte at a time and seeks for every record: a larger buffer keeps that
    // in memory for a whole directory of a few thousand entries.
    if (file != nullptr) (void)std::setvbuf(file, nullptr, _IOFBF, kCopyBlock);
    return file;
}

// The stream belongs to one archive object, used by one thread at a time: the reads need not take the
// stream's lock, which costs more than the byte they fetch.
uLong ZCALLBACK ReadUnlocked(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(
        ::fread_unlocked(buffer, 1, static_cast<std::size_t>(size), static_cast<std::FILE*>(stream)));
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// True when the file `name` in the folder already holds exactly the entry's bytes (same size, same CRC-32):
// natives are unpacked before every launch, and rewriting an unchanged library only costs time and disk
// writes. A link is never taken for the file, and a FIFO in its place is not waited on.
bool AlreadyInPlace(int folderFd, const std::string& name, std::uint64_t size, unsigned long crc, char* block) {
    int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size;
    uLong sum = crc32_z(0, nullptr, 0);
    std::uint64_t seen = 0;
    while (same) {
        ssize_t n = ::read(fd, block, kCopyBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            same = n == 0 && seen == size && sum == crc;
            break;
        }
        seen += static_cast<std::uint64_t>(n);
        sum = crc32_z(sum, reinterpret_cast<const Bytef*>(block), static_cast<z_size_t>(n));
    }
    ::close(fd);  // opened for reading only
    return same;
}

// The OS names of the parts of an entry's relative path ("/" between them, no closing "/"); nullopt when a
// part is not a safe component, has no OS form, or is longer than a name on disk may be. Refusing the name
// here, before any folder is made, keeps a refused entry from leaving empty folders behind.
std::optional<std::vector<std::string>> OsNames(std::string_view relative) {
    std::vector<std::string> names;
    std::size_t from = 0;
    for (;;) {
        std::size_t slash = relative.find('/', from);  // never inside a GBK character: trail bytes start at 0x40
        std::string_view part = relative.substr(from, slash == std::string_view::npos ? slash : slash - from);
        if (!IsSafePathComponent(part)) return std::nullopt;
        auto os = fs::ToOsPath(part);
        if (!os || os->size() > kLongestName) return std::nullopt;
        names.push_back(std::move(*os));
        if (slash == std::string_view::npos) return names;
        from = slash + 1;
    }
}

// True for an archive that consists of nothing but its end record, stating no entries (and perhaps a comment).
bool IsEmptyArchive(const std::string& osPath) {
    constexpr std::size_t kEndRecord = 22;
    std::FILE* file = OpenArchiveFile(osPath.c_str());
    if (!file) return false;
    unsigned char record[kEndRecord];
    bool empty = std::fread(record, 1, kEndRecord, file) == kEndRecord && std::fseek(file, 0, SEEK_END) == 0;
    long size = empty ? std::ftell(file) : -1;
    std::fclose(file);
    if (!empty) return false;
    auto u16 = [&](int at) { return record[at] | (record[at + 1] << 8); };
    static constexpr unsigned char kSignature[] = {'P', 'K', 5, 6};
    for (int i = 0; i < 4; ++i)
        if (record[i] != kSignature[i]) return false;
    for (int at = 4; at < 20; ++at)  // disk numbers, entry counts, directory size and offset
        if (record[at] != 0) return false;
    return size == static_cast<long>(kEndRecord) + u16(20);
}

}  // namespace

Archive::~Archive() {
    (void)Close();  // the archive was only read: a failing close loses nothing, and a destructor has no one to tell
}

bool Archive::Open(std::string_view gbkPath) {
    auto os = fs::ToOsPath(gbkPath);
    if (!os || os->empty()) return false;
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenReadOnly;
    functions.zread_file = ReadUnlocked;
    unzFile opened = unzOpen2_64(os->c_str(), &functions);
    if (opened == nullptr && !IsEmptyArchive(*os)) return false;
    (void)Close();  // the old archive was only read; the new one is open either way
    handle_ = opened;
    emptyArchive_ = opened == nullptr;
    return true;
}

int Archive::Close() {
    emptyArchive_ = false;
    extractedBytes_ = 0;
    extracted_.clear();
    ForgetFolders();
    if (handle_ == nullptr) return kZipOk;
    int result = unzClose(Handle(handle_));
    handle_ = nullptr;
    return result;
}

int Archive::GetEntryCount(std::uint64_t& count) const {
    if (emptyArchive_) {
        count = 0;
        return kZipOk;
    }
    if (handle_ == nullptr) return kZipParamError;
    unz_global_info64 info;
    int result = unzGetGlobalInfo64(Handle(handle_), &info);
    if (result == kZipOk) count = info.number_entry;
    return result;
}

int Archive::GoToNextEntry() {
    if (emptyArchive_) return kZipEndOfList;
    return handle_ ? unzGoToNextFile(Handle(handle_)) : kZipParamError;
}

int Archive::OpenCurrentEntry() { return handle_ ? unzOpenCurrentFile(Handle(handle_)) : kZipParamError; }

int Archive::ReadCurrentEntry(char* buffer, unsigned size) {
    return handle_ ? unzReadCurrentFile(Handle(handle_), buffer, size) : kZipParamError;
}

int Archive::CloseCurrentEntry() { return handle_ ? unzCloseCurrentFile(Handle(handle_)) : kZipParamError; }

int Archive::GetCurrentEntryName(EntryName& name, std::size_t maxBytes) const {
    if (handle_ == nullptr) return kZipParamError;
    // minizip copies at most the buffer's length and adds no terminator when the name fills it, so the
    // stored length decides how much of the buffer is the name.
    std::string buffer(maxBytes, '\0');
    unz_file_info64 info;
    int result = unzGetCurrentFileInfo64(Handle(handle_), &info, maxBytes ? buffer.data() : nullptr, maxBytes, nullptr,
                                         0, nullptr, 0);
    if (result != kZipOk) return result;
    std::size_t length = info.size_filename < maxBytes ? info.size_filename : maxBytes;
    buffer.resize(length);
    name.bytes = std::move(buffer);
    name.utf8 = (info.flag & kUtf8NameFlag) != 0;
    name.complete = info.size_filename <= maxBytes;
    return kZipOk;
}

bool Archive::OverlapsExtracted(std::uint64_t begin, std::uint64_t end, std::uint64_t record) const {
    // The extents are disjoint, so only the last one that begins before `end` can reach past `begin`.
    auto next = extracted_.lower_bound(end);
    if (next == extracted_.begin()) return false;
    const Extent& last = std::prev(next)->second;
    return last.end > begin && last.record != record;
}

void Archive::ForgetFolders() {
    // Descriptors of folders opened for lookups only: closing them cannot lose anything.
    if (folderFd_ >= 0 && folderFd_ != rootFd_) ::close(folderFd_);
    if (rootFd_ >= 0) ::close(rootFd_);
    folderFd_ = rootFd_ = -1;
    root_.clear();
    folder_.clear();
}

int Archive::OpenFolder(std::string_view gbkRoot, const std::vector<std::string>& folders) {
    if (rootFd_ < 0 || root_ != gbkRoot) {
        ForgetFolders();
        auto os = fs::ToOsPath(gbkRoot);
        if (!os || os->empty()) return -1;
        int fd = ::open(os->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            std::error_code ec;
            std::filesystem::create_directories(*os, ec);  // the caller's own path: made as asked
            fd = ::open(os->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        }
        if (fd < 0) return -1;
        rootFd_ = folderFd_ = fd;
        root_ = gbkRoot;
    }
    if (folders == folder_) return folderFd_;
    int fd = rootFd_;
    for (const std::string& name : folders) {
        // O_NOFOLLOW with O_DIRECTORY: a link in a folder's place fails here, whatever it points at.
        int next = ::openat(fd, name.c_str(), kFolderFlags);
        if (next < 0 && errno == ENOENT && (::mkdirat(fd, name.c_str(), 0777) == 0 || errno == EEXIST))
            next = ::openat(fd, name.c_str(), kFolderFlags);
        if (fd != rootFd_) ::close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    if (folderFd_ != rootFd_) ::close(folderFd_);
    folderFd_ = fd;
    folder_ = folders;
    return fd;
}

ExtractStatus Archive::ExtractCurrentEntry(std::string_view gbkRoot, std::string_view relative,
                                           const ExtractLimits& limits) {
    if (handle_ == nullptr) return ExtractStatus::EntryNotOpened;
    unzFile file = Handle(handle_);
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ExtractStatus::EntryNotOpened;

    bool isFolder = relative.ends_with('/');
    if (isFolder) relative.remove_suffix(1);
    auto names = OsNames(relative);
    if (!names) return ExtractStatus::NotCreated;
    if (isFolder) return OpenFolder(gbkRoot, *names) >= 0 ? ExtractStatus::FolderMade : ExtractStatus::NotCreated;
    std::string name = std::move(names->back());
    names->pop_back();

    // What the entry admits to; the bytes are counted while they are written as well.
    std::uint64_t archiveLeft = limits.archiveBytes > extractedBytes_ ? limits.archiveBytes - extractedBytes_ : 0;
    if (info.uncompressed_size > limits.entryBytes) return ExtractStatus::TooLarge;
    if (info.uncompressed_size > archiveLeft) return ExtractStatus::ArchiveTooLarge;
    if (unzOpenCurrentFile(file) != UNZ_OK) return ExtractStatus::EntryNotOpened;
    // Where the entry's compressed data lies in the archive; an entry without data shares nothing.
    std::uint64_t begin = static_cast<std::uint64_t>(unzGetCurrentFileZStreamPos64(file));
    std::uint64_t end = begin + info.compressed_size;
    std::uint64_t record = unzGetOffset64(file);
    ExtractStatus status = ExtractStatus::Written;
    if (info.compressed_size > 0 && OverlapsExtracted(begin, end, record)) status = ExtractStatus::Overlapping;
    int folderFd = status == ExtractStatus::Written ? OpenFolder(gbkRoot, *names) : -1;
    if (status == ExtractStatus::Written && folderFd < 0) status = ExtractStatus::NotCreated;
    if (status != ExtractStatus::Written) {
        (void)unzCloseCurrentFile(file);  // nothing was read: there is no CRC-32 to learn about
        return status;
    }
    if (info.compressed_size > 0) extracted_.emplace(begin, Extent{end, record});

    auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
    if (AlreadyInPlace(folderFd, name, info.uncompressed_size, info.crc, block.get())) {
        (void)unzCloseCurrentFile(file);  // the entry was not read; its CRC-32 was compared with the file's
        extractedBytes_ += info.uncompressed_size;
        return ExtractStatus::Written;
    }
    std::uint64_t cap = std::min(limits.entryBytes, archiveLeft);
    bool filled = false;
    bool replaced = fs::ReplaceFileIn(folderFd, name, [&](int fd) {
        filled = true;
        std::uint64_t written = 0;
        for (;;) {
            int n = unzReadCurrentFile(file, block.get(), kCopyBlock);
            if (n == 0) break;
            if (n < 0) {
                status = ExtractStatus::ReadFailed;
                break;
            }
            if (written + static_cast<std::uint64_t>(n) > cap) {
                status = written + static_cast<std::uint64_t>(n) > limits.entryBytes ? ExtractStatus::TooLarge
                                                                                     : ExtractStatus::ArchiveTooLarge;
                break;
            }
            if (!WriteAll(fd, block.get(), static_cast<std::size_t>(n))) {
                status = ExtractStatus::WriteFailed;
                break;
            }
            written += static_cast<std::uint64_t>(n);
        }
        extractedBytes_ += written;
        int closed = unzCloseCurrentFile(file);  // the CRC-32 is checked here, after the last byte
        if (status == ExtractStatus::Written && closed != UNZ_OK) status = ExtractStatus::CheckFailed;
        return status == ExtractStatus::Written;
    });
    if (!filled) {
        (void)unzCloseCurrentFile(file);  // nothing was read: there is no CRC-32 to learn about
        return ExtractStatus::NotCreated;
    }
    if (!replaced && status == ExtractStatus::Written) status = ExtractStatus::NotReplaced;
    return status;
}

}  // namespace tavlok::zip
