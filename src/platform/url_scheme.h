#pragma once

#include <string_view>

#include "platform/text.h"

// Registers the program as the handler of a URL scheme the freedesktop.org way: a desktop entry in the
// user's applications folder whose MimeType is x-scheme-handler/<scheme>, made the default in the user's
// mimeapps.list. Desktop environments and xdg-open read both; no command has to run.
namespace tavlok {

// The user's base folders (GBK paths without a closing "/").
struct XdgFolders {
    Text dataHome;    // $XDG_DATA_HOME, by default ~/.local/share
    Text configHome;  // $XDG_CONFIG_HOME, by default ~/.config
};

// This user's folders. A variable that is unset, empty or relative is ignored, as the XDG Base Directory
// rules ask; both texts are "" when no home folder is known either.
XdgFolders UserXdgFolders();

// RFC 3986: a letter, then letters, digits, "+", "-" and ".". Longer names than this are not taken: the
// handler's display name (the scheme followed by "Protocol") was made for a 60-character field.
inline constexpr size_t kMaxUrlSchemeLength = 51;
bool IsValidUrlScheme(std::string_view scheme);

// The file name of the desktop entry made for a scheme (the scheme in lower case, as MIME types are
// compared).
Text UrlSchemeDesktopFileName(std::string_view scheme);

// Writes <dataHome>/applications/<UrlSchemeDesktopFileName> (Name "<scheme>Protocol", Exec the quoted
// program followed by %u so the URL arrives as one argument, the icon when given) and sets
// x-scheme-handler/<scheme> to it under [Default Applications] in <configHome>/mimeapps.list, keeping every
// other line of that file. Folders are made as needed; files are replaced atomically.
//
// Refused (false, reported, nothing written): a scheme that is not valid, a program that is not an
// absolute path, a program or icon holding a control character (a line break would add keys to the
// entry), texts with no UTF-8 form, and folders that are not given. False also when a file cannot be
// written.
bool RegisterUrlSchemeHandler(const XdgFolders& folders, std::string_view scheme, std::string_view icon,
                              std::string_view program);

}  // namespace tavlok
