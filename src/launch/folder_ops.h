#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"

// Folder and system operations that the launch core shares. Paths are GBK texts with "/" as separator;
// a folder handed back by these operations ends with "/".
namespace tavlok {

// True on a 64-bit machine (x86_64, aarch64, ppc64le, s390x, riscv64, ...), whatever the launcher itself
// was built for. The name is kept because callers ask "may a 64-bit Java run here?".
bool IsWindows64Bit();

// The extension of the last segment of a path or URL, dot included: ".jar" for "mod 1.12.jar", ".jar?x=1"
// for a URL with a query. "" when the last segment (after "/" or a space) has no dot.
Text FileExtension(std::string_view path);

// True when the path leads to a folder (symbolic links followed).
bool FolderExists(std::string_view path);

// Makes the folder and its missing parents, one level at a time. A path that does not begin with "/" is
// taken inside the program's folder. On success `path` is written back absolute with a closing "/", and
// the result is 1 when something was made, 0 when the folder existed. On failure the result is -1, the
// levels this call made are removed again (only while empty; nothing that was there before is touched) and
// `path` is left absolute without its closing "/". A blank path gives -1 and stays as it was.
[[nodiscard]] int CreateFolderPath(Text& path);

// The folder that holds the path's last level, with its closing "/": "a/b/" for "a/b/c" and for "a/b/c/".
// "" when there is no "/" left.
Text ParentFolder(std::string_view path);

// False for a missing path or a file.
bool IsFolderEmpty(std::string_view folder);

// Appends the subfolders of `folder` (links to folders included, files and names beginning with "." left
// out) to `list`: their names, or with `fullPaths` the folder with its closing "/" followed by the name.
// The names of one call are appended sorted (see SortTexts), because the OS gives them in no useful order;
// `sort` sorts the whole list afterwards. Returns the count of `list`; a missing folder appends nothing.
int ListSubfolders(std::string_view folder, std::vector<Text>& list, bool fullPaths, bool sort);

// Sorts by the launcher's name order: Latin letters of one-byte characters compared without case, other
// bytes by value ("_x" before "a", "a" before "中"); texts that differ only in case put lower case first.
// With `ignoreCase` such texts count as equal. Equal texts keep their order; `descending` sorts the other
// way round.
void SortTexts(std::vector<Text>& list, bool descending, bool ignoreCase);

// Lets the window handle its waiting events during a long call on its thread; nothing on other threads.
void ProcessPendingEvents();

}  // namespace tavlok
