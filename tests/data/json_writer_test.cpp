/*
 * Checks the JSON writer by building node trees with small helpers and comparing the wide text it
 * produces, compact and pretty, with and without escaping. Pretty layout puts each object member
 * on its own CRLF-ended line, and arrays stay inline. Scalars are written from each node's stored
 * text, except booleans, which come from their value. The tests also cover appending at a given
 * depth, GBK output, reals JSON cannot hold, and a 200000-level array.
 */
#include "data/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/gbk_assert.h"

namespace tavlok {
namespace {

using namespace std::string_literals;

// Builds an object node, adding members in the listed order through PutChild; the expected texts
// rely on members being written in that same order.
JsonRef Object(std::initializer_list<std::pair<std::u16string_view, JsonRef>> members) {
    JsonRef object = NewObjectNode();
    for (const auto& [key, value] : members) PutChild(object.get(), key, value);
    return object;
}

// Builds an array node by appending each element in turn; an empty list gives an empty array,
// written as [] in both layouts.
JsonRef Array(std::initializer_list<JsonRef> elements) {
    JsonRef array = NewArrayNode();
    for (const JsonRef& element : elements) AppendChild(array.get(), element);
    return array;
}

JsonRef Int(int64_t value) { return NewIntegerNode(value); }
JsonRef Str(std::u16string_view value) { return NewStringNode(value); }

// An object at depth d puts its members at d+1 tabs and its closing brace at d tabs, and array
// nesting counts toward d. For example, an object inside one array opens its members at two tabs
// and closes at one.
TEST(JsonWriter, CompactAndPrettyLayouts) {
    struct Case {
        const char* what;
        JsonRef node;
        std::u16string_view compact;
        std::u16string_view pretty;
    };
    // Empty objects still take a line break in pretty form, while empty arrays stay []; a scalar
    // or raw root reads the same in both layouts, and a raw node's text goes out unquoted.
    const Case cases[] = {
        {"object with an array member", Object({{u"id", Str(u"x")}, {u"list", Array({Int(1), Int(2)})}}),
         u"{\"id\":\"x\",\"list\":[1,2]}", u"{\r\n\t\"id\":\"x\",\r\n\t\"list\":[1,2]\r\n}"},
        {"object in an array", Array({Object({{u"id", Int(1)}})}),  //
         u"[{\"id\":1}]", u"[{\r\n\t\t\"id\":1\r\n\t}]"},
        {"empty object", Object({}), u"{}", u"{\r\n}"},
        {"empty object as a member", Object({{u"a", Object({})}}),  //
         u"{\"a\":{}}", u"{\r\n\t\"a\":{\r\n\t}\r\n}"},
        {"nested objects", Object({{u"a", Object({{u"b", Int(1)}, {u"c", Int(2)}})}, {u"d", NewNullNode()}}),
         u"{\"a\":{\"b\":1,\"c\":2},\"d\":null}",
         u"{\r\n\t\"a\":{\r\n\t\t\"b\":1,\r\n\t\t\"c\":2\r\n\t},\r\n\t\"d\":null\r\n}"},
        {"nested arrays holding objects",
         Array({Array({Object({{u"a", Array({Int(1), Object({{u"b", NewBooleanNode(true)}})})}})}), Array({})}),
         u"[[{\"a\":[1,{\"b\":true}]}],[]]",
         u"[[{\r\n\t\t\t\"a\":[1,{\r\n\t\t\t\t\t\"b\":true\r\n\t\t\t\t}]\r\n\t\t}],[]]"},
        {"scalar root", Str(u"x"), u"\"x\"", u"\"x\""},
        {"null root", NewNullNode(), u"null", u"null"},
        {"raw token", Array({NewRawNode(u"undefined"), NewBooleanNode(false)}), u"[undefined,false]",
         u"[undefined,false]"},
    };
    // The third argument picks the pretty layout and the fourth turns on escaping; the case name
    // is streamed so a failure shows which tree broke.
    for (const Case& c : cases) {
        EXPECT_EQ(c.compact, NodeToWideText(c.node.get(), false, true)) << c.what;
        EXPECT_EQ(c.pretty, NodeToWideText(c.node.get(), true, true)) << c.what;
    }
}

// SerializeNode appends to the existing text rather than replacing it, and its depth argument
// shifts the indentation: at depth 1 the member gets two tabs and the closing brace one.
TEST(JsonWriter, SerializeNodeAppendsAtTheGivenDepth) {
    JsonRef object = Object({{u"a", Int(1)}});
    std::u16string out = u"x:";
    SerializeNode(object.get(), out, true, 1, true);
    EXPECT_EQ(u"x:{\r\n\t\t\"a\":1\r\n\t}", out);
    // A null node appends nothing, so the text stays as it was.
    SerializeNode(nullptr, out, true, 0, true);
    EXPECT_EQ(u"x:{\r\n\t\t\"a\":1\r\n\t}", out);
}

TEST(JsonWriter, EscapesStringsAndKeys) {
    // Quote, slash, backslash, the five short escapes, other control characters (NUL included), DEL, a
    // non-ASCII character and a surrogate pair.
    const std::u16string text = u"a\"b/c\\d\b\t\n\r\f\x01\x1f\0\x7f\u00e9\U0001F600"s;
    const std::u16string escaped = u"a\\\"b\\/c\\\\d\\b\\t\\n\\r\\f\\u0001\\u001f\\u0000\x7f\u00e9\U0001F600";
    // Without escaping, only what would break the JSON is still escaped: '/' stays.
    const std::u16string kept = u"a\\\"b/c\\\\d\\b\\t\\n\\r\\f\\u0001\\u001f\\u0000\x7f\u00e9\U0001F600";
    EXPECT_EQ(escaped, EscapeWideText(text));
    EXPECT_EQ(u"", EscapeWideText(u""));

    JsonRef object = NewObjectNode();
    // Using the same text as key and value shows that keys get exactly the escaping strings get.
    PutChild(object.get(), text, Str(text));
    EXPECT_EQ(u"{\"" + escaped + u"\":\"" + escaped + u"\"}", NodeToWideText(object.get(), false, true));
    EXPECT_EQ(u"{\"" + kept + u"\":\"" + kept + u"\"}", NodeToWideText(object.get(), false, false));
    // Pretty layout does not change escaping: the slash is kept when escaping is off.
    EXPECT_EQ(u"\"a/b\"", NodeToWideText(Str(u"a/b").get(), true, false));
}

// Reals and integers are written from their node text, so the text 1.50 keeps its trailing zero,
// and the integer beyond 2^53, which a double could not hold exactly, is written exactly.
TEST(JsonWriter, ScalarsComeFromTheirTextFormOrValue) {
    JsonRef token = NewRealNode(1.5);
    SetNodeText(token.get(), u"1.50");
    JsonRef flag = NewBooleanNode(true);
    SetNodeText(flag.get(), u"false");  // booleans are written from the value
    // ClearNode on an integer leaves it with empty text, so its member is written with nothing
    // after the colon; a cleared null node is still written as null.
    JsonRef cleared = Int(42);
    ClearNode(cleared.get());
    JsonRef clearedNull = NewNullNode();
    ClearNode(clearedNull.get());

    JsonRef object = Object({{u"real", NewRealNode(0.1)},
                             {u"token", token},
                             {u"int", Int(-9007199254740993)},
                             {u"flag", flag},
                             {u"cleared", cleared},
                             {u"null", clearedNull}});
    EXPECT_EQ(u"{\"real\":0.1,\"token\":1.50,\"int\":-9007199254740993,\"flag\":true,\"cleared\":,\"null\":null}",
              NodeToWideText(object.get(), false, true));
}

// NaN and both infinities get the text null as soon as the node is made, and SetNodeReal does the
// same to an existing integer node.
TEST(JsonWriter, RealsJsonCannotHoldAreWrittenAsNull) {
    const double values[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    JsonRef array = NewArrayNode();
    for (double value : values) {
        JsonRef node = NewRealNode(value);
        EXPECT_EQ(u"null", node->text());
        // NaN is checked apart because it never compares equal to itself.
        EXPECT_TRUE(std::isnan(value) || node->realValue() == value);  // the value itself stays
        AppendChild(array.get(), node);
    }
    JsonRef set = NewIntegerNode(1);
    SetNodeReal(set.get(), -HUGE_VAL);
    AppendChild(array.get(), set);
    // DeepCopy of the second element, +infinity, keeps its null text and gives the fifth null.
    AppendChild(array.get(), DeepCopy(NodeAt(array.get(), 1)));
    EXPECT_EQ(u"[null,null,null,null,null]", NodeToWideText(array.get(), false, true));
}

TEST(JsonWriter, GbkTextAndMissingNodes) {
    JsonRef object = Object({{u"\u540D", Str(u"\u4E2D\u6587\U0001F600")}});  // the emoji has no GBK form
    // NodeToGbkText converts the written text to GBK, and a character GBK lacks becomes '?'.
    EXPECT_GBK_EQ("{\r\n\t\"名\":\"中文?\"\r\n}", NodeToGbkText(object.get(), true, true));
    // A null node gives empty text from both the wide and the GBK writer.
    EXPECT_EQ(u"", NodeToWideText(nullptr, true, true));
    EXPECT_EQ("", NodeToGbkText(nullptr, false, false));
}

// Nests 200000 arrays, so a writer that recursed once per level would run out of stack; because
// arrays stay inline even in pretty form, the text is just the brackets.
TEST(JsonWriter, WritesTreesDeeperThanTheStackAllows) {
    constexpr int kDepth = 200000;
    JsonRef node = NewArrayNode();
    for (int i = 1; i < kDepth; ++i) {
        JsonRef outer = NewArrayNode();
        AppendChild(outer.get(), std::move(node));
        // node then names the new outermost array, ready to be wrapped on the next pass.
        node = std::move(outer);
    }
    std::u16string text = NodeToWideText(node.get(), true, true);
    EXPECT_EQ(std::u16string(kDepth, u'[') + std::u16string(kDepth, u']'), text);
}

}  // namespace
}  // namespace tavlok
