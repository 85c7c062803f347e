#include "data/gbk_search.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "support/gbk_assert.h"

namespace tavlok::gbk {
namespace {

TEST(GbkSearch, MatchesNeverBeginOnTheSecondByteOfACharacter) {
    // 乗 is 81 5C: its second byte is a backslash. 丄 is 81 41, its second byte an "A".
    const std::string text = "乗\\乗";  // 81 5C 5C 81 5C
    EXPECT_EQ(2u, Find(text, "\\"));
    EXPECT_EQ(2u, FindLast(text, "\\"));
    EXPECT_EQ(npos, Find("丄", "A"));
    EXPECT_EQ(npos, Find("\xB0[a]", "["));  // B0 5B is one character
    EXPECT_EQ(3u, Find("\xB0[a[", "["));
    // Bytes that cannot trail leave a lead byte on its own: the quote and the colon stay findable.
    EXPECT_EQ(1u, Find("\x81\"x\"", "\""));
    EXPECT_EQ(1u, Find("\x81:", ":"));
    // A text ending in a lone lead byte.
    EXPECT_EQ(npos, Find("ab\x81", "c"));
    EXPECT_EQ(2u, Find("ab\x81", "\x81"));
}

TEST(GbkSearch, IgnoringCaseFoldsOnlyOneByteCharacters) {
    EXPECT_EQ(0u, Find("USER-AGENT: x", "User-Agent:", 0, true));
    EXPECT_EQ(npos, Find("USER-AGENT: x", "User-Agent:"));
    EXPECT_EQ(npos, Find("\x81\x41", "\x81\x61", 0, true));  // 丄 is not 乤
    EXPECT_EQ(0u, Find("\x81\x41Z", "\x81\x41z", 0, true));
}

TEST(GbkSearch, StartAndLimitEdges) {
    EXPECT_EQ(npos, Find("abc", "", 0));
    EXPECT_EQ(npos, Find("", "a"));
    EXPECT_EQ(npos, Find("abc", "c", 3));
    EXPECT_EQ(npos, Find("abc", "abcd"));
    EXPECT_EQ(4u, Find("abcabc", "bc", 2));
    EXPECT_EQ(1u, FindLast("abcabc", "bc", 3));
    EXPECT_EQ(4u, FindLast("abcabc", "bc", 4));
    EXPECT_EQ(npos, FindLast("abcabc", "bc", 0));
}

TEST(GbkSearch, ReplaceKeepsInsertedTextAndBytesBeforeStartAlone) {
    EXPECT_GBK_EQ("xaxa", Replace("aa", "a", "xa"));
    EXPECT_GBK_EQ("ab-", Replace("abab", "ab", "-", 1));
    EXPECT_GBK_EQ("a--", Replace("aabab", "ab", "-", 1));
    EXPECT_GBK_EQ("--ab", Replace("ababab", "ab", "-", 0, 2));
    EXPECT_GBK_EQ("乗/", Replace("乗\\", "\\", "/"));
    EXPECT_GBK_EQ("same", Replace("same", "", "x"));
    EXPECT_GBK_EQ("https://a", Replace("HTTP://a", "http://", "https://", 0, npos, true));
}

TEST(GbkSearch, TrimmingBlanks) {
    EXPECT_EQ("a b", TrimBlanks("  a b  "));
    EXPECT_EQ("x", TrimBlanks("\xA1\xA1x\xA1\xA1 "));  // the ideographic space
    EXPECT_EQ("\tx\n", TrimBlanks(" \tx\n "));        // tabs and line ends stay
    EXPECT_EQ("", TrimBlanks(" \xA1\xA1 "));
    // B0 A1 A1 ... : the A1 after B0 is the second byte of a character, so no blank starts there.
    EXPECT_EQ("\xB0\xA1\xA1", TrimBlanks("\xB0\xA1\xA1"));
}

// The reference: walk the characters of the whole text from its first byte, try every character start.
std::vector<bool> Boundaries(const std::string& s) {
    std::vector<bool> b(s.size() + 1, false);
    for (size_t i = 0; i < s.size(); i += CharLength(s, i)) b[i] = true;
    b[s.size()] = true;
    return b;
}

bool NaiveMatchAt(const std::string& s, const std::vector<bool>& boundary, const std::string& needle, size_t i,
                  bool ignoreCase) {
    if (!boundary[i] || needle.empty() || i + needle.size() > s.size()) return false;
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    for (size_t k = 0; k < needle.size(); ++k) {
        auto h = static_cast<unsigned char>(s[i + k]), n = static_cast<unsigned char>(needle[k]);
        bool oneByteChar = boundary[i + k] && CharLength(s, i + k) == 1;
        if (ignoreCase && oneByteChar ? fold(h) != fold(n) : h != n) return false;
    }
    return true;
}

size_t NaiveFind(const std::string& s, const std::string& needle, size_t from, bool ic) {
    auto b = Boundaries(s);
    for (size_t i = from; i < s.size(); ++i)
        if (NaiveMatchAt(s, b, needle, i, ic)) return i;
    return npos;
}

size_t NaiveFindLast(const std::string& s, const std::string& needle, size_t last, bool ic) {
    auto b = Boundaries(s);
    size_t found = npos;
    for (size_t i = 0; i < s.size() && (last == npos || i <= last); ++i)
        if (NaiveMatchAt(s, b, needle, i, ic)) found = i;
    return found;
}

std::string NaiveReplace(const std::string& s, const std::string& needle, const std::string& repl, size_t from,
                         size_t maxCount, bool ic) {
    auto b = Boundaries(s);
    std::string out;
    size_t count = 0;
    for (size_t i = 0; i < s.size();) {
        if (i >= from && count < maxCount && NaiveMatchAt(s, b, needle, i, ic)) {
            out += repl;
            i += needle.size();
            ++count;
        } else {
            out += s[i++];
        }
    }
    return out;
}

TEST(GbkSearch, AgreesWithACharacterByCharacterReferenceOnRandomBytes) {
    // Bytes chosen to collide: lead bytes, trail bytes that look like ASCII, letters in both cases, bytes
    // that are never part of a character.
    const unsigned char alphabet[] = {'a', 'A', 'b', 'B', '\\', ':', '"', 0x81, 0x5C, 0x41, 0xA1, 0xFE, 0x80, 0xFF, 0x40, 0x7F};
    std::mt19937 rng(20261212);
    auto randomText = [&](size_t maxLen) {
        std::string s(rng() % (maxLen + 1), '\0');
        for (char& c : s) c = static_cast<char>(alphabet[rng() % sizeof alphabet]);
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        std::string text = randomText(24);
        std::string needle;
        if (!text.empty() && rng() % 2) {
            size_t at = rng() % text.size();
            needle = text.substr(at, 1 + rng() % 4);
        } else {
            needle = randomText(3);
        }
        size_t from = rng() % (text.size() + 2);
        bool ic = rng() % 2;
        SCOPED_TRACE("text " + test::Describe(text) + " needle " + test::Describe(needle) + " from " +
                     std::to_string(from) + (ic ? " ignoring case" : ""));
        ASSERT_EQ(NaiveFind(text, needle, from, ic), Find(text, needle, from, ic));
        ASSERT_EQ(NaiveFindLast(text, needle, from, ic), FindLast(text, needle, from, ic));
        ASSERT_EQ(NaiveFindLast(text, needle, npos, ic), FindLast(text, needle, npos, ic));
        size_t maxCount = rng() % 3 == 0 ? 1 : npos;
        ASSERT_EQ(NaiveReplace(text, needle, "<>", from, maxCount, ic), Replace(text, needle, "<>", from, maxCount, ic));
    }
}

TEST(GbkSearch, LongRunsOfLeadBytesStayLinear) {
    // Every candidate sits after a long run of lead bytes; a search that rescans the run for each candidate
    // would take seconds here under the sanitizers.
    std::string text(200000, '\xA1');
    for (size_t i = 1; i < text.size(); i += 2) text[i] = 'A';  // A1 41 pairs: every "A" is a trail byte
    EXPECT_EQ(npos, Find(text, "A"));
    EXPECT_EQ(text, Replace(text, "A", "b"));
}

}  // namespace
}  // namespace tavlok::gbk
