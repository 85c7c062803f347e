#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/dialogs.h"
#include "platform/text.h"

// Small operations that the network, launch and window code share. None of them keeps state.
namespace tavlok {

// What TimedMessageBox returns for a box that closed itself: the dialog service's time-out code, reduced
// by one like every other answer.
inline constexpr int kTimedMessageBoxTimedOut = kMessageBoxTimedOut - 1;

// True when anything (a file, a folder) exists at `path`; false for an unusable path.
bool FileExists(std::string_view path);

// The text between the first `startMarker` found from `startPosition` (1-based; below 1 means the first
// byte, beyond the end finds nothing) and the next `endMarker` after it; "" when either is missing or
// empty. "#引号" in a marker stands for a double quote, so callers can write markers such as
// `name=#引号`. `ignoreCase` folds A-Z only.
Text TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker, int startPosition = 0,
                 bool ignoreCase = false);

// 1-based index of the first element equal to `value` (exact bytes), -1 when there is none.
int FindTextInArray(const std::vector<Text>& items, std::string_view value);

// Deletes the files in `folder` whose names match `pattern` (`*` any run of characters, `?` one GBK
// character, Latin letters in either case, `*.*` every name) and returns `countSoFar` plus the number
// deleted. A pattern without "." is refused with a message box and gives 0. `folder` receives its
// closing separator when it lacked one. Folders are never deleted, even when their names match;
// a symbolic link whose name matches is removed as a link. With `recursive`, the sub-folders whose names
// do not begin with "." are handled likewise; symbolic links to folders are never entered.
int DeleteFilesByPattern(Text& folder, std::string_view pattern, bool recursive = false, int countSoFar = 0);

// Shows a message box that closes itself after `timeoutMs` (0 or less: it waits for the user) and returns
// the answer minus one: 0 for OK, kTimedMessageBoxTimedOut when it closed itself. The title defaults to
// "友情提醒", the owner to the program's main window (none when it has no visible one). Callable from any
// thread.
int TimedMessageBox(std::string_view text, int type = 0, std::optional<Text> title = std::nullopt,
                    std::optional<WindowHandle> owner = std::nullopt, int timeoutMs = 5000);

}  // namespace tavlok
