#include "platform/random.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace tavlok {
namespace {

std::atomic<bool> g_unavailable{false};

bool FromGetrandom(std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        // Blocks only until the kernel's pool was first seeded, early in the boot; never afterwards.
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return false;  // ENOSYS, EPERM from a filter: the device may still answer
        }
    }
    return true;
}

bool FromDevice(std::span<unsigned char> out) {
    int fd;
    do {
        fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(fd);
    return done == out.size();
}

}  // namespace

bool SystemRandomBytes(std::span<unsigned char> out) {
    if (g_unavailable.load()) return false;
    return FromGetrandom(out) || FromDevice(out);
}

void SetSystemRandomUnavailableForTesting(bool unavailable) { g_unavailable.store(unavailable); }

}  // namespace tavlok
