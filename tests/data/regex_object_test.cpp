/*
 * Tests RegexObject, which compiles a pattern, runs it over a GBK subject and keeps the matches
 * for later reads by one-based match and group index. Execute reports whether the pattern compiled
 * and ran. The counts, match texts, byte positions and Replace all come from the last Execute, so
 * a failed run leaves nothing to read.
 */
#include "data/regex_object.h"

#include <gtest/gtest.h>

#include "support/gbk_assert.h"

namespace tavlok {
namespace {

// The flags after the subject are case sensitivity, multiline and global; ran is false in the
// table for the pattern that fails to compile and for the lookbehind.
TEST(RegexObject, ExecuteAndTheMatchCount) {
    struct Case {
        const char* pattern;
        const char* subject;
        bool caseSensitive, multiline, global;
        bool ran;
        int count;
    };
    // For x* over ab, the empty matches at 0, at 1 and at the end give three, each empty match
    // stepping on one character.
    const Case cases[] = {
        {"x", "abc", false, true, true, true, 0},        // no match still ran
        {"(a", "a", false, true, true, false, 0},        // does not compile
        {"(?<=a)b", "ab", false, true, true, false, 0},  // no lookbehind
        {"a", "aAa", false, true, true, true, 3},        // case ignored by default
        {"a", "aAa", true, true, true, true, 2},
        {"a", "aAa", false, true, false, true, 1},      // not global: the first only
        {"^b", "a\nb\nb", false, true, true, true, 2},  // multiline by default
        {"^b", "a\nb", false, false, true, true, 0},
        {"a$", "a\n", false, false, true, true, 0},
        {"x*", "ab", false, true, true, true, 3},  // empty matches step on and end
        {"", "", false, true, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " in " + c.subject);
        RegexObject regex;
        EXPECT_EQ(c.ran, regex.Execute(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global));
        EXPECT_EQ(c.count, regex.GetMatchCount());
    }
}

TEST(RegexObject, MatchesGroupsAndPositions) {
    RegexObject regex;
    // Positions are byte offsets in the GBK subject: the CJK characters before a match count two each.
    const Text subject = "标题<a href=\"x1\">第一</a> <A HREF=\"y2\">Second</A>";
    // GetPattern shows the stored pattern with each #引号 turned into a double quote, which is what
    // matches the quoted href values.
    ASSERT_TRUE(regex.Execute("<a href=#引号(.*?)#引号>(.*?)</a>( )?", subject, false, false, true, true));
    EXPECT_EQ("<a href=\"(.*?)\">(.*?)</a>( )?", regex.GetPattern());
    // Two matches because case is ignored, so the uppercase second link counts too.
    ASSERT_EQ(2, regex.GetMatchCount());
    EXPECT_EQ(3, regex.GetSubMatchCount());

    // position starts at a sentinel so each read is seen to overwrite it.
    int position = 99;
    EXPECT_GBK_EQ("<a href=\"x1\">第一</a> ", regex.GetMatch(1, &position));
    // The match starts after 标题, two CJK characters of two GBK bytes each, so at byte 4.
    EXPECT_EQ(4, position);
    EXPECT_EQ("y2", regex.GetSubMatch(2, 1, &position));
    EXPECT_EQ(static_cast<int>(subject.find("y2")), position);
    EXPECT_GBK_EQ("第一", regex.GetSubMatch(1, 2, &position));
    EXPECT_EQ(static_cast<int>(subject.find("第一")), position);
    // Group 3 is the optional space, absent after the second link, so its position reads -1.
    EXPECT_EQ("", regex.GetSubMatch(2, 3, &position));  // took no part
    EXPECT_EQ(-1, position);

    // Indexes are one-based: match 0, match 3 of two, group 0 and group 4 of three are all out of
    // range and give empty text with position -1.
    for (auto [index, sub] : {std::pair{0, 1}, {3, 1}, {1, 0}, {1, 4}, {-1, -1}}) {
        EXPECT_EQ("", regex.GetSubMatch(index, sub, &position));
        EXPECT_EQ(-1, position);
    }
    EXPECT_EQ("", regex.GetMatch(3, &position));
    EXPECT_EQ(-1, position);
}

// Replace rewrites the last subject with the last pattern, taking $n for groups, $& for the whole
// match, $$ for a dollar, and $` and $' for the text before and after the match.
TEST(RegexObject, ReplaceUsesTheLastExpressionAndSubject) {
    RegexObject regex;
    EXPECT_EQ("", regex.Replace("x"));  // nothing executed yet
    EXPECT_EQ("", regex.GetPattern());
    EXPECT_EQ(0, regex.GetMatchCount());
    EXPECT_EQ(0, regex.GetSubMatchCount());

    // 中 is not matched by \w here, so 中@c stays as it was.
    ASSERT_TRUE(regex.Execute("(\\w+)@(\\w+)", "a@b, 中@c, d@e"));
    EXPECT_GBK_EQ("b.a, 中@c, e.d", regex.Replace("$2.$1"));
    EXPECT_GBK_EQ("[a@b]$, 中@c, [d@e]$", regex.Replace("[$&]$$"));
    // Not global, so only the b is replaced, by the text before it and after it around a bar.
    ASSERT_TRUE(regex.Execute("b", "abc", false, true, false));
    EXPECT_EQ("a<a|c>c", regex.Replace("<$`|$'>"));

    // A failed compile still stores the pattern, yet Replace then gives empty text, as no matches
    // remain.
    EXPECT_FALSE(regex.Execute("(", "abc"));
    EXPECT_EQ("(", regex.GetPattern());
    EXPECT_EQ("", regex.Replace("x"));
}

// Copying takes the matches along, so rerunning the original leaves the copy's two digit matches
// in place.
TEST(RegexObject, CopiesKeepTheirMatches) {
    RegexObject regex;
    ASSERT_TRUE(regex.Execute("\\d", "1 2"));
    RegexObject copy = regex;
    ASSERT_TRUE(regex.Execute("x", "y"));
    EXPECT_EQ(0, regex.GetMatchCount());
    EXPECT_EQ(2, copy.GetMatchCount());
    EXPECT_EQ("2", copy.GetMatch(2));
}

TEST(RegexObject, RunawayPatternsFailInsteadOfCrashing) {
    RegexObject regex;
    // Deep backtracking over a long subject hits the engine's own limits: a failed Execute, not a crash.
    EXPECT_FALSE(regex.Execute("(.|\\n)*?$x", std::string(300000, 'a'), false, false, true));
    EXPECT_EQ(0, regex.GetMatchCount());
}

}  // namespace
}  // namespace tavlok
