#include "platform/safe_path.h"

#include <gtest/gtest.h>

#include "support/gbk_assert.h"

namespace tavlok {
namespace {

using namespace std::string_view_literals;

TEST(SafePath, ComponentsThatStayInTheirFolder) {
    // A GBK character whose second byte is 0x5C is one character, not a backslash; trail bytes run from 0x40 up,
    // so none of them is a control character either.
    for (std::string_view name :
         {"1.20.1"sv, "lwjgl-3.3.1-natives-linux.jar"sv, "..a"sv, "a.."sv, "..."sv, "整合包"sv, "\x81\x5C"sv,
          "\xD5\x5C\xCE\xC4"sv, "\x81\x40"sv, "\x81\x7E"sv, "\xFE\xFE"sv, "a b~"sv})
        EXPECT_TRUE(IsSafePathComponent(name)) << test::Describe(name);
    for (std::string_view name : {""sv, "."sv, ".."sv, "a/b"sv, "/"sv, "a\\b"sv, "\\"sv, "C:"sv, "a:b"sv, "a\0b"sv,
                                  "\0"sv, "\x81\\\\"sv, "\x81/"sv})
        EXPECT_FALSE(IsSafePathComponent(name)) << test::Describe(name);
    // Control characters, alone or after a lead byte that they cannot complete.
    for (std::string_view name : {"new\nline"sv, "1.20.1\n"sv, "a\tb"sv, "a\rb"sv, "\x01"sv, "\x1F"sv, "del\x7F"sv,
                                  "\x7F"sv, "\x81\x7F"sv, "\x81\n"sv})
        EXPECT_FALSE(IsSafePathComponent(name)) << test::Describe(name);
}

TEST(SafePath, JoinsOnlyWhatStaysBelowTheRoot) {
    EXPECT_EQ("/g/versions/1.0/1.0.jar", SafeJoin("/g", {"versions", "1.0", "1.0.jar"}));
    EXPECT_EQ("/g/x", SafeJoin("/g/", {"x"}));
    EXPECT_EQ("/x", SafeJoin("/", {"x"}));
    EXPECT_EQ("/g", SafeJoin("/g", {}));
    EXPECT_EQ("", SafeJoin("", {"x"}));
    EXPECT_EQ("", SafeJoin("/g", {"versions", ".."}));
    EXPECT_EQ("", SafeJoin("/g", {"a/b"}));

    struct Case {
        std::string_view relative;
        std::string_view expected;
    };
    const Case cases[] = {
        {"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar", "/n/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar"},
        {"META-INF/MANIFEST.MF", "/n/META-INF/MANIFEST.MF"},
        {"资源/说明.txt", "/n/资源/说明.txt"},
        {"../e", ""},
        {"a/../../e", ""},
        {"/e", ""},
        {"..\\e", ""},
        {"C:e", ""},
        {"C:/x", ""},
        {"a\\b", ""},
        {"a//b", ""},
        {"./x", ""},
        {"a/", ""},
        {"", ""},
        {"a\0b"sv, ""},
        {"a/new\nline/b"sv, ""},
    };
    for (const Case& c : cases) EXPECT_GBK_EQ(c.expected, SafeJoinPath("/n", c.relative)) << test::Describe(c.relative);
}

}  // namespace
}  // namespace tavlok
