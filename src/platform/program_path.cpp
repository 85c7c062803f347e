/*
 * Reads /proc/self/exe into a growing buffer and converts the path to GBK; empty on any failure.
 */
#include "platform/program_path.h"

#include <unistd.h>
#include <string>

#include "platform/files.h"

namespace tavlok {

Text RunningProgramPath() {
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // A full buffer may hold a cut-off path, so it doubles and readlink is asked again.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return fs::FromOsPath(buffer).value_or(Text());
}

}  // namespace tavlok
