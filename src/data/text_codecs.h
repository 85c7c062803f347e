#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

// The conversions between the program's GBK texts and the UTF-8 of servers and game files, and the
// decoder for the escaped error texts some servers send.
namespace tavlok {

// GBK text to UTF-8 bytes. Stops at the first NUL; a byte sequence that is not GBK becomes U+FFFD.
std::string GbkToUtf8(std::string_view text);

// UTF-8 bytes to GBK text. Stops at the first NUL and drops one leading byte-order mark (it has no GBK
// form and would otherwise turn into a '?' in front of every JSON file saved with one). A bad UTF-8
// sequence and a character GBK cannot hold each become one '?'; the rest of the text is kept.
Text Utf8ToGbk(std::string_view utf8);

// Resolves the backslash escapes (\n, \uXXXX, \\ ...) and the percent escapes (%XX, %uXXXX) of a GBK text
// the way a JavaScript string literal followed by unescape() would, so a double-escaped text comes out
// plain too. Apostrophes and CR LF line ends come through unchanged; a right single quotation mark comes out
// as an apostrophe, and a lone CR at the very start is dropped. A text that is not a valid escaped
// text (a trailing backslash, a bare line end, a broken \x or \u) comes back exactly as given.
Text DecodeUnicodeEscapes(std::string_view text);

}  // namespace tavlok
