#include "platform/codec.h"

#include <gtest/gtest.h>

#include "support/gbk_assert.h"

namespace tavlok::codec {
namespace {

using test::Utf8;

TEST(Codec, LenientConversionsBothWays) {
    struct Case {
        std::string utf8;
        std::string gbk;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ascii", "plain ascii"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},  // 中文
        {"\xE2\x82\xAC", "\x80"},                          // the euro sign is one byte in code page 936
        {"\xE2\x80\x99", "\xA1\xAF"},                      // right single quotation mark
        {Utf8(u8"下载成功！"), "下载成功！"},
        // Long ASCII runs are converted in blocks: a character right after a block, and one inside the next.
        {std::string(16, 'a') + Utf8(u8"中") + std::string(37, 'b') + Utf8(u8"文"),
         std::string(16, 'a') + "中" + std::string(37, 'b') + "文"},
    };
    for (const auto& c : cases) {
        EXPECT_GBK_EQ(c.gbk, Utf8ToGbk(c.utf8));
        EXPECT_EQ(c.utf8, GbkToUtf8(c.gbk));
        EXPECT_GBK_EQ(c.gbk, Utf16ToGbk(GbkToUtf16(c.gbk)));
    }
}

TEST(Codec, LenientDecodingSubstitutesOnePerBadSequence) {
    // UTF-8: a stray continuation byte, a cut-off sequence, an overlong form, an encoded surrogate.
    EXPECT_EQ(u"a\uFFFDb", Utf8ToUtf16("a\x80" "b"));
    EXPECT_EQ(u"a\uFFFD", Utf8ToUtf16("a\xE4\xB8"));
    EXPECT_EQ(u"\uFFFDx", Utf8ToUtf16("\xC0\x80x"));
    EXPECT_EQ(u"\uFFFD!", Utf8ToUtf16("\xED\xA0\x80!"));
    // GBK: a byte that is never valid, a lead byte without a trail byte, a lead before ASCII.
    EXPECT_EQ(u"\uFFFD\u4E2D", GbkToUtf16("\xFF\xD6\xD0"));
    EXPECT_EQ(u"x\uFFFD", GbkToUtf16("x\xD6"));
    EXPECT_EQ(u"\uFFFD\"", GbkToUtf16("\xD6\""));
}

TEST(Codec, CharactersGbkCannotHoldBecomeOneQuestionMarkEach) {
    EXPECT_GBK_EQ("a?b", Utf8ToGbk(Utf8(u8"a😀b")));  // a surrogate pair is one character
    const char16_t thaiThenLoneSurrogate[] = {0x0E01, 0xD800};
    EXPECT_GBK_EQ("??", Utf16ToGbk(std::u16string_view(thaiThenLoneSurrogate, 2)));
    const char16_t loneLow[] = {0xDC00};
    EXPECT_EQ("\xEF\xBF\xBD", Utf16ToUtf8(std::u16string_view(loneLow, 1)));
}

TEST(Codec, StrictConversionsRefuseWhatTheyCannotConvert) {
    EXPECT_FALSE(Utf8ToGbkStrict(Utf8(u8"a😀b")));
    EXPECT_FALSE(Utf8ToGbkStrict("a\x80"));
    EXPECT_FALSE(GbkToUtf8Strict("x\xD6"));
    const char16_t loneHigh[] = {0xD800};
    EXPECT_FALSE(Utf16ToUtf8Strict(std::u16string_view(loneHigh, 1)));
    EXPECT_EQ(Utf8(u8"存档"), GbkToUtf8Strict("存档").value());
    EXPECT_EQ("存档", Utf8ToGbkStrict(Utf8(u8"存档")).value());
}

}  // namespace
}  // namespace tavlok::codec
