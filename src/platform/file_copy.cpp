/*
 * Copies a regular file over a target through ReplaceFile. The source is opened and checked first.
 * Its bytes are then streamed into the descriptor that ReplaceFile hands over, and its permission
 * bits are set there. Descriptor closes the source on every return path.
 */
#include "platform/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <string>

#include "platform/files.h"
#include "platform/replace_file.h"

namespace tavlok::fs {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool CopyBytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than offered, so the loop runs until the whole chunk is
        // written, retrying after a signal.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

}  // namespace

bool CopyFileReplacing(std::string_view source, std::string_view target) {
    auto from = ToOsPath(source);
    auto to = ToOsPath(target);
    if (!from || !to || from->empty() || to->empty()) return false;
    Descriptor in(::open(from->c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    // fstat on the open descriptor checks the very file that will be read, even if the path
    // changes afterwards.
    if (in.get() < 0 || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    struct stat targetStat;
    if (::stat(to->c_str(), &targetStat) == 0 && S_ISDIR(targetStat.st_mode)) return false;

    // The mask 07777 keeps the permission, setuid/setgid and sticky bits and drops the file-type
    // bits.
    return ReplaceFile(*to,
                       [&](int out) { return CopyBytes(in.get(), out) && ::fchmod(out, st.st_mode & 07777) == 0; });
}

}  // namespace tavlok::fs
