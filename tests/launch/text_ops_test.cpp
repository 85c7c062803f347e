#include "launch/text_ops.h"

#include <gtest/gtest.h>

#include "support/gbk_assert.h"

namespace tavlok {
namespace {

TEST(TextOps, CuttingAtSeparators) {
    EXPECT_GBK_EQ("mirror.example", TextBeforeSeparator("mirror.example:8080", ":"));
    EXPECT_GBK_EQ("c", TextAfterLastSeparator("a:b:c", ":"));
    EXPECT_GBK_EQ("", TextBeforeSeparator("no separator", ":"));
    EXPECT_GBK_EQ("", TextAfterLastSeparator("no separator", ":"));
    EXPECT_GBK_EQ("", TextBeforeSeparator("", ":"));
    // The result always starts at the first byte; the start only moves where the search begins.
    EXPECT_GBK_EQ("a:b", TextBeforeSeparator("a:b:c", ":", 3));
    EXPECT_GBK_EQ("", TextBeforeSeparator("a:b", ":", 10));
    EXPECT_GBK_EQ("b:c", TextAfterLastSeparator("a:b:c", ":", 2));
    EXPECT_GBK_EQ("net.Example", TextBeforeSeparator("net.ExampleSEPx", "sep", 0, true));
    // A backslash that is the second byte of 乗 is not a separator.
    EXPECT_GBK_EQ("libs\\乗", TextBeforeSeparator("libs\\乗\\x", "\\", 6));
    EXPECT_GBK_EQ("x", TextAfterLastSeparator("乗\\x", "\\"));
    EXPECT_GBK_EQ("", TextAfterLastSeparator("a乗", "\\"));
}

TEST(TextOps, FindSubtextPositionsAreOneBased) {
    struct Case {
        std::string_view text, part;
        int start;
        bool ignoreCase;
        int expected;
    };
    const Case cases[] = {
        {"", "x", 0, false, -1},           {"abc", "", 0, false, -1},   {"abcabc", "bc", 0, false, 2},
        {"abcabc", "bc", 3, false, 5},     {"abcabc", "bc", -4, false, 2}, {"abc", "c", 4, false, -1},
        {"abc", "c", 100, false, -1},      {"ABC", "bc", 0, true, 2},   {"ABC", "bc", 0, false, -1},
        {"乗\\", "\\", 0, false, 3},       {"中文abc", "abc", 0, false, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, FindSubtext(c.text, c.part, c.start, c.ignoreCase))
            << test::Describe(c.text) << " / " << test::Describe(c.part) << " from " << c.start;
}

TEST(TextOps, ReplaceTextPairsRunsPairsInOrder) {
    // The first pair runs over the whole text before the second sees it.
    EXPECT_GBK_EQ("a\\\\b\\c", ReplaceTextPairs("a//b\\\\c", {{"\\\\", "\\"}, {"/", "\\"}}));
    // A later pair sees what an earlier one inserted.
    EXPECT_GBK_EQ("z", ReplaceTextPairs("x", {{"x", "y"}, {"y", "z"}}));
    // Case is ignored unless asked for.
    EXPECT_GBK_EQ("https://a/B", ReplaceTextPairs("HTTP://a/B", {{"http://", "https://"}}));
    EXPECT_GBK_EQ("HTTP://a/B", ReplaceTextPairs("HTTP://a/B", {{"http://", "https://"}}, 0, 0, true));
    // The count limits each pair; bytes before the start stay.
    EXPECT_GBK_EQ("bba", ReplaceTextPairs("aaa", {{"a", "b"}}, 2));
    EXPECT_GBK_EQ("abb", ReplaceTextPairs("aaa", {{"a", "b"}}, 0, 2));
    EXPECT_GBK_EQ("ab", ReplaceTextPairs("ab", {{"", "x"}, {"b", "b"}}));
    // The backslash inside 乗 is left alone.
    EXPECT_GBK_EQ("乗/", ReplaceTextPairs("乗\\", {{"\\", "/"}}));
}

TEST(TextOps, DroppingBytesAtEitherEnd) {
    EXPECT_GBK_EQ("cdef", DropLeadingChars("abcdef", 2));
    EXPECT_GBK_EQ("abcd", DropTrailingChars("abcdef", 2));
    EXPECT_GBK_EQ("", DropLeadingChars("ab", 5));
    EXPECT_GBK_EQ("", DropTrailingChars("ab", 5));
    EXPECT_GBK_EQ("ab", DropLeadingChars("ab", 0));
    EXPECT_GBK_EQ("ab", DropTrailingChars("ab", -1));
}

TEST(TextOps, Md5HexGivesTheStandardDigest) {
    // RFC 1321, appendix A.5.
    const std::pair<std::string_view, std::string_view> vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [input, digest] : vectors) EXPECT_EQ(digest, Md5Hex(input)) << input;
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", Md5Hex("abc", true));
    EXPECT_EQ("3cd24fb0d6963f7d", Md5Hex("abc", false, true));
    EXPECT_EQ("900150983CD24FB0D6963F7D28E17F72", CryptHashHex("abc", kCalgMd5, 16));
    EXPECT_EQ("", CryptHashHex("abc", 0x8004, 20));  // only MD5 is offered
}

}  // namespace
}  // namespace tavlok
