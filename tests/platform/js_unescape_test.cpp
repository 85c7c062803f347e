#include "platform/js_unescape.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlok::js {
namespace {

using namespace std::string_literals;

TEST(JsUnescape, ReadsTheLiteralThenUnescapesIt) {
    struct Case {
        std::u16string body;
        std::u16string value;
    };
    const Case cases[] = {
        {u"", u""},
        {u"\\b\\f\\n\\r\\t\\v\\'\\\"\\\\\\/", u"\b\f\n\r\t\v'\"\\/"},
        {u"\\x41\\u4E2d\\uD83D\\uDE00", u"A\u4E2D\U0001F600"},
        // Legacy octal: as many digits as keep the value within one byte.
        {u"\\0|\\012|\\08|\\377|\\400|\\77|\\8\\9",
         u"\0|\n|\0"
         u"8|\u00FF| 0|?|89"s},
        // A backslash before a line end joins the lines.
        {u"a\\\nb\\\r\nc\\\rd\\\u2028e\\\u2029f", u"abcdef"},
        // unescape: %HH is a Latin-1 code point, %uHHHH a code unit; anything else stays.
        {u"%41%E4%u4e2D", u"A\u00E4\u4E2D"},
        {u"%zz%u12%U0041%4%", u"%zz%u12%U0041%4%"},
        {u"\\x25u0041\\u00254F", u"AO"},  // escapes that make percent escapes are unescaped too
        {u"%%41", u"%A"},
    };
    for (const auto& c : cases) {
        auto value = UnescapeStringLiteral(c.body);
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(c.value, *value);
    }
}

TEST(JsUnescape, RefusesWhatWouldNotCompile) {
    const std::u16string cases[] = {
        u"abc\\", u"a\nb", u"a\rb", u"a\u2028b", u"a\u2029b", u"a'b", u"\\x4", u"\\xG1", u"\\u12", u"\\u12G4",
    };
    for (const auto& c : cases) EXPECT_FALSE(UnescapeStringLiteral(c).has_value());
}

}  // namespace
}  // namespace tavlok::js
