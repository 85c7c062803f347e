#include "data/text_codecs.h"

#include <gtest/gtest.h>

#include <string>

#include "support/gbk_assert.h"

namespace tavlok {
namespace {

using namespace std::string_literals;
using test::Utf8;

struct CodecCase {
    std::string utf8;
    std::string gbk;
};

TEST(TextCodecs, ConvertsBothWays) {
    const CodecCase cases[] = {
        {"", ""},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},  // 中文
        {"\xE2\x82\xAC", "\x80"},                          // the euro sign is one byte in code page 936
        {Utf8(u8"版本 1.20.1-forge 已安装！"), "版本 1.20.1-forge 已安装！"},
    };
    for (const auto& c : cases) {
        EXPECT_GBK_EQ(c.gbk, Utf8ToGbk(c.utf8));
        EXPECT_EQ(c.utf8, GbkToUtf8(c.gbk));
    }
}

TEST(TextCodecs, Utf8ToGbkKeepsWhatItCanAndDropsOneLeadingBom) {
    const CodecCase cases[] = {
        {Utf8(u8"a😀b"), "a?b"},                    // no GBK form: one '?' per character
        {"a\xFF" + Utf8(u8"中文"), "a?中文"},      // one bad byte: one substitute, rest kept
        {"\xEF\xBB\xBF{\"id\":1}", "{\"id\":1}"},  // a file saved with a byte-order mark
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", "?x"},       // only the first mark is dropped
        {"a\xEF\xBB\xBF", "a?"},                   // and only at the start
        {"ab\0"
         "cd"s,
         "ab"},  // a NUL ends the text
        {"\0"s + Utf8(u8"中"), ""},
    };
    for (const auto& c : cases) EXPECT_GBK_EQ(c.gbk, Utf8ToGbk(c.utf8)) << test::Describe(c.utf8);
}

TEST(TextCodecs, GbkToUtf8SubstitutesBadBytesAndStopsAtNul) {
    EXPECT_EQ("x\xEF\xBF\xBDy" + Utf8(u8"中"), GbkToUtf8("x\xFFy中"));
    EXPECT_EQ(Utf8(u8"中"), GbkToUtf8("中\0文"s));
}

struct DecodeCase {
    std::string in;
    std::string out;
};

TEST(DecodeUnicodeEscapes, DecodesEscapesAndKeepsQuotesAndLineEnds) {
    const DecodeCase cases[] = {
        {"", ""},
        {"\\u4E2D\\u6587", "\xD6\xD0\xCE\xC4"},
        {"a\\nb\\t\\\"c\\\"\\\\", "a\nb\t\"c\"\\"},
        {"it's", "it's"},
        {"\\'quoted\\'", "'quoted'"},
        {"%41%u4E2D", "A中"},
        {"{$}", "\r\n"},
        {"\xA1\xAF", "'"},  // a right single quotation mark comes out as an apostrophe
        {"\\u2019", "'"},
        {"\rabc", "abc"},  // a lone CR at the very start goes
        {"\r\nx\r\ny\r\n", "\r\nx\r\ny\r\n"},
        {"\\\\u0041", "A"},  // escaped twice, decoded twice
        {"\\x41\\101\\/", "AA/"},
        {"100%zz %u12 %", "100%zz %u12 %"},
        {"\\uD83D\\uDE00!", "?!"},  // a character beyond GBK is one '?'
        {"ab\\u0000cd", "ab"},
        // Second bytes of GBK characters that look like ASCII stay parts of their characters.
        {"\xD5\x5Cu0041", "\xD5\x5Cu0041"},        // 誠 is D5 5C
        {"\xD5\x7B$}", "\xD5\x7B$}"},              // 調 is D5 7B
        {"\xB0\xA1\xAF\x40", "\xB0\xA1\xAF\x40"},  // 啊疈 holds A1 AF across two characters
        {"Invalid credentials. \\u5BC6\\u7801\\u9519\\u8BEF\\uFF0C\\u8BF7\\u91CD\\u8BD5\\u3002 Can't log in.",
         "Invalid credentials. 密码错误，请重试。 Can't log in."},
    };
    for (const auto& c : cases) EXPECT_GBK_EQ(c.out, DecodeUnicodeEscapes(c.in)) << test::Describe(c.in);
}

TEST(DecodeUnicodeEscapes, GivesBackTextItCannotDecodeUnchanged) {
    const std::string cases[] = {
        "abc\\",                     // trailing backslash
        "a\nb",                      // bare LF
        "a\rb",                      // CR that is not the first byte and not before LF
        "\\x4G",                     // broken \x
        "it's\r\nbroken \\u4E2D\\",  // apostrophes, line ends and escapes all as they came
    };
    for (const auto& c : cases) EXPECT_GBK_EQ(c, DecodeUnicodeEscapes(c));
}

}  // namespace
}  // namespace tavlok
