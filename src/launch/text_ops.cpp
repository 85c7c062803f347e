/*
 * Converts the header's 1-based positions to the 0-based byte offsets that the gbk search routines
 * take, and back again for FindSubtext. It also percent-encodes text, formats MD5 digests as hex
 * and writes Chinese date stamps. Md5Hex builds on CryptHashHex, and PercentEncodedSegment on
 * PercentEncode.
 */
#include "launch/text_ops.h"

#include <algorithm>

#include "data/gbk_search.h"
#include "data/text_codecs.h"
#include "platform/digest.h"

namespace tavlok {
namespace {

// A start of 0, 1 or below both map to offset 0; a start of 5 maps to offset 4.
size_t StartOffset(int start) { return start <= 1 ? 0 : static_cast<size_t>(start) - 1; }

}  // namespace

Text TextBeforeSeparator(std::string_view text, std::string_view separator, int start, bool ignoreCase) {
    size_t at = gbk::Find(text, separator, StartOffset(start), ignoreCase);
    return at == gbk::npos ? Text() : Text(text.substr(0, at));
}

Text TextAfterLastSeparator(std::string_view text, std::string_view separator, int start, bool ignoreCase) {
    // A start of 0 or less gives npos, so the search covers the whole text instead of stopping at
    // offset 0.
    size_t at = gbk::FindLast(text, separator, start <= 0 ? gbk::npos : StartOffset(start), ignoreCase);
    return at == gbk::npos ? Text() : Text(text.substr(at + separator.size()));
}

int FindSubtext(std::string_view text, std::string_view part, int start, bool ignoreCase) {
    size_t at = gbk::Find(text, part, StartOffset(start), ignoreCase);
    // The 0-based hit goes back to a 1-based position: "b" in "abc" gives 2.
    return at == gbk::npos ? -1 : static_cast<int>(at + 1);
}

Text ReplaceTextPairs(std::string_view text, std::initializer_list<TextPair> pairs, int count, int start,
                      bool matchCase) {
    Text result(text);
    // A count of 0 or less becomes npos, so each pair's replacements are unlimited.
    const size_t maxCount = count > 0 ? static_cast<size_t>(count) : gbk::npos;
    for (const TextPair& pair : pairs)
        result = gbk::Replace(result, pair.find, pair.replacement, StartOffset(start), maxCount, !matchCase);
    return result;
}

Text PercentEncode(std::string_view bytes, std::string_view keptMarks) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    Text encoded;
    encoded.reserve(bytes.size());
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const bool alnum = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        // The byte test keeps any byte of 0x80 or above from being kept through `keptMarks`, so
        // multi-byte text is always encoded: 0xE4 becomes "%E4".
        if (alnum || (byte < 0x80 && keptMarks.find(c) != std::string_view::npos)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

Text PercentEncodedSegment(std::string_view gbkText) { return PercentEncode(GbkToUtf8(gbkText), "-._~"); }

Text DropLeadingChars(std::string_view text, int n) {
    if (n <= 0) return Text(text);
    // std::min makes an `n` past the end give "" rather than throw.
    return Text(text.substr(std::min(text.size(), static_cast<size_t>(n))));
}

Text DropTrailingChars(std::string_view text, int n) {
    if (n <= 0) return Text(text);
    return Text(text.substr(0, text.size() - std::min(text.size(), static_cast<size_t>(n))));
}

Text Md5Hex(std::string_view bytes, bool upper, bool middle) {
    Text hex = CryptHashHex(bytes, kCalgMd5, 16);
    if (!upper)
        std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return c >= 'A' && c <= 'F' ? c + 32 : c; });
    // The min guard keeps an empty hex from a failed digest from throwing; otherwise this takes
    // digits 9 to 24.
    return middle ? hex.substr(std::min<size_t>(8, hex.size()), 16) : hex;
}

Text ChineseDateTime(const CivilTime& t) {
    Text stamp = std::to_string(t.year) + "年" + std::to_string(t.month) + "月" + std::to_string(t.day) + "日";
    // The checks run from seconds down, so 8:00:05 still prints "8时0分5秒".
    if (t.second != 0)
        stamp += std::to_string(t.hour) + "时" + std::to_string(t.minute) + "分" + std::to_string(t.second) + "秒";
    else if (t.minute != 0)
        stamp += std::to_string(t.hour) + "时" + std::to_string(t.minute) + "分";
    else if (t.hour != 0)
        stamp += std::to_string(t.hour) + "时";
    return stamp;
}

Text CryptHashHex(std::string_view bytes, unsigned algorithm, int length) {
    if (algorithm != kCalgMd5) return {};
    auto digest = Md5Digest(bytes);
    // `length` counts bytes, not digits: 16 gives 32 hex digits, and anything above the digest
    // size gives "".
    if (!digest || length <= 0 || static_cast<size_t>(length) > digest->size()) return {};
    static constexpr char kDigits[] = "0123456789ABCDEF";
    Text hex;
    for (int i = 0; i < length; ++i) {
        hex += kDigits[(*digest)[i] >> 4];
        hex += kDigits[(*digest)[i] & 0xF];
    }
    return hex;
}

}  // namespace tavlok
