#pragma once

#include <string_view>

// Copying one file by GBK path.
namespace tavlok::fs {

// Copies the bytes and permission bits of a regular file (links followed) to `target`, replacing a file
// already there. The copy is written under a temporary name beside the target and renamed over it, so a
// failed copy leaves the old target as it was. False when the source is no regular file, the target is a
// folder, or anything fails.
[[nodiscard]] bool CopyFileReplacing(std::string_view source, std::string_view target);

}  // namespace tavlok::fs
