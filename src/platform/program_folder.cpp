/*
 * Finds the running executable through the /proc/self/exe link and gives its folder or full path
 * as GBK text. The folder is worked out once and kept; a test override, guarded by the same mutex,
 * takes its place while set.
 */
#include "platform/program_folder.h"

#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/files.h"

namespace tavlok {
namespace {

std::mutex g_mutex;
std::optional<Text> g_override;

// The executable's path in the OS's form; "" when it cannot be read.
std::string ReadExecutablePath() {
    std::string buffer(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        // readlink neither terminates the text nor reports cutting it short, so a result that
        // fills the buffer may be cut, and the buffer doubles instead.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

Text ReadProgramFolder() {
    std::string path = ReadExecutablePath();
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    path.resize(slash == 0 ? 1 : slash);
    return fs::FromOsPath(path).value_or(Text());
}

}  // namespace

Text ProgramFolder() {
    std::lock_guard lock(g_mutex);
    if (g_override) return *g_override;
    static const Text folder = ReadProgramFolder();
    return folder;
}

Text RunningProgramPath() {
    std::string path = ReadExecutablePath();
    return path.empty() ? Text() : fs::FromOsPath(path).value_or(Text());
}

void SetProgramFolderForTesting(std::optional<Text> folder) {
    std::lock_guard lock(g_mutex);
    g_override = std::move(folder);
}

}  // namespace tavlok
