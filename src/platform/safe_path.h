#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/text.h"

// Names that come from data (version ids, library coordinates, archive entries, log ids) become parts of
// paths only through these two functions, so no name can lead outside the folder it was meant for. A name
// that fails is refused whole; it is never "cleaned" into some other name.
namespace tavlok {

// True for a GBK text that may stand as one folder or file name: not empty, not "." or "..", and without
// "/", "\", ":", NUL or another control character (0x01-0x1F, DEL). Only whole characters count: the second
// byte of a two-byte character may be 0x5C without being a backslash.
bool IsSafePathComponent(std::string_view name);

// `root` followed by each component, joined with the path separator; "" when `root` is empty or any
// component is not safe. A closing separator of `root` is not doubled.
Text SafeJoin(std::string_view root, std::initializer_list<std::string_view> components);

// `root` followed by a relative path whose parts are separated by "/" (an archive entry, a Maven path); ""
// when any part is not safe, which also refuses a leading "/" and empty parts ("a//b").
Text SafeJoinPath(std::string_view root, std::string_view relative);

}  // namespace tavlok
