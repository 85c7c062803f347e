#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text.h"

// Conversions between GBK, UTF-8 and UTF-16. GBK goes through iconv's "CP936" table (which matches
// Windows code page 936 where the usual GBK tables differ, e.g. 0x80 <-> U+20AC); UTF-8 is handled here.
//
// Two flavours:
// - lenient (for data): every undecodable byte sequence becomes U+FFFD, every character the target
//   cannot hold becomes '?' (one per character; a surrogate pair is one character); nothing stops early;
// - strict (for names at the OS boundary and typed secrets): nullopt as soon as anything does not convert,
//   so a file name or password is never silently turned into a different one.
namespace tavlok::codec {

inline constexpr char16_t kReplacementChar = u'\uFFFD';
inline constexpr char kGbkSubstitute = '?';

std::u16string GbkToUtf16(std::string_view gbk);
std::u16string Utf8ToUtf16(std::string_view utf8);
Text Utf16ToGbk(std::u16string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-8 that may carry encoded surrogates (CESU-8, as script engines write it); a pair becomes its character.
std::u16string Cesu8ToUtf16(std::string_view cesu8);

// Direct lenient conversions (ASCII passes straight through).
std::string GbkToUtf8(std::string_view gbk);
Text Utf8ToGbk(std::string_view utf8);

std::optional<std::u16string> GbkToUtf16Strict(std::string_view gbk);
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);
std::optional<Text> Utf16ToGbkStrict(std::u16string_view text);
std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view text);
std::optional<std::string> GbkToUtf8Strict(std::string_view gbk);
std::optional<Text> Utf8ToGbkStrict(std::string_view utf8);

}  // namespace tavlok::codec
