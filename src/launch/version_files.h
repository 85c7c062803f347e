#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/safe_path.h"  // IsSafePathComponent: version ids pass it before they become paths
#include "platform/text.h"

// The version files of the game folder: versions/<id>/<id>.json, UTF-8 JSON. A version may name its parent
// in "inheritsFrom"; it then adds to the parent's libraries and game arguments.
namespace tavlok {

// A chain longer than this is cut off there (and reported): no real loader stacks that many versions.
inline constexpr int kMaxVersionChainLength = 16;

// Real version files are a few hundred kilobytes; one near this is no version file, and is not read into memory.
inline constexpr std::uint64_t kVersionFileSizeLimit = std::uint64_t{16} << 20;

// <gameDir>/versions/<id>/<id>.json; "" (reported) for an id that is not a safe path component.
Text VersionFilePath(std::string_view gameDir, std::string_view id);

// The version file converted to GBK; "" when it is missing, unreadable or the id is refused. Only a regular file
// of at most kVersionFileSizeLimit bytes is read: anything else put at the path (a FIFO, a link to a device, a
// folder, a larger file) is reported and reads as "", as a missing file does.
Text ReadVersionFile(std::string_view gameDir, std::string_view id);

// Appends the inheritance chain of `version` to `chain`: the version first, then its parent, the parent's
// parent and so on. A parent whose file is missing is still appended and ends the walk. The walk also
// ends (reported) at an id already in the chain, at an id that cannot be a folder name (not appended),
// and after kMaxVersionChainLength ids.
void ListVersionChain(std::string_view gameDir, std::string_view version, std::vector<Text>& chain);

// The game-argument template joined over the chain of `version` ("" when no file has one): the legacy
// "minecraftArguments" text, and the text items of "arguments.game" (or, when it has none, the values of
// its conditional items), child before parent, each piece left out when the text so far already holds it.
Text BuildGameArgumentTemplate(std::string_view gameDir, std::string_view version);

}  // namespace tavlok
