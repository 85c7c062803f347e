#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The size of a file, and putting a finished file in place, by GBK path.
namespace tavlok::fs {

// The length in bytes of what `path` leads to (links followed): a regular file's size; nullopt when the
// path is missing, unusable or not a regular file.
[[nodiscard]] std::optional<std::int64_t> FileSize(std::string_view path);

// Renames `from` to `to` in one step, replacing a file at `to`; a reader sees the old file or the new one,
// never half of either. False when either path is unusable, `from` is not a regular file (a symbolic link
// included), `to` is a folder, or the rename fails (across file systems, for one).
[[nodiscard]] bool MoveFileReplacing(std::string_view from, std::string_view to);

}  // namespace tavlok::fs
