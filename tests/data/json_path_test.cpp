#include "data/json_path.h"

#include <gtest/gtest.h>

#include <string>

namespace tavlok {
namespace {

// The steps of a path as one line: keys as they are, index steps as [n], separated by '|'.
std::u16string Steps(std::u16string_view path) {
    std::u16string line;
    for (const JsonPathSegment& s : ParsePath(path)) {
        if (!line.empty()) line += u'|';
        if (s.kind == JsonPathSegment::Key) {
            line += s.key;
        } else {
            std::string n = std::to_string(s.index);
            line += u'[';
            line.append(n.begin(), n.end());
            line += u']';
        }
    }
    return line;
}

TEST(JsonPath, ParsePathSplitsIntoSteps) {
    struct Case {
        std::u16string_view path;
        std::u16string_view steps;
    };
    const Case cases[] = {
        {u"a.b[2].c", u"a|b|[2]|c"},
        {u"a.b[2]c", u"a|b|[2]|c"},
        {u"a.b.[2].c", u"a|b|[2]|c"},
        {u"[0][1]", u"[0]|[1]"},
        {u"a..b", u"a|b"},
        {u"", u""},
        {u".", u""},
        {u"...", u""},
        {u"\u7248\u672C.id", u"\u7248\u672C|id"},  // read as UTF-16, never as GBK bytes
        // Backslashes: before '.', '[', ']' or a backslash the next character is part of the key; otherwise the
        // backslash itself stays.
        {u"a\\.b", u"a.b"},
        {u"a\\\\b", u"a\\b"},
        {u"a\\qb", u"a\\qb"},
        {u"a\\[0\\].b", u"a[0]|b"},
        {u"a\\", u"a\\"},
        // Odd brackets.
        {u"a]b", u"b"},            // a ']' before any '[' drops what precedes it
        {u"a[1.5]", u"a|1|[1]"},   // a '.' inside brackets ends a key step too
        {u"a[2", u"a|2"},          // an unclosed bracket leaves a key
        {u"a[1]]", u"a|[1]"},      // each '[' gives one index step: a second ']' gives none
        {u"a[1]]]]]b", u"a|[1]|b"},
        {u"a[1]x]y", u"a|[1]|y"},  // and drops what precedes it, as before any '['
        {u"a[[1]]", u"a|[1]"},
        // Index texts: sign and leading digits, 0 without digits, clamped to 32 bits.
        {u"a[x]", u"a|[0]"},
        {u"a[]", u"a|[0]"},
        {u"a[-1]", u"a|[-1]"},
        {u"a[+7]", u"a|[7]"},
        {u"a[12x]", u"a|[12]"},
        {u"a[2147483647]", u"a|[2147483647]"},
        {u"a[2147483648]", u"a|[2147483647]"},
        {u"a[-2147483648]", u"a|[-2147483648]"},
        {u"a[99999999999999999999999]", u"a|[2147483647]"},
        {u"a[-99999999999999999999999]", u"a|[-2147483648]"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.steps, Steps(c.path)) << "path: " << ::testing::PrintToString(c.path);
}

// {"a":1,"b":[10,20],"c":{"d":"x"},"e.f":true}
class JsonWalk : public ::testing::Test {
protected:
    void SetUp() override {
        root = NewObjectNode();
        PutChild(root.get(), u"a", NewIntegerNode(1));
        JsonRef b = NewArrayNode();
        AppendChild(b.get(), NewIntegerNode(10));
        AppendChild(b.get(), NewIntegerNode(20));
        PutChild(root.get(), u"b", b);
        JsonRef c = NewObjectNode();
        PutChild(c.get(), u"d", NewStringNode(u"x"));
        PutChild(root.get(), u"c", c);
        PutChild(root.get(), u"e.f", NewBooleanNode(true));
    }
    JsonNode* Member(std::u16string_view key) { return FindMember(root.get(), key); }

    JsonRef root;
};

TEST_F(JsonWalk, WalkPathFollowsExistingStepsOnly) {
    JsonNode* b = Member(u"b");
    JsonNode* c = Member(u"c");
    struct Case {
        std::u16string_view path;
        JsonNode* expected;
    };
    const Case cases[] = {
        {u"", root.get()},       {u".", root.get()},
        {u"a", Member(u"a")},    {u"b[1]", NodeAt(b, 1)},
        {u"c.d", NodeAt(c, 0)},  {u"[1]", b},  // an index on an object picks the member at that position
        {u"c[0]", NodeAt(c, 0)}, {u"e\\.f", Member(u"e.f")},
        {u"e.f", nullptr},       {u"b[2]", nullptr},
        {u"b[-1]", nullptr},     {u"[4]", nullptr},
        {u"a.x", nullptr},                           // a number has no members
        {u"a[0]", nullptr},      {u"b.x", nullptr},  // nor has an array
        {u"zz", nullptr},        {u"zz.d", nullptr},
    };
    for (const Case& k : cases) EXPECT_EQ(k.expected, WalkPath(root.get(), k.path)) << ::testing::PrintToString(k.path);
    EXPECT_EQ(4, ChildCount(root.get()));  // the read walk never adds anything
    EXPECT_EQ(nullptr, WalkPath(nullptr, u""));
    EXPECT_EQ(nullptr, WalkPath(nullptr, u"a"));

    JsonRef array = NewArrayNode();
    AppendChild(array.get(), NewNullNode());
    EXPECT_EQ(nullptr, WalkPath(array.get(), u"a"));
    EXPECT_EQ(NodeAt(array.get(), 0), WalkPath(array.get(), u"[0]"));
}

TEST_F(JsonWalk, CreatingWalkReturnsWhatExists) {
    EXPECT_EQ(root.get(), WalkPathCreating(root.get(), u""));
    EXPECT_EQ(root.get(), WalkPathCreating(root.get(), u"."));
    EXPECT_EQ(NodeAt(Member(u"c"), 0), WalkPathCreating(root.get(), u"c.d"));
    EXPECT_EQ(NodeAt(Member(u"b"), 1), WalkPathCreating(root.get(), u"b[1]"));
    EXPECT_EQ(u"x", NodeAt(Member(u"c"), 0)->stringValue());
    EXPECT_EQ(4, ChildCount(root.get()));
    EXPECT_EQ(nullptr, WalkPathCreating(nullptr, u"a"));
}

TEST(JsonWalkCreating, FillsAnArrayWithNullsUpToTheIndex) {
    JsonRef root = NewObjectNode();
    JsonNode* fourth = WalkPathCreating(root.get(), u"a[3]");
    JsonNode* a = FindMember(root.get(), u"a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(JsonTypeArray, a->type());
    ASSERT_EQ(4, ChildCount(a));
    for (JsonNode* element : a->children()) {
        EXPECT_EQ(JsonTypeNull, element->type());
        EXPECT_EQ(a, element->parent());
    }
    EXPECT_EQ(NodeAt(a, 3), fourth);

    // A later step below the count reuses the element; the nested path builds what is missing.
    EXPECT_EQ(NodeAt(a, 1), WalkPathCreating(root.get(), u"a[1]"));
    JsonNode* deep = WalkPathCreating(root.get(), u"a[0].b[1]");
    ASSERT_NE(nullptr, deep);
    EXPECT_EQ(JsonTypeObject, NodeAt(a, 0)->type());
    EXPECT_EQ(2, ChildCount(FindMember(NodeAt(a, 0), u"b")));
    EXPECT_EQ(4, ChildCount(a));
}

TEST(JsonWalkCreating, ReshapesNodesOfTheWrongType) {
    JsonRef root = NewObjectNode();
    PutChild(root.get(), u"a", NewStringNode(u"text"));
    PutChild(root.get(), u"n", NewIntegerNode(1));
    JsonNode* a = FindMember(root.get(), u"a");

    // A string under a key step becomes an object, in place: same node, same key, same position.
    JsonNode* b = WalkPathCreating(root.get(), u"a.b");
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(a, FindMember(root.get(), u"a"));
    EXPECT_EQ(a, NodeAt(root.get(), 0));
    EXPECT_EQ(JsonTypeObject, a->type());
    EXPECT_EQ(u"", a->stringValue());
    EXPECT_EQ(b, FindMember(a, u"b"));
    EXPECT_EQ(JsonTypeNull, b->type());
    EXPECT_EQ(u"b", b->key());

    JsonNode* list2 = WalkPathCreating(root.get(), u"list[2]");
    EXPECT_EQ(3, ChildCount(FindMember(root.get(), u"list")));
    EXPECT_EQ(NodeAt(FindMember(root.get(), u"list"), 2), list2);

    // An index step on an object empties it into an array; its old members are let go cleanly.
    JsonRef kept = JsonRef::Share(FindMember(root.get(), u"n"));
    JsonNode* first = WalkPathCreating(root.get(), u"[0]");
    EXPECT_EQ(JsonTypeArray, root->type());
    ASSERT_EQ(1, ChildCount(root.get()));
    EXPECT_EQ(NodeAt(root.get(), 0), first);
    EXPECT_EQ(JsonTypeNull, first->type());
    EXPECT_EQ(nullptr, kept->parent());
    EXPECT_EQ(u"", kept->key());

    // And a key step on an array makes it an object again.
    EXPECT_NE(nullptr, WalkPathCreating(root.get(), u"k"));
    EXPECT_EQ(JsonTypeObject, root->type());
    EXPECT_EQ(1, ChildCount(root.get()));
}

TEST(JsonWalkCreating, RefusesHugeAndNegativeIndexesWithoutTouchingTheTree) {
    JsonRef root = NewObjectNode();
    JsonRef list = NewArrayNode();
    AppendChild(list.get(), NewIntegerNode(1));
    PutChild(root.get(), u"list", list);
    JsonRef obj = NewObjectNode();
    PutChild(obj.get(), u"d", NewIntegerNode(2));
    PutChild(root.get(), u"obj", obj);

    EXPECT_EQ(nullptr, WalkPathCreating(root.get(), u"list[2000000000]"));
    EXPECT_EQ(nullptr, WalkPathCreating(root.get(), u"list[99999999999]"));
    EXPECT_EQ(nullptr, WalkPathCreating(root.get(), u"list[-1]"));
    EXPECT_EQ(1, ChildCount(list.get()));
    EXPECT_EQ(nullptr, WalkPathCreating(root.get(), u"obj[-1]"));
    EXPECT_EQ(nullptr, WalkPathCreating(root.get(), u"obj[2000000000].x"));
    EXPECT_EQ(JsonTypeObject, obj->type());
    EXPECT_EQ(1, ChildCount(obj.get()));

    // The key step before a refused index has already been made (a creating walk has no undo); the refused
    // step leaves the new member as it is.
    EXPECT_EQ(nullptr, WalkPathCreating(root.get(), u"a[2000000000]"));
    JsonNode* a = FindMember(root.get(), u"a");
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(JsonTypeNull, a->type());
    EXPECT_EQ(0, ChildCount(a));
}

TEST(JsonWalkCreating, FillsUpToTheLimitAndReachesElementsBeyondIt) {
    JsonRef root = NewObjectNode();
    ASSERT_NE(nullptr, WalkPathCreating(root.get(), u"big[100000]"));
    JsonNode* big = FindMember(root.get(), u"big");
    ASSERT_EQ(kMaxJsonFillIndex + 1, ChildCount(big));
    EXPECT_EQ(nullptr, WalkPathCreating(root.get(), u"big[100001]"));
    EXPECT_EQ(kMaxJsonFillIndex + 1, ChildCount(big));

    // An element that is already there is no filling: it is found whatever its index.
    AppendChild(big, NewIntegerNode(7));
    EXPECT_EQ(NodeAt(big, kMaxJsonFillIndex + 1), WalkPathCreating(root.get(), u"big[100001]"));
}

// Counts the nodes of a tree.
int64_t Nodes(const JsonNode* node) {
    int64_t count = 1;
    for (const JsonNode* child : node->children()) count += Nodes(child);
    return count;
}

TEST(JsonWalkCreating, OneWalkMakesABoundedNumberOfNodes) {
    // Every path here would need far more than one walk may make; each stops at the step that passes the
    // bound, with what the steps before it made.
    std::u16string manyFills;
    for (int k = 0; k < 600; ++k) manyFills += u"[99999]";  // a name of a few KB used as a path
    const std::u16string paths[] = {
        u"a[99999]" + std::u16string(39, u']'),
        u"a[99999][99999][99999]",
        u"a" + manyFills,
        u"a.b[100000].c[100000].d[100000]",
    };
    for (const std::u16string& path : paths) {
        SCOPED_TRACE(::testing::PrintToString(path.substr(0, 40)));
        JsonRef root = NewObjectNode();
        JsonNode* end = WalkPathCreating(root.get(), path);
        EXPECT_LE(Nodes(root.get()), 1 + kMaxJsonWalkNodes);
        if (path.find(u"]]") != std::u16string::npos) {
            EXPECT_NE(nullptr, end);  // the repeated ']' adds no step
            EXPECT_EQ(100000 + 2, Nodes(root.get()));
        } else {
            EXPECT_EQ(nullptr, end);
        }
    }

    // The bound is per walk: the next walk may make as much again, and what exists costs nothing.
    JsonRef root = NewObjectNode();
    ASSERT_NE(nullptr, WalkPathCreating(root.get(), u"a[100000]"));
    ASSERT_NE(nullptr, WalkPathCreating(root.get(), u"a[100000][100000]"));
    ASSERT_NE(nullptr, WalkPathCreating(root.get(), u"a[100000][100000]"));
    EXPECT_EQ(1 + 1 + 2 * (kMaxJsonFillIndex + 1), Nodes(root.get()));
}

}  // namespace
}  // namespace tavlok
