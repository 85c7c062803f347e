#include "platform/scratch_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "platform/codec.h"
#include "platform/files.h"
#include "platform/safe_path.h"

namespace tavlok::fs {

std::optional<Text> MakeUniqueFolder(std::string_view parent, std::string_view prefix) {
    if (parent.empty() || !IsSafePathComponent(Text(prefix) + "XXXXXX")) return std::nullopt;
    Text base(parent);
    if (!base.ends_with('/')) base += '/';
    auto os = ToOsPath(base + Text(prefix) + "XXXXXX");
    if (!os || ::mkdtemp(os->data()) == nullptr) return std::nullopt;
    // The six characters mkdtemp chose are ASCII letters and digits, so the GBK name ends the same way.
    return base + Text(prefix) + os->substr(os->size() - 6);
}

bool RemoveFolderTree(std::string_view path) {
    auto os = ToOsPath(path);
    if (!os || os->empty()) return false;
    std::error_code error;
    std::filesystem::remove_all(*os, error);
    return !error && !std::filesystem::exists(std::filesystem::symlink_status(*os, error));
}

}  // namespace tavlok::fs
