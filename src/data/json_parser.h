#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "data/json_node.h"

// The JSON text scanner: one left-to-right pass over UTF-16 text into a target node. Lenient: single quotes
// work like double quotes, keys may be unquoted, a text without brackets becomes one scalar, bare words that
// are not null, true, false or numbers become raw tokens, and a closing bracket need not match its opener.
namespace tavlok {

enum JsonParseResult : int32_t {
    ParseOk = 0,
    ParseInsertFailed = -1,
    ParseNoInput = -2,
    ParseOutOfMemory = -3,
    ParseKeyMissing = -4,
    ParseBadStructure = -5,
    ParseEmptyElement = -7,
    ParseColonInArray = -8,
};

// Open containers allowed at once; deeper input fails with ParseBadStructure instead of exhausting the stack.
inline constexpr int32_t kMaxJsonNesting = 512;

// Parses `text` into `target` (emptied first, type kept, identity kept). An empty text gives ParseOk and
// leaves the target as it was; every failure leaves the target emptied. `unescape` decodes \u escapes
// (\" \\ \/ \b \t \n \r \f are always decoded), in keys and in every string, a top-level one included.
// A quoted key is taken as written, blanks and all (`{"":1}` has the empty key); an unquoted one is trimmed.
JsonParseResult ParseJsonText(JsonNode* target, std::u16string_view text, bool unescape);

// The scanner's variant for merging text into an existing tree: keys must be quoted, no top-level strings, a
// text without brackets parses to nothing.
JsonParseResult ParseJsonTextForMerge(JsonNode* target, std::u16string_view text, bool unescape);

// Token helpers of the scanner.
enum class NumberKind { NotNumber, Integer, Real };
NumberKind IsNumberToken(std::u16string_view token);
JsonNodeType ClassifyToken(std::u16string_view token);
// Both read the number at the start of the token (after characters up to the space) and stop at the first
// character that does not fit. Reals are correctly rounded (beyond the doubles: infinity or zero); integers
// are exact and saturate beyond the 64-bit range.
double ParseRealToken(std::u16string_view token);
int64_t ParseIntegerToken(std::u16string_view token);
std::u16string_view TrimWideText(std::u16string_view text);  // CR, LF, TAB and space at both ends
void UnescapeWideText(std::u16string& text, bool unescape);
bool HasVisibleChar(std::u16string_view text, size_t from, size_t to);

}  // namespace tavlok
