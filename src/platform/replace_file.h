#pragma once

#include <functional>
#include <string>

// Replacing a file whole, for every writer of the platform layer that must never leave half a file: the
// bytes go to a new temporary file in the target's folder, which is renamed over the target only when
// every byte is there. The temporary's name is short and of our own (".tavlok-" and six random letters
// or digits), never the target's name with something appended: a target whose name is already as long as
// the file system allows must still be writable this way. OS paths and names only; callers convert.
namespace tavlok::fs {

// What a writer does with the open temporary file: true when every byte is written.
using FileFiller = std::function<bool(int fd)>;

// Fills a temporary file in the folder open as `folderFd` (created exclusively, never through a link, closed
// on exec, with the permissions 0666 leaves after the umask) and renames it to `name` there (a link at
// `name` is replaced, not followed). False, with the temporary removed and an old file untouched, when
// `fill` or the rename fails.
[[nodiscard]] bool ReplaceFileIn(int folderFd, const std::string& name, const FileFiller& fill);

// The same for an OS path; the path's folder is opened as the caller gave it, links in it followed.
[[nodiscard]] bool ReplaceFile(const std::string& osPath, const FileFiller& fill);

}  // namespace tavlok::fs
