#include "platform/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <ioapi.h>
#include <unzip.h>
#include <zlib.h>

#include "platform/files.h"

namespace tavlok::zip {
namespace {

constexpr unsigned kCopyBlock = 64 * 1024;
constexpr unsigned long kUtf8NameFlag = 1u << 11;

unzFile Handle(void* handle) { return static_cast<unzFile>(handle); }

// minizip's stdio functions, except that the archive is opened close-on-exec: a game started while an
// archive is open must not inherit it.
voidpf ZCALLBACK OpenCloseOnExec(voidpf /*opaque*/, const void* filename, int mode) {
    if (filename == nullptr || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return std::fopen(static_cast<const char*>(filename), "rbe");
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

// True when the target already holds exactly the entry's bytes (same size, same CRC-32): natives are unpacked
// before every launch, and rewriting an unchanged library only costs time and disk writes. A link is never
// taken for the file.
bool AlreadyInPlace(const std::string& target, std::uint64_t size, unsigned long crc, char* block) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) != size)
        return false;
    int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    uLong sum = crc32_z(0, nullptr, 0);
    std::uint64_t seen = 0;
    for (;;) {
        ssize_t n = ::read(fd, block, kCopyBlock);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0 && seen == size && sum == crc;
        }
        seen += static_cast<std::uint64_t>(n);
        sum = crc32_z(sum, reinterpret_cast<const Bytef*>(block), static_cast<z_size_t>(n));
    }
}

// A name of our own in the target's folder: short (the target's name may already be as long as the file
// system allows), hidden, and never one that exists (O_EXCL).
int CreateTemporaryFile(const std::filesystem::path& folder, std::string& name) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 8; ++attempt) {
        name =
            (folder / (".tavlok-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".part")).string();
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// True for an archive that consists of nothing but its end record, stating no entries (and perhaps a comment).
bool IsEmptyArchive(const std::string& osPath) {
    constexpr std::size_t kEndRecord = 22;
    std::FILE* file = std::fopen(osPath.c_str(), "rbe");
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

Archive::~Archive() { Close(); }

bool Archive::Open(std::string_view gbkPath) {
    auto os = fs::ToOsPath(gbkPath);
    if (!os || os->empty()) return false;
    zlib_filefunc64_def functions;
    fill_fopen64_filefunc(&functions);
    functions.zopen64_file = OpenCloseOnExec;
    unzFile opened = unzOpen2_64(os->c_str(), &functions);
    if (opened == nullptr && !IsEmptyArchive(*os)) return false;
    Close();
    handle_ = opened;
    emptyArchive_ = opened == nullptr;
    return true;
}

int Archive::Close() {
    emptyArchive_ = false;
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

ExtractStatus Archive::ExtractCurrentEntry(std::string_view gbkPath, std::uint64_t maxBytes) {
    if (handle_ == nullptr) return ExtractStatus::EntryNotOpened;
    unzFile file = Handle(handle_);
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(file, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ExtractStatus::EntryNotOpened;
    if (unzOpenCurrentFile(file) != UNZ_OK) return ExtractStatus::EntryNotOpened;

    auto os = fs::ToOsPath(gbkPath);
    if (!os || os->empty()) {
        unzCloseCurrentFile(file);
        return ExtractStatus::NotCreated;
    }
    std::filesystem::path target(*os);
    std::error_code ec;
    if (os->back() == '/') {
        std::filesystem::create_directories(target, ec);
        unzCloseCurrentFile(file);
        return ExtractStatus::NotCreated;
    }
    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::filesystem::create_directories(folder, ec);
    if (info.uncompressed_size > maxBytes) {  // what the entry admits to; the bytes are counted below as well
        unzCloseCurrentFile(file);
        return ExtractStatus::TooLarge;
    }

    auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
    if (AlreadyInPlace(*os, info.uncompressed_size, info.crc, block.get())) {
        unzCloseCurrentFile(file);
        return ExtractStatus::Written;
    }
    std::string temporary;
    int fd = CreateTemporaryFile(folder, temporary);
    if (fd < 0) {
        unzCloseCurrentFile(file);
        return ExtractStatus::NotCreated;
    }
    std::uint64_t written = 0;
    ExtractStatus status = ExtractStatus::Written;
    for (;;) {
        int n = unzReadCurrentFile(file, block.get(), kCopyBlock);
        if (n == 0) break;
        if (n < 0) {
            status = ExtractStatus::ReadFailed;
            break;
        }
        written += static_cast<std::uint64_t>(n);
        if (written > maxBytes) {
            status = ExtractStatus::TooLarge;
            break;
        }
        if (!WriteAll(fd, block.get(), static_cast<std::size_t>(n))) {
            status = ExtractStatus::WriteFailed;
            break;
        }
    }
    if (::close(fd) != 0 && status == ExtractStatus::Written) status = ExtractStatus::WriteFailed;
    int closed = unzCloseCurrentFile(file);  // the CRC-32 is checked here, after the last byte
    if (status == ExtractStatus::Written && closed != UNZ_OK) status = ExtractStatus::CheckFailed;
    if (status == ExtractStatus::Written && ::rename(temporary.c_str(), os->c_str()) != 0)
        status = ExtractStatus::NotReplaced;
    if (status != ExtractStatus::Written) ::unlink(temporary.c_str());
    return status;
}

}  // namespace tavlok::zip
