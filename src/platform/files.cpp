/*
 * Implements the GBK-path file layer over POSIX calls. Each public function converts its path
 * through ToOsPath, which rejects and reports embedded NULs and invalid GBK, and then works on the
 * UTF-8 OS path. Reads go through ReadAll with a byte cap, and whole-file writes go through
 * ReplaceFile with a write-and-fsync callback. Listing converts each OS name back with FromOsPath
 * and keeps unconvertible names aside.
 */
#include "platform/files.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/replace_file.h"

namespace tavlok::fs {
namespace {

bool StatOf(std::string_view path, struct stat& st) {
    auto os = ToOsPath(path);
    return os && ::stat(os->c_str(), &st) == 0;
}

bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// fsync runs before success is returned, so the bytes reach the disk before the caller puts the
// file in place.
bool WriteAndSync(int fd, std::string_view bytes) { return WriteAll(fd, bytes) && ::fsync(fd) == 0; }

// Reads `fd` to its end into `bytes`; false on a read error and once more than `maxBytes` came.
bool ReadAll(int fd, Bytes& bytes, std::uint64_t maxBytes) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        // The check compares against the room left rather than computing size plus n, so a cap of
        // UINT64_MAX cannot overflow. For example, a cap of 100 with 90 bytes held rejects a chunk
        // of 11.
        if (static_cast<std::uint64_t>(n) > maxBytes - bytes.size()) return false;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

std::optional<std::string> ToOsPath(std::string_view gbkPath) {
    // A NUL would cut the C string seen by the OS calls, which would then name a different path.
    if (gbkPath.find('\0') != std::string_view::npos) {
        ReportProblem("路径中含有空字符，已拒绝");
        return std::nullopt;
    }
    auto os = codec::GbkToUtf8Strict(gbkPath);
    // The strict conversion failed, so the reported path goes through the non-strict conversions
    // instead.
    if (!os) ReportProblem(Text("路径不是有效的 GBK 文本，已拒绝：") + codec::Utf8ToGbk(codec::GbkToUtf8(gbkPath)));
    return os;
}

std::optional<Text> FromOsPath(std::string_view osPath) {
    auto gbk = codec::Utf8ToGbkStrict(osPath);
    if (!gbk) ReportProblem(Text("文件名无法用 GBK 表示，已跳过：") + codec::Utf8ToGbk(osPath));
    return gbk;
}

bool Exists(std::string_view path) {
    auto os = ToOsPath(path);
    struct stat st;
    // An empty OS path counts as missing.
    return os && !os->empty() && ::stat(os->c_str(), &st) == 0;
}

bool IsFolder(std::string_view path) {
    struct stat st;
    return StatOf(path, st) && S_ISDIR(st.st_mode);
}

bool IsRegularFile(std::string_view path) {
    struct stat st;
    return StatOf(path, st) && S_ISREG(st.st_mode);
}

bool IsFolderEmpty(std::string_view path) {
    auto os = ToOsPath(path);
    if (!os) return false;
    DIR* dir = ::opendir(os->c_str());
    if (!dir) return false;
    bool empty = true;
    // The loop stops at the first name other than "." and "..".
    while (dirent* e = ::readdir(dir)) {
        std::string_view name = e->d_name;
        if (name != "." && name != "..") {
            empty = false;
            break;
        }
    }
    ::closedir(dir);
    return empty;
}

bool MakeFolder(std::string_view path) {
    auto os = ToOsPath(path);
    return os && ::mkdir(os->c_str(), 0777) == 0;
}

bool RemoveEmptyFolder(std::string_view path) {
    auto os = ToOsPath(path);
    return os && ::rmdir(os->c_str()) == 0;
}

bool RemoveFile(std::string_view path) {
    auto os = ToOsPath(path);
    return os && ::unlink(os->c_str()) == 0;
}

FolderListing ListFolder(std::string_view folder) {
    FolderListing listing;
    auto os = ToOsPath(folder);
    if (!os) return listing;
    // The folder is opened as a descriptor first, so that fstatat below resolves entry names
    // relative to this very folder.
    int dfd = ::open(os->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return listing;
    DIR* dir = ::fdopendir(dfd);
    if (!dir) {
        ::close(dfd);
        return listing;
    }
    listing.ok = true;
    while (dirent* e = ::readdir(dir)) {
        std::string_view osName = e->d_name;
        if (osName == "." || osName == "..") continue;
        auto name = FromOsPath(osName);
        if (!name) {
            listing.unconvertible.emplace_back(osName);
            continue;
        }
        FolderEntry entry;
        entry.name = std::move(*name);
        unsigned char type = e->d_type;
        // d_type alone cannot tell what a link or an unknown entry leads to, so these entries are
        // examined with fstatat.
        if (type == DT_LNK || type == DT_UNKNOWN) {
            struct stat st;
            // For DT_UNKNOWN, this checks whether the entry is itself a link; if that stat fails,
            // isSymlink ends up false.
            if (type == DT_UNKNOWN && ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                entry.isSymlink = S_ISLNK(st.st_mode);
            else
                entry.isSymlink = type == DT_LNK;
            // The link is followed: a folder or regular file sets the type, and anything else,
            // including a dangling link, gives Other.
            if (::fstatat(dfd, e->d_name, &st, 0) == 0)
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            else
                type = DT_UNKNOWN;  // a dangling link
        }
        entry.kind = type == DT_DIR ? EntryKind::Folder : type == DT_REG ? EntryKind::File : EntryKind::Other;
        listing.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return listing;
}

std::optional<Bytes> ReadWholeFile(std::string_view path) {
    auto os = ToOsPath(path);
    if (!os) return std::nullopt;
    int fd = ::open(os->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    Bytes bytes;
    // There is no cap here, so the whole file is read whatever its size.
    const bool ok = ReadAll(fd, bytes, UINT64_MAX);
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

int OpenRegularFile(const std::string& osPath) {
    // O_NONBLOCK: opening a FIFO waits for a writer otherwise, before fstat could tell what it is.
    const int fd = ::open(osPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st;
    // Reads of a regular file do not wait anyway; the flag goes so that no file system can answer EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    // Only a regular file keeps its descriptor, which is switched back to blocking mode.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        return fd;
    ::close(fd);  // opened for reading only
    // errno is set after close, so the caller sees EINVAL for anything that is not a regular file.
    errno = EINVAL;
    return -1;
}

RegularRead ReadRegularOsFile(const std::string& osPath, std::uint64_t maxBytes, Bytes& bytes) {
    const int fd = OpenRegularFile(osPath);
    // errno comes from open, or is the EINVAL set above; only ENOENT means Missing.
    if (fd < 0) return errno == ENOENT ? RegularRead::Missing : RegularRead::Unreadable;
    struct stat st;
    // The size is checked before reading, and ReadAll caps again in case the file grows during the
    // read.
    const bool ok = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) <= maxBytes &&
                    ReadAll(fd, bytes, maxBytes);
    ::close(fd);
    return ok ? RegularRead::Read : RegularRead::Unreadable;
}

std::optional<Bytes> ReadRegularFile(std::string_view path, std::uint64_t maxBytes) {
    auto os = ToOsPath(path);
    Bytes bytes;
    // Missing and Unreadable both become nullopt here.
    if (!os || ReadRegularOsFile(*os, maxBytes, bytes) != RegularRead::Read) return std::nullopt;
    return bytes;
}

bool WriteWholeFile(std::string_view path, std::string_view bytes) {
    auto os = ToOsPath(path);
    // An empty path leaves no target to replace.
    if (!os || os->empty()) return false;
    return ReplaceFile(*os, [&](int fd) { return WriteAndSync(fd, bytes); });
}

ReplaceOutcome WriteWholeFileUnlessWriteProtected(std::string_view path, std::string_view bytes) {
    auto os = ToOsPath(path);
    if (!os || os->empty()) return ReplaceOutcome::Failed;
    // Only path failures become Failed here; otherwise the outcome of
    // ReplaceFileUnlessWriteProtected is returned as it is.
    return ReplaceFileUnlessWriteProtected(*os, [&](int fd) { return WriteAndSync(fd, bytes); });
}

}  // namespace tavlok::fs
