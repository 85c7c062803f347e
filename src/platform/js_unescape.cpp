/*
 * Decodes a single-quoted literal body in two passes: LiteralValue applies the literal's escapes
 * and refuses what would not compile, then Unescape applies percent decoding to that value. HexRun
 * serves both passes for fixed-width hex runs. Both passes work in UTF-16 code units without
 * joining surrogates, and each escape yields at most one unit.
 */
#include "platform/js_unescape.h"

#include <cstddef>

namespace tavlok::js {
namespace {

bool IsLineTerminator(char16_t c) { return c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029'; }

// The one-letter escapes and the characters they stand for.
constexpr std::u16string_view kEscapeLetters = u"bfnrtv";
constexpr std::u16string_view kEscapeValues = u"\b\f\n\r\t\v";

bool IsOctalDigit(char16_t c) { return c >= u'0' && c <= u'7'; }

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// The value of `count` hex digits at s[i..], or -1 when they are not all there.
long HexRun(std::u16string_view s, std::size_t i, std::size_t count) {
    // Two tests, so that an i past the end cannot wrap s.size() - i. For example, size 5, i 4 and
    // count 2 fails because only one unit is left.
    if (s.size() < i || s.size() - i < count) return -1;
    long value = 0;
    for (std::size_t k = 0; k < count; ++k) {
        int digit = HexValue(s[i + k]);
        if (digit < 0) return -1;
        // Most significant digit first: "1F" gives 1*16 + 15 = 31, and four digits stay within
        // 0xFFFF.
        value = value * 16 + digit;
    }
    return value;
}

std::optional<std::u16string> LiteralValue(std::u16string_view body) {
    std::u16string out;
    out.reserve(body.size());
    std::size_t i = 0;
    const std::size_t n = body.size();
    while (i < n) {
        const char16_t c = body[i];
        // Either one would end the literal or break the script, so the whole body is refused
        // rather than partly decoded.
        if (IsLineTerminator(c) || c == u'\'') return std::nullopt;
        if (c != u'\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= n) return std::nullopt;  // the backslash would escape the closing quote
        const char16_t e = body[i + 1];
        i += 2;
        if (auto letter = kEscapeLetters.find(e); letter != std::u16string_view::npos) {
            // The two strings line up by position: 'n' sits at index 2 and picks LF.
            out.push_back(kEscapeValues[letter]);
            continue;
        }
        switch (e) {
            case u'x': {
                long v = HexRun(body, i, 2);
                if (v < 0) return std::nullopt;
                out.push_back(static_cast<char16_t>(v));
                i += 2;
                break;
            }
            case u'u': {
                long v = HexRun(body, i, 4);
                if (v < 0) return std::nullopt;
                out.push_back(static_cast<char16_t>(v));
                i += 4;
                break;
            }
            case u'\r':
                if (i < n && body[i] == u'\n') ++i;  // CR LF is one line end
                break;
            case u'\n':
            case u'\u2028':
            case u'\u2029':
                break;
            default:
                if (IsOctalDigit(e)) {
                    // Up to three digits, as long as the value stays within one byte.
                    unsigned value = e - u'0';
                    // \0-\3 take two more digits (at most \377, which is 255); \4-\7 take only
                    // one, so \477 is \47 (39) followed by a literal '7'.
                    const std::size_t maxMore = e <= u'3' ? 2 : 1;
                    for (std::size_t k = 0; k < maxMore && i < n && IsOctalDigit(body[i]); ++k, ++i)
                        value = value * 8 + (body[i] - u'0');
                    out.push_back(static_cast<char16_t>(value));
                } else {
                    out.push_back(e);  // \' \" \\ \/ \8 \9 and every other character stand for themselves
                }
        }
    }
    return out;
}

std::u16string Unescape(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == u'%') {
            // %u is tried first; without four hex digits it falls back to %HH, so "%u4" stays as
            // typed and "%41" gives 'A'.
            if (i + 1 < s.size() && s[i + 1] == u'u') {
                long v = HexRun(s, i + 2, 4);
                if (v >= 0) {
                    out.push_back(static_cast<char16_t>(v));
                    // Together with the loop's ++i, this passes all six units of %uHHHH.
                    i += 5;
                    continue;
                }
            }
            long v = HexRun(s, i + 1, 2);
            if (v >= 0) {
                out.push_back(static_cast<char16_t>(v));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::optional<std::u16string> UnescapeStringLiteral(std::u16string_view body) {
    // The percent pass sees the decoded value, so \x2541 becomes "%41" and then 'A'.
    auto value = LiteralValue(body);
    if (!value) return std::nullopt;
    return Unescape(*value);
}

}  // namespace tavlok::js
