#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The one text search of the program. GBK texts hold one- and two-byte characters, and the second byte
// of a two-byte character can look like ASCII ("\", "[", "@", letters), so a plain byte search finds
// "matches" that begin inside a character. These functions only accept matches that begin on a
// character boundary, with characters counted from the start of the text.
//
// A byte 0x81..0xFE followed by a byte 0x40..0x7E or 0x80..0xFE is one character; every other byte is a
// character of its own. On valid GBK this is exactly "a byte of 128 or more takes the next"; on other
// bytes (UTF-8 that was never converted, a cut-off text) it keeps quotes, colons and line ends whole.
//
// Ignoring case folds the Latin letters A-Z/a-z of one-byte characters only; the second byte of a
// two-byte character always compares exactly.
namespace tavlok::gbk {

inline constexpr std::size_t npos = std::string_view::npos;

constexpr bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
constexpr bool IsTrailByte(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

// Length (1 or 2) of the character that begins at byte offset i (i < text.size()).
inline std::size_t CharLength(std::string_view text, std::size_t i) {
    return i + 1 < text.size() && IsLeadByte(static_cast<unsigned char>(text[i])) &&
                   IsTrailByte(static_cast<unsigned char>(text[i + 1]))
               ? 2
               : 1;
}

// Offset of the first match beginning at or after `from`; npos when there is none or `needle` is empty.
std::size_t Find(std::string_view text, std::string_view needle, std::size_t from = 0, bool ignoreCase = false);

// Offset of the last match beginning at or before `last` (npos: anywhere); npos when there is none.
std::size_t FindLast(std::string_view text, std::string_view needle, std::size_t last = npos,
                     bool ignoreCase = false);

// Replaces the matches that begin at or after `from`, left to right, at most `maxCount` of them. Inserted
// text is never searched again, and bytes before `from` are kept as they are. An empty needle changes
// nothing.
std::string Replace(std::string_view text, std::string_view needle, std::string_view replacement,
                    std::size_t from = 0, std::size_t maxCount = npos, bool ignoreCase = false);

// The text without blanks at either end; a blank is the ASCII space or the GBK ideographic space (A1 A1) as a
// character of its own. Tabs and line ends are not blanks.
std::string_view TrimBlanks(std::string_view text);

}  // namespace tavlok::gbk
