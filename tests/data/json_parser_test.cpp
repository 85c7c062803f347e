#include "data/json_parser.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>


#include "data/json_node.h"
#include "data/json_writer.h"
#include "platform/codec.h"
#include "platform/files.h"

namespace tavlok {
namespace {

using namespace std::literals;

// ASCII form of wide text for expectations and messages: '"' and '\' escaped, anything outside printable
// ASCII as \uXXXX.
std::string Ascii(std::u16string_view text) {
    std::string out;
    for (char16_t c : text) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// A tree in one line: strings quoted, numbers and raw tokens with their type and text form.
std::string Describe(const JsonNode* node) {
    if (!node) return "(none)";
    switch (node->type()) {
        case JsonTypeNull:
            return "null";
        case JsonTypeBoolean:
            return node->booleanValue() ? "true" : "false";
        case JsonTypeInteger:
            return "int:" + Ascii(node->text());
        case JsonTypeReal:
            return "real:" + Ascii(node->text());
        case JsonTypeRaw:
            return "raw:" + Ascii(node->text());
        case JsonTypeString:
            return "\"" + Ascii(node->stringValue()) + "\"";
        case JsonTypeArray: {
            std::string out = "[";
            for (const JsonNode* element : node->children()) out += (out.size() > 1 ? "," : "") + Describe(element);
            return out + "]";
        }
        case JsonTypeObject: {
            std::string out = "{";
            for (const JsonNode* member : node->children())
                out += (out.size() > 1 ? "," : "") + ("\"" + Ascii(member->key()) + "\":") + Describe(member);
            return out + "}";
        }
    }
    return "?";
}

struct Parsed {
    JsonParseResult code;
    JsonRef target;
};

// Into a fresh object, as a document does.
Parsed ParseText(std::u16string_view text, bool unescape = false, bool merge = false) {
    JsonRef target = NewObjectNode();
    JsonParseResult code =
        merge ? ParseJsonTextForMerge(target.get(), text, unescape) : ParseJsonText(target.get(), text, unescape);
    return {code, std::move(target)};
}

struct TreeCase {
    std::u16string_view input;
    JsonParseResult code;
    std::string_view tree;  // the target afterwards
};

void ExpectTrees(const TreeCase* begin, const TreeCase* end, bool unescape, bool merge = false) {
    for (const TreeCase* c = begin; c != end; ++c) {
        SCOPED_TRACE("input: " + Ascii(c->input));
        Parsed r = ParseText(c->input, unescape, merge);
        EXPECT_EQ(c->code, r.code);
        EXPECT_EQ(c->tree, Describe(r.target.get()));
    }
}

template <size_t N>
void ExpectTrees(const TreeCase (&cases)[N], bool unescape, bool merge = false) {
    ExpectTrees(cases, cases + N, unescape, merge);
}

TEST(JsonParser, LenientRules) {
    // Inputs in single quotes, which read like double quotes.
    const TreeCase cases[] = {
        {u"{'a':1,'b':[true,null,'x']}", ParseOk, R"({"a":int:1,"b":[true,null,"x"]})"},
        {u"{'a':'it''s'}", ParseOk, R"({"a":"s"})"},  // every opening value quote restarts the value
        {u"{a : 1}", ParseOk, R"({"a":int:1})"},
        {u"{'a' 1}", ParseOk, "{}"},  // a key without a colon is dropped
        {u"{'a','b':1}", ParseOk, R"({"b":int:1})"},
        {u"{'':1}", ParseOk, R"({"":int:1})"},  // an empty quoted key is the empty key
        {u"{'':{}}", ParseOk, R"({"":{}})"},
        {u"{:1}", ParseOk, R"({"":int:1})"},
        {u"{:[1]}", ParseOk, R"({"":[int:1]})"},
        {u"{:{}}", ParseKeyMissing, "{}"},
        {u"[1,,2]", ParseOk, "[int:1,int:2]"},
        {u"[ ]", ParseOk, "[]"},
        {u"[]", ParseOk, "[]"},
        {u"[1,]", ParseEmptyElement, "[]"},
        {u"[1, ]", ParseEmptyElement, "[]"},
        {u"[[1],]", ParseEmptyElement, "[]"},
        {u"{'a':1,}", ParseOk, R"({"a":int:1,"":raw:})"},
        {u"{'a':}", ParseOk, R"({"a":raw:})"},
        {u"[1:2]", ParseKeyMissing, "[]"},
        {u"a:b", ParseKeyMissing, "{}"},
        {u"[1,2:3]", ParseColonInArray, "[]"},
        {u"1,2", ParseBadStructure, "{}"},
        {u"{}:", ParseBadStructure, "{}"},
        {u"{'a':1", ParseBadStructure, "{}"},
        {u"{'x':2,'a':1]", ParseOk, "[int:1]"},  // ']' finishes an element: the object becomes an array
        {u"[1}", ParseKeyMissing, "[]"},
        {u"{'a':1} trailing", ParseOk, R"({"a":int:1})"},
        {u"junk {'a':1}", ParseOk, R"({"a":int:1})"},
        {u"x'y'{}", ParseOk, R"("y")"},
        {u"[1]]", ParseOk, "raw:[1]]"},  // the second ']' finds nothing open: the whole text is one token
        {u"123", ParseOk, "int:123"},
        {u"1.50", ParseOk, "real:1.5"},  // a top-level number takes the formatted text form
        {u"abc", ParseOk, "raw:abc"},
        {u"'abc' def", ParseOk, R"("abc")"},
        {u" \t\r\n ", ParseOk, "raw:"},
        {u"[1.50,007,-5,+5]", ParseOk, "[real:1.50,int:007,int:-5,int:+5]"},
        {uR"(['a\"b'])", ParseOk, R"(["a\"b"])"},
        {uR"(['it\'s'])", ParseOk, R"(["it\\'s"])"},  // a backslash before a single quote stays
        {uR"(['a\/b'])", ParseOk, R"(["a/b"])"},
        {uR"('a\'b')", ParseOk, R"("a\\'b")"},  // a top-level string stays exactly as written
        // A text that never looked at an open container is read as one token at its end, before the open
        // container fails it.
        {u"[1", ParseBadStructure, "raw:"},
        {u"[1,2", ParseBadStructure, "[]"},
    };
    ExpectTrees(cases, false);
}

TEST(JsonParser, EmptyTextLeavesTheTargetAndNoTargetIsRefused) {
    JsonRef target = NewObjectNode();
    PutChild(target.get(), u"kept", NewIntegerNode(1));
    EXPECT_EQ(ParseOk, ParseJsonText(target.get(), u"", true));
    EXPECT_EQ(ParseOk, ParseJsonTextForMerge(target.get(), u"", true));
    EXPECT_EQ(R"({"kept":int:1})", Describe(target.get()));
    EXPECT_EQ(ParseNoInput, ParseJsonText(nullptr, u"[1]", true));
    EXPECT_EQ(ParseNoInput, ParseJsonTextForMerge(nullptr, u"[1]", true));
}

TEST(JsonParser, RefillsTheTargetInPlace) {
    JsonRef target = NewObjectNode();
    PutChild(target.get(), u"old", NewIntegerNode(1));
    JsonRef held = JsonRef::Share(FindMember(target.get(), u"old"));

    ASSERT_EQ(ParseOk, ParseJsonText(target.get(), u"[2]", false));
    EXPECT_EQ("[int:2]", Describe(target.get()));
    EXPECT_EQ(nullptr, held->parent());  // let go of, not freed under its holder

    // A failure empties it but keeps the type the scan gave it.
    ASSERT_EQ(ParseBadStructure, ParseJsonText(target.get(), u"{'a':[1]", false));
    EXPECT_EQ("{}", Describe(target.get()));
}

struct TokenCase {
    std::u16string_view token;
    JsonNodeType type;
    int64_t integer;  // for integers
    double real;      // for reals
};

TEST(JsonParser, TokenClasses) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    const TokenCase cases[] = {
        {u"-5", JsonTypeInteger, -5, 0},
        {u"+5", JsonTypeInteger, 5, 0},
        {u"007", JsonTypeInteger, 7, 0},
        {u"1 2", JsonTypeInteger, 1, 0},  // blanks are skipped when classifying, reading stops at them
        {u"1-2", JsonTypeReal, 0, 1},
        {u"5.", JsonTypeReal, 0, 5},
        {u".5", JsonTypeReal, 0, 0.5},
        {u"1e5", JsonTypeReal, 0, 1e5},
        {u"1.50", JsonTypeReal, 0, 1.5},
        {u"-1.5E-3", JsonTypeReal, 0, -1.5e-3},
        {u"1.2.3", JsonTypeRaw, 0, 0},
        {u"1e5e6", JsonTypeRaw, 0, 0},
        {u"0x10", JsonTypeRaw, 0, 0},
        {u"Infinity", JsonTypeRaw, 0, 0},
        {u"NaN", JsonTypeRaw, 0, 0},
        {u"True", JsonTypeRaw, 0, 0},
        {u"null", JsonTypeNull, 0, 0},
        {u"false", JsonTypeBoolean, 0, 0},
        // Exact up to the ends of the 64-bit range; beyond them the value saturates.
        {u"9007199254740993", JsonTypeInteger, 9007199254740993, 0},
        {u"-9007199254740993", JsonTypeInteger, -9007199254740993, 0},
        {u"1000000000000000001", JsonTypeInteger, 1000000000000000001, 0},
        {u"9223372036854775806", JsonTypeInteger, kMax - 1, 0},
        {u"9223372036854775807", JsonTypeInteger, kMax, 0},
        {u"9223372036854775808", JsonTypeInteger, kMax, 0},  // exactly 2^63: the maximum, not the minimum
        {u"-9223372036854775809", JsonTypeInteger, kMin, 0},
        {u"-9223372036854775808", JsonTypeInteger, kMin, 0},
        {u"9999999999999999999", JsonTypeInteger, kMax, 0},
        {u"-9999999999999999999", JsonTypeInteger, kMin, 0},
        {u"12345678901234567890", JsonTypeInteger, kMax, 0},
        {u"-12345678901234567890", JsonTypeInteger, kMin, 0},
        {u"123456789012345678901234567890", JsonTypeInteger, kMax, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("token: " + Ascii(c.token));
        EXPECT_EQ(c.type, ClassifyToken(c.token));
        // Inside a container every token keeps its text form.
        std::u16string text = u"[" + std::u16string(c.token) + u"]";
        Parsed r = ParseText(text);
        ASSERT_EQ(ParseOk, r.code);
        ASSERT_EQ(1, ChildCount(r.target.get()));
        const JsonNode* element = NodeAt(r.target.get(), 0);
        EXPECT_EQ(c.type, element->type());
        EXPECT_EQ(Ascii(c.token), Ascii(element->text()));
        if (c.type == JsonTypeInteger) {
            EXPECT_EQ(c.integer, element->integerValue());
        } else if (c.type == JsonTypeReal) {
            EXPECT_DOUBLE_EQ(c.real, element->realValue());
        }
    }
    // At the top level a number takes its formatted text form.
    EXPECT_EQ("int:9223372036854775807", Describe(ParseText(u"9223372036854775808").target.get()));
    EXPECT_EQ("int:-9223372036854775808", Describe(ParseText(u"-99999999999999999999").target.get()));
    EXPECT_EQ("int:7", Describe(ParseText(u" 007 ").target.get()));
}

TEST(JsonParser, RealTokensAtTheLimits) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(kInf, ParseRealToken(u"1e400"));
    EXPECT_EQ(-kInf, ParseRealToken(u"-1e400"));
    EXPECT_EQ(kInf, ParseRealToken(u"1e99999999999999999999999999999999999999"));
    EXPECT_EQ(0.0, ParseRealToken(u"1e-400"));
    EXPECT_EQ(0.0, ParseRealToken(u"0e999999"));  // zero stays zero, never NaN
    EXPECT_TRUE(std::signbit(ParseRealToken(u"-0.0")));
    EXPECT_EQ(0.0, ParseRealToken(u""));
    EXPECT_EQ(0.0, ParseRealToken(u"."));
    EXPECT_DOUBLE_EQ(1.7976931348623157e308, ParseRealToken(u"1.7976931348623157e308"));
    EXPECT_DOUBLE_EQ(2.2250738585072014e-308, ParseRealToken(u"2.2250738585072014e-308"));
    EXPECT_DOUBLE_EQ(0.1, ParseRealToken(u"0.1"));
    EXPECT_DOUBLE_EQ(-123.456, ParseRealToken(u" -123.456xyz"));
    EXPECT_EQ(0, ParseIntegerToken(u""));
    EXPECT_EQ(0, ParseIntegerToken(u"-"));
    EXPECT_EQ(-42, ParseIntegerToken(u"\t-42.9"));
}

// Reals are correctly rounded: each token gives the double the compiler makes of the same literal, inside a
// container (which keeps the token) and at the top level.
TEST(JsonParser, RealsAreCorrectlyRounded) {
    struct Case {
        std::u16string_view token;
        double value;
    };
    const Case cases[] = {
        {u"1e23", 1e23},
        {u"123e75", 123e75},
        {u"-1e-78", -1e-78},
        {u"8.41e21", 8.41e21},
        {u"0.1", 0.1},
        {u"0.05", 0.05},  // zeros after the point and before the first digit
        {u"-00.0625", -0.0625},
        {u"100.001", 100.001},
        {u"0.000123e5", 12.3},
        {u"2.5e-3", 2.5e-3},
        {u"3.141592653589793238462643383279", 3.141592653589793238462643383279},
        {u"0.30000000000000004441", 0.30000000000000004441},
        {u"9007199254740993.0", 9007199254740993.0},  // halfway between two doubles: to even
        {u"123456789012345678901234567890.5", 123456789012345678901234567890.5},
        {u"0.001e310", 1e307},  // a scaled exponent beyond the range of its own digits
        {u"1000e-3", 1.0},
        {u"1.7976931348623157e308", 1.7976931348623157e308},
        {u"2.2250738585072011e-308", 2.2250738585072011e-308},  // below the normals
        {u"1e-310", 1e-310},
        {u"4.9e-324", 4.9e-324},
        {u"2.5e-324", 4.9e-324},
        {u"1.8e308", std::numeric_limits<double>::infinity()},
        {u"-2e-324", -0.0},
        {u"+1.5", 1.5},
        {u"-.5", -0.5},
        {u"5.e2", 500.0},
        {u"1e", 1.0},  // reading stops where the token stops fitting
        {u"2.5E+", 2.5},
        {u"7.5e-1", 0.75},
        {u"1.5-3", 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("token: " + Ascii(c.token));
        const double value = ParseRealToken(c.token);
        EXPECT_EQ(c.value, value);
        EXPECT_EQ(std::signbit(c.value), std::signbit(value));
        Parsed r = ParseText(u"[" + std::u16string(c.token) + u"]");
        ASSERT_EQ(1, ChildCount(r.target.get()));
        EXPECT_EQ(c.value, NodeAt(r.target.get(), 0)->realValue());
        EXPECT_EQ(Ascii(c.token), Ascii(NodeAt(r.target.get(), 0)->text()));
        EXPECT_EQ(c.value, ParseText(c.token).target->realValue());
    }
}

// Against the standard library's conversion on many generated numbers of every shape: leading zeros before
// and after the point, up to 25 digits, exponents across the whole range and beyond.
TEST(JsonParser, RealsAgreeWithTheStandardConversion) {
    std::mt19937 rng(20261212);
    auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int round = 0; round < 20000; ++round) {
        std::string text = below(2) ? "-" : "";
        text.append(static_cast<size_t>(below(3)), '0');
        for (int k = below(12); k > 0; --k) text += static_cast<char>('0' + below(10));
        if (below(4)) {
            text += '.';
            text.append(static_cast<size_t>(below(4) == 0 ? below(8) : 0), '0');
            for (int k = 1 + below(14); k > 0; --k) text += static_cast<char>('0' + below(10));
        }
        if (text.find_first_of("0123456789") == std::string::npos) text += '7';
        if (below(2)) text += "e" + std::to_string(below(700) - 350);
        double expected = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(text.data() + text.size(), end) << text;
        if (ec == std::errc::result_out_of_range) continue;  // saturation is tested on its own
        EXPECT_EQ(expected, ParseRealToken(std::u16string(text.begin(), text.end()))) << text;
    }
}

// Whatever a top-level text reads as is written so that reading it again gives the same value.
TEST(JsonParser, TopLevelScalarsReadBackAsTheyWereRead) {
    struct Case {
        std::u16string_view input;
        std::string_view tree;  // after the first read, and again after each write and read
    };
    const Case cases[] = {
        {uR"("a\u0041\n\\")", R"("aA\u000A\\")"},
        {uR"('it\'s \"x\"')", R"("it\\'s \"x\"")"},
        {u"1.50", "real:1.5"},  // the short form, when it keeps the value
        {u"0.1234567890123456789", "real:0.1234567890123456789"},
        {u"2.0000000000000004", "real:2.0000000000000004"},
        {u"1e400", "real:1e400"},
        {u"9007199254740993", "int:9007199254740993"},
        {u" 007 ", "int:7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("input: " + Ascii(c.input));
        Parsed r = ParseText(c.input, true);
        ASSERT_EQ(ParseOk, r.code);
        EXPECT_EQ(c.tree, Describe(r.target.get()));
        const double value = r.target->realValue();
        for (int round = 0; round < 3; ++round) {
            r = ParseText(NodeToWideText(r.target.get(), false, true), true);
            EXPECT_EQ(c.tree, Describe(r.target.get())) << "round " << round;
            EXPECT_EQ(value, r.target->realValue());
        }
    }
}

struct UnescapeCase {
    std::u16string_view input;
    bool unescape;
    std::u16string_view expected;
};

TEST(JsonParser, Unescape) {
    const UnescapeCase cases[] = {
        {uR"(a\"b)", false, u"a\"b"},
        {uR"(a\\b)", false, uR"(a\b)"},
        {uR"(a\/b)", false, u"a/b"},
        {uR"(\b\t\n\r\f)", false, u"\b\t\n\r\f"},
        {uR"(it\'s)", true, uR"(it\'s)"},
        {uR"(\q)", true, uR"(\q)"},
        {uR"(\u4e2d)", false, uR"(\u4e2d)"},  // \u only with the flag
        {uR"(\u4e2d)", true, u"\u4e2d"},
        {uR"(\u4E2Dx)", true, u"\u4e2dx"},
        {uR"(\ud83d\ude00)", true, u"\U0001F600"},  // a surrogate pair: two escapes, two units
        {uR"(a\u0000b)", true, u"a\0b"sv},
        {uR"(x\u4e)", true, uR"(x\u4e)"},  // cut at the end
        {uR"(x\u)", true, uR"(x\u)"},
        {uR"(x\)", true, uR"(x\)"},
        {uR"(\uZZZZ)", true, uR"(\uZZZZ)"},
        {uR"(\u4e2g)", true, uR"(\u4e2g)"},
        {uR"(\\u0041)", true, uR"(\u0041)"},  // an escaped backslash starts no escape
        {uR"(\u005cn)", true, uR"(\n)"},      // nor does a decoded one
        {u"a\0\\n"sv, true, u"a\0\n"sv},
        {u"", true, u""},
    };
    for (const auto& c : cases) {
        std::u16string text(c.input);
        UnescapeWideText(text, c.unescape);
        EXPECT_EQ(Ascii(c.expected), Ascii(text)) << Ascii(c.input) << (c.unescape ? " (on)" : " (off)");
    }
}

TEST(JsonParser, KeysAndStringsUnescapeWithTheSameFlag) {
    const std::u16string_view text = uR"({'\u0041\n':'\u4e2d\"','raw':\u0041})";
    EXPECT_EQ(R"({"A\u000A":"\u4E2D\"","raw":raw:\\u0041})", Describe(ParseText(text, true).target.get()));
    EXPECT_EQ(R"({"\\u0041\u000A":"\\u4e2d\"","raw":raw:\\u0041})", Describe(ParseText(text, false).target.get()));
}

// Valid JSON (RFC 8259) with the unescape flag on, as the game's files arrive.
TEST(JsonParser, Conformance) {
    const TreeCase cases[] = {
        {uR"({"n":null,"t":true,"f":false,"s":"x","i":-12,"r":3.25,"a":[],"o":{}})", ParseOk,
         R"({"n":null,"t":true,"f":false,"s":"x","i":int:-12,"r":real:3.25,"a":[],"o":{}})"},
        {u" \t\r\n[ 1 , \"a\" , [ ] , { } , null ]\r\n", ParseOk, R"([int:1,"a",[],{},null])"},
        {uR"({ "a" : { "b" : { "c" : [ 1 , [ 2 , [ 3 ] ] ] } } })", ParseOk,
         R"({"a":{"b":{"c":[int:1,[int:2,[int:3]]]}}})"},
        {uR"(["\"\\\/\b\f\n\r\t"])", ParseOk, R"(["\"\\/\u0008\u000C\u000A\u000D\u0009"])"},
        {uR"(["\u0041\u00e9\u4E2D\ud83d\ude00\uDBFF\uDFFF"])", ParseOk, R"(["A\u00E9\u4E2D\uD83D\uDE00\uDBFF\uDFFF"])"},
        {u"{\"\u540d\":\"\u4e2d\u6587\U0001F600\"}", ParseOk, R"({"\u540D":"\u4E2D\u6587\uD83D\uDE00"})"},
        {uR"(["",{"a":""}])", ParseOk, R"(["",{"a":""}])"},
        {uR"({"a":"{[,:]}","b'":"it's"})", ParseOk, R"({"a":"{[,:]}","b'":"it's"})"},
        {uR"([0,-0,0.5,-0.5,1e3,1E3,1e+3,1e-3,-1.5E-3,9223372036854775807,-9223372036854775808])", ParseOk,
         "[int:0,int:-0,real:0.5,real:-0.5,real:1e3,real:1E3,real:1e+3,real:1e-3,real:-1.5E-3,"
         "int:9223372036854775807,int:-9223372036854775808]"},
        {uR"([1.7976931348623157e308,2.2250738585072014e-308,4.9e-324])", ParseOk,
         "[real:1.7976931348623157e308,real:2.2250738585072014e-308,real:4.9e-324]"},
        {uR"({"a":1,"b":2,"a":3})", ParseOk, R"({"a":int:3,"b":int:2})"},  // the last value wins, in place
        {u"true", ParseOk, "true"},
        {u"null", ParseOk, "null"},
        {u" -1.5e2 ", ParseOk, "real:-150"},
        {uR"("a b")", ParseOk, R"("a b")"},
        // The empty key, blanks of quoted keys, and a top-level string, which unescapes like any other.
        {uR"({"":1})", ParseOk, R"({"":int:1})"},
        {uR"({"a":1,"":2,"b":{"":[]}})", ParseOk, R"({"a":int:1,"":int:2,"b":{"":[]}})"},
        {uR"({" a ":1,"a":2,"\ta\n":3})", ParseOk, R"({" a ":int:1,"a":int:2,"\u0009a\u000A":int:3})"},
        {uR"("a\"b\u0041\n")", ParseOk, R"("a\"bA\u000A")"},
        // A string that ends with an escaped backslash, as a Windows-style folder is written.
        {uR"({"dir":"D:\\Games\\","next":"x"})", ParseOk, R"({"dir":"D:\\Games\\","next":"x"})"},
    };
    ExpectTrees(cases, true);

    // Values of the numbers at the limits.
    Parsed r = ParseText(u"[9223372036854775807,-9223372036854775808,1.7976931348623157e308,-0]");
    ASSERT_EQ(4, ChildCount(r.target.get()));
    EXPECT_EQ(std::numeric_limits<int64_t>::max(), NodeAt(r.target.get(), 0)->integerValue());
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), NodeAt(r.target.get(), 1)->integerValue());
    EXPECT_DOUBLE_EQ(1.7976931348623157e308, NodeAt(r.target.get(), 2)->realValue());
    EXPECT_EQ(0, NodeAt(r.target.get(), 3)->integerValue());

    // Many members: looked up by key past the size where objects get an index, order kept.
    std::u16string many = u"{";
    for (int k = 0; k < 40; ++k) many += u"\"k" + FormatInteger(39 - k) + u"\":" + FormatInteger(k) + u",";
    many.back() = u'}';
    r = ParseText(many, true);
    ASSERT_EQ(ParseOk, r.code);
    ASSERT_EQ(40, ChildCount(r.target.get()));
    EXPECT_EQ(u"k39", NodeAt(r.target.get(), 0)->key());
    EXPECT_EQ(39, FindMember(r.target.get(), u"k0")->integerValue());
}

std::u16string ReadFixture(const char* name) {
    auto bytes = fs::ReadWholeFile(std::string(TAVLOK_FIXTURES_DIR) + "/json/" + name);
    if (!bytes) ADD_FAILURE() << "missing fixture " << name;
    return bytes ? codec::Utf8ToUtf16(std::string_view(bytes->data(), bytes->size())) : std::u16string();
}

const char* const kFixtures[] = {"version_legacy.json", "version_arguments.json", "forge_install_profile.json",
                                 "asset_index.json"};

JsonNode* Member(const JsonNode* node, std::u16string_view key) { return FindMember(node, key); }

TEST(JsonParser, ReadsRealShapedFiles) {
    Parsed legacy = ParseText(ReadFixture("version_legacy.json"));
    ASSERT_EQ(ParseOk, legacy.code);
    EXPECT_EQ(u"net.minecraft.client.main.Main", Member(legacy.target.get(), u"mainClass")->stringValue());
    EXPECT_EQ(13, Member(legacy.target.get(), u"minimumLauncherVersion")->integerValue());
    const JsonNode* natives = Member(NodeAt(Member(legacy.target.get(), u"libraries"), 1), u"natives");
    EXPECT_EQ(u"natives-linux", Member(natives, u"linux")->stringValue());

    Parsed modern = ParseText(ReadFixture("version_arguments.json"));
    ASSERT_EQ(ParseOk, modern.code);
    const JsonNode* game = Member(Member(modern.target.get(), u"arguments"), u"game");
    EXPECT_EQ(R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"})",
              Describe(NodeAt(game, 4)));
    EXPECT_EQ("real:1.50", Describe(Member(modern.target.get(), u"scale")));
    EXPECT_DOUBLE_EQ(-0.25e-3, Member(modern.target.get(), u"ratio")->realValue());

    Parsed forge = ParseText(ReadFixture("forge_install_profile.json"), true);
    ASSERT_EQ(ParseOk, forge.code);
    EXPECT_EQ(u"Welcome to the simple Forge installer.\nPath: C:\\Games\\\u5b89\u88c5 \"quoted\" it's",
              Member(forge.target.get(), u"welcome")->stringValue());
    EXPECT_EQ(JsonTypeNull, Member(forge.target.get(), u"path")->type());
    const JsonNode* outputs = Member(NodeAt(Member(forge.target.get(), u"processors"), 1), u"outputs");
    EXPECT_EQ(R"({"{PATCHED}":"'{PATCHED_SHA}'"})", Describe(outputs));

    Parsed assets = ParseText(ReadFixture("asset_index.json"));
    ASSERT_EQ(ParseOk, assets.code);
    const JsonNode* objects = Member(assets.target.get(), u"objects");
    ASSERT_EQ(41, ChildCount(objects));
    for (const JsonNode* object : objects->children()) {
        EXPECT_EQ(40u, Member(object, u"hash")->stringValue().size());
        EXPECT_EQ(JsonTypeInteger, Member(object, u"size")->type());
    }

    // Written back and read again, each gives the same tree.
    for (const char* name : kFixtures) {
        Parsed first = ParseText(ReadFixture(name), true);
        Parsed again = ParseText(NodeToWideText(first.target.get(), false, true), true);
        EXPECT_EQ(ParseOk, again.code) << name;
        EXPECT_EQ(Describe(first.target.get()), Describe(again.target.get())) << name;
    }
}

// The same text through both scanners: what the merge rules read differently.
struct MergeCase {
    std::u16string_view input;
    JsonParseResult code;
    std::string_view tree;
    JsonParseResult mergeCode;
    std::string_view mergeTree;
};

TEST(JsonParser, MergeVariantDifferences) {
    const MergeCase cases[] = {
        {uR"({"a":1,"b":[true,"x"],"c":{"d":null}})", ParseOk, R"({"a":int:1,"b":[true,"x"],"c":{"d":null}})", ParseOk,
         R"({"a":int:1,"b":[true,"x"],"c":{"d":null}})"},
        // Keys must be quoted: an unquoted one takes the key before it, or has none.
        {uR"({"a":1,b:2})", ParseOk, R"({"a":int:1,"b":int:2})", ParseOk, R"({"a":int:2})"},
        {uR"({a:1})", ParseOk, R"({"a":int:1})", ParseKeyMissing, "{}"},
        {uR"({"a":{"b":1},c:2})", ParseOk, R"({"a":{"b":int:1},"c":int:2})", ParseKeyMissing, "{}"},
        // No top-level strings, and a text without brackets gives nothing.
        {u"5", ParseOk, "int:5", ParseOk, "{}"},
        {uR"("x")", ParseOk, R"("x")", ParseBadStructure, "{}"},
        {uR"({}"x")", ParseOk, R"("x")", ParseBadStructure, "{}"},
        {u"[1]]", ParseOk, "raw:[1]]", ParseOk, "[int:1]"},
        {uR"({"":1})", ParseOk, R"({"":int:1})", ParseOk, R"({"":int:1})"},
        // Quoted keys keep their blanks in both.
        {uR"({" a ":{}," b ":1})", ParseOk, R"({" a ":{}," b ":int:1})", ParseOk, R"({" a ":{}," b ":int:1})"},
        // An opening key quote leaves the pending value: a key without a colon takes its own quotes as a token.
        {uR"({"a":1,"b"})", ParseOk, R"({"a":int:1})", ParseOk, R"({"a":int:1,"b":raw:\"b\"})"},
        {uR"({"a":[1,{"b":2}],"c":[]})", ParseOk, R"({"a":[int:1,{"b":int:2}],"c":[]})", ParseOk,
         R"({"a":[int:1,{"b":int:2}],"c":[]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("input: " + Ascii(c.input));
        Parsed plain = ParseText(c.input, true);
        EXPECT_EQ(c.code, plain.code);
        EXPECT_EQ(c.tree, Describe(plain.target.get()));
        Parsed merged = ParseText(c.input, true, true);
        EXPECT_EQ(c.mergeCode, merged.code);
        EXPECT_EQ(c.mergeTree, Describe(merged.target.get()));
    }
}

int Depth(const JsonNode* node) {
    int depth = 0;
    for (; node && ChildCount(node) > 0; node = NodeAt(node, 0)) ++depth;
    return depth;
}

std::u16string Repeat(std::u16string_view piece, size_t times) {
    std::u16string out;
    out.reserve(piece.size() * times);
    for (size_t k = 0; k < times; ++k) out += piece;
    return out;
}

TEST(JsonParser, NestingIsCapped) {
    const size_t limit = static_cast<size_t>(kMaxJsonNesting);
    for (bool merge : {false, true}) {
        SCOPED_TRACE(merge ? "merge" : "plain");
        Parsed deepest = ParseText(Repeat(u"[", limit) + Repeat(u"]", limit), false, merge);
        EXPECT_EQ(ParseOk, deepest.code);
        EXPECT_EQ(static_cast<int>(limit) - 1, Depth(deepest.target.get()));

        const std::u16string tooDeep[] = {
            Repeat(u"[", limit + 1) + Repeat(u"]", limit + 1),
            Repeat(u"[", 10'000) + Repeat(u"]", 10'000),
            Repeat(u"[", 100'000),
            Repeat(u"{\"a\":", 100'000),
            Repeat(u"[{\"a\":", 50'000),
        };
        for (const auto& text : tooDeep) {
            Parsed r = ParseText(text, false, merge);
            EXPECT_EQ(ParseBadStructure, r.code);
            EXPECT_EQ(0, ChildCount(r.target.get()));
        }
    }
}

TEST(JsonParser, OneMegabyteString) {
    const std::u16string body = Repeat(u"a\u4e2d\\n", 256 * 1024);  // 1 M characters, every fourth an escape
    Parsed r = ParseText(u"{\"s\":\"" + body + u"\"}", true);
    ASSERT_EQ(ParseOk, r.code);
    std::u16string_view value = Member(r.target.get(), u"s")->stringValue();
    EXPECT_EQ(Repeat(u"a\u4e2d\n", 256 * 1024), value);

    r = ParseText(u"[" + Repeat(u"7", 1 << 20) + u"]");
    ASSERT_EQ(ParseOk, r.code);
    EXPECT_EQ(std::numeric_limits<int64_t>::max(), NodeAt(r.target.get(), 0)->integerValue());
}

TEST(JsonParser, NulCharactersAreOrdinary) {
    const TreeCase cases[] = {
        {u"{\"a\0b\":\"c\0d\"}"sv, ParseOk, R"({"a\u0000b":"c\u0000d"})"},
        {u"[1]\0[2]"sv, ParseOk, "[int:1,int:2]"},  // a NUL does not end the text
        // Characters up to the space are skipped when classifying, but only the four blanks are trimmed.
        {u"[\0]"sv, ParseOk, R"([int:\u0000])"},
        {u"\0"sv, ParseOk, "int:0"},
    };
    ExpectTrees(cases, true);
}

// The text ends at its length: nothing after it is read (ASan watches the end of an exact-size copy), whatever
// state the scan is in there.
TEST(JsonParser, ReadsNothingPastTheEnd) {
    const std::u16string_view texts[] = {
        u"['a\\", u"['a\\u4e", u"{'a':'\\u00", u"'abc\\", u"[1,\\", u"\\", u"{\"a\":1", u"[1", u"7",
    };
    for (const auto& text : texts) {
        auto exact = std::make_unique<char16_t[]>(text.size());
        std::copy(text.begin(), text.end(), exact.get());
        for (bool merge : {false, true}) {
            Parsed r = ParseText(std::u16string_view(exact.get(), text.size()), true, merge);
            EXPECT_TRUE(r.code == ParseOk || r.code == ParseBadStructure) << Ascii(text);
        }
    }
    EXPECT_EQ(R"(raw:'abc\\)", Describe(ParseText(u"'abc\\").target.get()));  // an unclosed quote is a token
}

bool IsResultCode(JsonParseResult code) {
    switch (code) {
        case ParseOk:
        case ParseInsertFailed:
        case ParseNoInput:
        case ParseOutOfMemory:
        case ParseKeyMissing:
        case ParseBadStructure:
        case ParseEmptyElement:
        case ParseColonInArray:
            return true;
    }
    return false;
}

std::u16string Mutate(std::u16string text, std::mt19937& rng) {
    static constexpr char16_t kAlphabet[] = u"{}[]:,\"'\\ 0123456789.eE+-nulltrufasx\0\t\n";
    auto below = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n ? n - 1 : 0)(rng); };
    int steps = 1 + static_cast<int>(below(3));
    for (int step = 0; step < steps; ++step) {
        switch (below(5)) {
            case 0:
                text.resize(below(text.size() + 1));
                break;  // truncate
            case 1:     // flip characters
                for (size_t k = 1 + below(8); k > 0 && !text.empty(); --k)
                    text[below(text.size())] = below(4) == 0 ? static_cast<char16_t>(below(0x10000))
                                                             : kAlphabet[below(sizeof kAlphabet / 2 - 1)];
                break;
            case 2: {  // repeat a bracket, sometimes beyond the nesting limit
                static constexpr char16_t kBrackets[] = u"[]{}";
                size_t times = below(3) == 0 ? 400 + below(300) : 1 + below(20);
                text.insert(below(text.size() + 1), times, kBrackets[below(4)]);
                break;
            }
            case 3: {  // cut a piece out
                size_t at = below(text.size() + 1);
                text.erase(at, below(64));
                break;
            }
            default: {  // repeat a piece
                size_t at = below(text.size() + 1);
                std::u16string piece = text.substr(at, below(64));
                text.insert(below(text.size() + 1), piece);
                break;
            }
        }
    }
    return text;
}

TEST(JsonParser, MutatedInputsGiveAResultCode) {
    std::mt19937 rng(20240611);
    for (const char* name : kFixtures) {
        const std::u16string base = ReadFixture(name);
        for (int round = 0; round < 400; ++round) {
            const std::u16string text = Mutate(base, rng);
            for (int variant = 0; variant < 4; ++variant) {
                bool merge = variant & 1, unescape = variant & 2;
                Parsed r = ParseText(text, unescape, merge);
                ASSERT_TRUE(IsResultCode(r.code)) << name << " round " << round << " code " << r.code;
                if (r.code == ParseOk) {
                    NodeToWideText(r.target.get(), true, true);  // whatever was read can be walked and written
                } else {
                    EXPECT_EQ(0, ChildCount(r.target.get()));
                    EXPECT_TRUE(r.target->text().empty() && r.target->stringValue().empty());
                }
            }
        }
    }
}

}  // namespace
}  // namespace tavlok
