#include "platform/replace_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace tavlok::fs {
namespace {

constexpr std::string_view kTemporaryPrefix = ".tavlok-";
constexpr int kRandomLetters = 6;
constexpr int kAttempts = 64;

// Six letters or digits. The name needs no secrecy (O_EXCL and O_NOFOLLOW keep a planted file or link out),
// only a low chance of meeting another writer's; a counter steps in when no random bytes are to be had.
std::string RandomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<std::uint32_t> counter{0};
    unsigned char bytes[kRandomLetters];
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        std::uint64_t mix = (static_cast<std::uint64_t>(::getpid()) << 32 | counter++) * 0x9E3779B97F4A7C15ull;
        for (unsigned char& b : bytes) {
            b = static_cast<unsigned char>(mix >> 56);
            mix <<= 8;
        }
    }
    std::string suffix(kRandomLetters, '\0');
    for (int i = 0; i < kRandomLetters; ++i) suffix[i] = kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    return suffix;
}

// A new empty file under a temporary name in the folder; -1 (errno set) when none could be made.
int CreateTemporaryIn(int folderFd, std::string& name) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        name = std::string(kTemporaryPrefix) + RandomSuffix();
        int fd = ::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool InGroup(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// The write bit of the class that applies to this process; for root any write bit (see the header).
bool ModeLetsUsWrite(const struct stat& st) {
    const uid_t user = ::geteuid();
    if (user == 0) return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    if (st.st_uid == user) return (st.st_mode & S_IWUSR) != 0;
    if (InGroup(st.st_gid)) return (st.st_mode & S_IWGRP) != 0;
    return (st.st_mode & S_IWOTH) != 0;
}

enum class WriteProtection { Ignore, Respect };

ReplaceOutcome Replace(int folderFd, const std::string& name, const FileFiller& fill, WriteProtection protection) {
    struct stat old;
    const bool hasOld = ::fstatat(folderFd, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
    if (hasOld && protection == WriteProtection::Respect && !ModeLetsUsWrite(old))
        return ReplaceOutcome::WriteProtected;
    std::string temporary;
    int fd = CreateTemporaryIn(folderFd, temporary);
    if (fd < 0) return ReplaceOutcome::Failed;
    // Permission bits only: set-user-id and the like stay with the file the user marked, not with new bytes.
    bool ok = !hasOld || ::fchmod(fd, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0;
    ok = ok && fill(fd);
    ok = ::close(fd) == 0 && ok;
    if (ok && ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0) return ReplaceOutcome::Replaced;
    ::unlinkat(folderFd, temporary.c_str(), 0);  // the write failed either way; this only tidies up
    return ReplaceOutcome::Failed;
}

ReplaceOutcome ReplaceAtPath(const std::string& osPath, const FileFiller& fill, WriteProtection protection) {
    if (osPath.empty() || osPath.back() == '/') return ReplaceOutcome::Failed;
    std::size_t slash = osPath.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : osPath.substr(0, slash);
    std::string name = slash == std::string::npos ? osPath : osPath.substr(slash + 1);
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return ReplaceOutcome::Failed;
    ReplaceOutcome outcome = Replace(folderFd, name, fill, protection);
    ::close(folderFd);  // opened for lookups only: closing it cannot lose anything
    return outcome;
}

}  // namespace

bool ReplaceFileIn(int folderFd, const std::string& name, const FileFiller& fill) {
    return Replace(folderFd, name, fill, WriteProtection::Ignore) == ReplaceOutcome::Replaced;
}

bool ReplaceFile(const std::string& osPath, const FileFiller& fill) {
    return ReplaceAtPath(osPath, fill, WriteProtection::Ignore) == ReplaceOutcome::Replaced;
}

ReplaceOutcome ReplaceFileUnlessWriteProtected(const std::string& osPath, const FileFiller& fill) {
    return ReplaceAtPath(osPath, fill, WriteProtection::Respect);
}

}  // namespace tavlok::fs
