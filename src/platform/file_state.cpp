#include "platform/file_state.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/files.h"

namespace tavlok::fs {

std::optional<std::int64_t> FileSize(std::string_view path) {
    auto os = ToOsPath(path);
    struct stat st;
    if (!os || os->empty() || ::stat(os->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_size);
}

bool MoveFileReplacing(std::string_view from, std::string_view to) {
    auto osFrom = ToOsPath(from);
    auto osTo = ToOsPath(to);
    if (!osFrom || !osTo || osFrom->empty() || osTo->empty()) return false;
    struct stat st;
    // Only a file itself is put in place: a symbolic link renamed over the target would make every later
    // write to the target land wherever the link points.
    if (::lstat(osFrom->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::stat(osTo->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
    return std::rename(osFrom->c_str(), osTo->c_str()) == 0;
}

}  // namespace tavlok::fs
