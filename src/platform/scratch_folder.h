#pragma once

#include <optional>
#include <string_view>

#include "platform/text.h"

// Folders that one operation makes for its own passing files and removes again. A folder a caller names is
// only ever a place to make such a folder in: it is never emptied or removed, whatever it holds.
namespace tavlok::fs {

// Makes a new folder, readable by the owner only, in `parent` (which must exist): `prefix` followed by six
// characters no other folder there has. Its GBK path without a closing "/", or nullopt when it cannot be
// made (a missing parent, no room, a prefix that is not a plain name).
[[nodiscard]] std::optional<Text> MakeUniqueFolder(std::string_view parent, std::string_view prefix);

// Removes the folder with everything in it; links inside are removed as links, never followed. True when
// nothing is left at `path` (also when there was nothing).
[[nodiscard]] bool RemoveFolderTree(std::string_view path);

}  // namespace tavlok::fs
