#pragma once

#include <initializer_list>
#include <string_view>

#include "platform/clock.h"
#include "platform/text.h"

// Small operations on GBK texts that the launch core shares. Positions are 1-based byte positions, a
// search that finds nothing gives -1, and every search steps over two-byte characters (see
// data/gbk_search.h). Start positions of 0 or less mean the first byte.
namespace tavlok {

// The text from its first byte up to the first separator found from `start`; "" when there is none.
Text TextBeforeSeparator(std::string_view text, std::string_view separator, int start = 0, bool ignoreCase = false);

// The bytes after the last separator; "" when there is none. With `start` above 0, only separators that
// begin at or before that position count.
Text TextAfterLastSeparator(std::string_view text, std::string_view separator, int start = 0,
                            bool ignoreCase = false);

// Position of the first `part` at or after `start`; -1 when there is none, `text` or `part` is empty, or
// `start` lies beyond the end.
int FindSubtext(std::string_view text, std::string_view part, int start = 0, bool ignoreCase = false);

struct TextPair {
    std::string_view find;
    std::string_view replacement;
};

// Applies the pairs in order, each to the result of the one before (a later pair sees what an earlier one
// inserted). Within one pair, inserted text is not searched again. `count` above 0 limits the replacements
// of each pair; bytes before `start` stay as they are; letter case is ignored unless `matchCase`. A pair
// with an empty find text changes nothing.
Text ReplaceTextPairs(std::string_view text, std::initializer_list<TextPair> pairs, int count = 0, int start = 0,
                      bool matchCase = false);

Text DropLeadingChars(std::string_view text, int n);
Text DropTrailingChars(std::string_view text, int n);

// The MD5 digest in hexadecimal: 32 digits, or with `middle` the 16 from the 9th; lower case unless
// `upper`. "" when no MD5 is available.
Text Md5Hex(std::string_view bytes, bool upper = false, bool middle = false);

// The bytes with every byte but ASCII letters, digits and `keptMarks` percent-encoded (upper-case hex).
Text PercentEncode(std::string_view bytes, std::string_view keptMarks);

// One path segment of a URL: the text's UTF-8 bytes with everything but the unreserved characters
// (letters, digits, "-", ".", "_", "~") percent-encoded, so a name from data can never add a "/", "?" or "#".
Text PercentEncodedSegment(std::string_view gbkText);

inline constexpr unsigned kCalgMd5 = 0x8003;

// "2024年5月1日8时3分" and the like: the seconds, then the minutes, are left out while they are 0, and the
// whole time at midnight.
Text ChineseDateTime(const CivilTime& t);

// The digest of `algorithm` (only MD5 is offered) as `length` bytes of upper-case hexadecimal; "" on
// failure or for an algorithm that is not offered.
Text CryptHashHex(std::string_view bytes, unsigned algorithm, int length);

}  // namespace tavlok
