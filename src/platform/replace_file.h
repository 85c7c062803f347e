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

enum class ReplaceOutcome { Replaced, WriteProtected, Failed };

// Fills a temporary file in the folder open as `folderFd` (created exclusively, never through a link, closed
// on exec) and renames it to `name` there (a link at `name` is replaced, not followed). The new file has the
// permissions of the file it replaces (the one a link at `name` leads to), so a file the user made private
// stays private; without one, those 0666 leaves after the umask. They are set before `fill` runs, so a writer
// that sets its own has the last word. False, with the temporary removed and an old file untouched, when
// `fill` or the rename fails.
[[nodiscard]] bool ReplaceFileIn(int folderFd, const std::string& name, const FileFiller& fill);

// The same for an OS path; the path's folder is opened as the caller gave it, links in it followed.
[[nodiscard]] bool ReplaceFile(const std::string& osPath, const FileFiller& fill);

// The same, except that a file the user has made read-only (for a link at the name, the file it leads to) is
// left as it is (WriteProtected, nothing written): for files that belong to the user, whose read-only mark is
// their way of saying "do not change this". Only the rename needs the folder's permission, so the file's own
// would never stop a replacement; its mode bits are asked instead, for the class that applies to this process
// (owner, group, others). Root, whom the OS lets write anything, counts as kept out when no write bit is set
// at all (chmod a-w).
[[nodiscard]] ReplaceOutcome ReplaceFileUnlessWriteProtected(const std::string& osPath, const FileFiller& fill);

}  // namespace tavlok::fs
