/*
 * Tests ScriptJson, a JSON document read and changed through script-style paths such as a.b, a[1]
 * and a['key'], with texts passed in and out as GBK. Parse accepts strict JSON and on failure
 * leaves a null root; paths are walked key by key rather than evaluated, and a path that does not
 * parse addresses nothing. Values set as text are stored as strings, raw values must be JSON, and
 * ToText serialises the root. Copies share one document until one of them parses.
 */
#include "data/script_json.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/gbk_assert.h"

namespace tavlok {
namespace {

// Parses text expecting success, reporting the text on failure, and returns the document so a test
// can read from it in one expression.
ScriptJson Parsed(std::string_view text) {
    ScriptJson json;
    EXPECT_TRUE(json.Parse(text)) << text;
    return json;
}

TEST(ScriptJson, ParsesJsonAndReadsItBack) {
    ScriptJson json = Parsed(R"({"a":1})");
    EXPECT_EQ("1", json.GetText("a"));
    EXPECT_EQ(ScriptTypeNumber, json.GetType("a"));
    // The empty path names the root, so the count is its one member.
    EXPECT_EQ(1, json.GetCount(""));

    ScriptJson fresh;
    EXPECT_EQ(0, fresh.GetCount(""));
    // A fresh document is an empty object, not null.
    EXPECT_EQ("{}", fresh.ToText());

    // Non-ASCII texts arrive as GBK; characters GBK lacks become '?'.
    ScriptJson cjk = Parsed("{\"名称\":\"中文\",\"e\":\"a\\uD83D\\uDE00b\",\"u\":\"\\u4e2d\"}");
    EXPECT_GBK_EQ("中文", cjk.GetText("名称"));
    EXPECT_EQ("a?b", cjk.GetText("e"));
    EXPECT_GBK_EQ("中", cjk.GetText("u"));
    // ToText also writes GBK, with the replaced character kept as '?'.
    EXPECT_GBK_EQ("{\"名称\":\"中文\",\"e\":\"a?b\",\"u\":\"中\"}", cjk.ToText());
}

// Each refused text fails Parse: blank input, a null root, script, unquoted or single-quoted keys,
// a trailing comma, a bare word, trailing text or unclosed arrays.
TEST(ScriptJson, OutsideTextIsOnlyEverParsed) {
    const char* refused[] = {"",
                             "   ",
                             "null",
                             "while(1){}",
                             "{a:1}",
                             "{'a':'b'}",
                             "[1,2,]",
                             "abc",
                             "(function(){return {}})()",
                             "{\"a\":1} x",
                             "[[[[[[[[[[[[["};
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        ScriptJson json;
        // The value set beforehand shows that a failed parse drops the old document.
        json.SetValue("kept", "x");
        EXPECT_FALSE(json.Parse(text));
        EXPECT_EQ("", json.GetText("kept"));  // a failed parse leaves nothing readable
        EXPECT_EQ("null", json.ToText());
    }
    // A JSON string is a value, not the name of something to run.
    ScriptJson text = Parsed("\"abc\"");
    EXPECT_EQ("\"abc\"", text.ToText());
    // Nesting deeper than the parser allows is a failed parse, not a crash.
    EXPECT_FALSE(ScriptJson().Parse(std::string(5000, '[') + std::string(5000, ']')));
}

// Builds a nested request body by path: SetJson places an object whose members are then set
// through dotted paths.
TEST(ScriptJson, ValuesAreStoredExactlyAndSerialisedAsJson) {
    // The login request, built the way the login builds it.
    ScriptJson body;
    // ResetRoot with the object type starts from an empty object.
    body.ResetRoot(ScriptTypeObject);
    body.SetJson("agent", "{}");
    body.SetValue("agent.name", "Minecraft");
    body.SetValue("agent.version", "1");
    body.SetValue("username", "玩家@example.com");
    const Text password = "p'a\\ss\"w\nord\\u0041'];x=1;//";
    body.SetValue("password", password);
    // requestUser is stored as the string "true", not a boolean, because SetValue stores text.
    body.SetValue("requestUser", "true");
    EXPECT_GBK_EQ(
        "{\"agent\":{\"name\":\"Minecraft\",\"version\":\"1\"},\"username\":\"玩家@example.com\","
        "\"password\":\"p'a\\\\ss\\\"w\\nord\\\\u0041'];x=1;//\",\"requestUser\":\"true\"}",
        body.ToText());
    EXPECT_EQ(password, body.GetText("password"));
    // Parsing the serialised body gives back the exact password, so the escaping round-trips.
    EXPECT_EQ(password, Parsed(body.ToText()).GetText("password"));  // what the server reads back

    // Raw values and SetJson take JSON, never script.
    ScriptJson json;
    // With the raw flag, an empty text becomes an empty object and valid JSON is stored as
    // structure; anything else, such as a constructor call, is refused and adds no member.
    json.SetValue("o", "", true);
    json.SetValue("n", "[1,{\"k\":true}]", true);
    json.SetValue("bad", "new Date()", true);
    // SetJson refuses unquoted keys the same way.
    json.SetJson("bad2", "{x:1}");
    EXPECT_EQ("{\"o\":{},\"n\":[1,{\"k\":true}]}", json.ToText());
}

TEST(ScriptJson, NumbersAndOtherValuesAsText) {
    ScriptJson json = Parsed(R"({"i":1,"f":1.5,"big":1e21,"long":1234567890123456,"neg":-0.25,"t":true,)"
                             R"("f2":false,"o":{"x":1},"a":["p","q"],"n":null,"s":"","z":0})");
    struct Case {
        const char* path;
        const char* text;
        int type;
    };
    // Numbers read back in a short form: 1e21 gives 1e+21, and 1234567890123456 keeps 13
    // significant digits as 1.234567890123e+15. Objects read as [object Object], arrays as
    // comma-joined elements, and null or a missing member as empty text.
    const Case cases[] = {
        {"i", "1", ScriptTypeNumber},
        {"f", "1.5", ScriptTypeNumber},
        {"big", "1e+21", ScriptTypeNumber},
        {"long", "1.234567890123e+15", ScriptTypeNumber},
        {"neg", "-0.25", ScriptTypeNumber},
        {"z", "0", ScriptTypeNumber},
        {"t", "true", ScriptTypeBoolean},
        {"f2", "false", ScriptTypeBoolean},
        {"o", "[object Object]", ScriptTypeObject},
        {"a", "p,q", ScriptTypeArray},
        {"n", "", ScriptTypeNull},
        {"s", "", ScriptTypeString},
        {"missing", "", ScriptTypeNull},
        {"missing.deeper", "", ScriptTypeOther},
        {"a[1]", "q", ScriptTypeString},
        {"o.x", "1", ScriptTypeNumber},
    };
    // A missing member types as null, while a path that goes on through a missing member types as
    // other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.text, json.GetText(c.path));
        EXPECT_EQ(c.type, json.GetType(c.path));
    }
    // With its second argument set, GetText gives the value as JSON, the same as GetJson; a
    // missing member gives empty text.
    EXPECT_EQ("{\"x\":1}", json.GetText("o", true));
    EXPECT_EQ("{\"x\":1}", json.GetJson("o"));
    EXPECT_EQ("", json.GetJson("missing"));
    EXPECT_DOUBLE_EQ(1.5, json.GetNumber("f"));
    EXPECT_DOUBLE_EQ(0, json.GetNumber("o"));  // NaN reads as 0
    EXPECT_DOUBLE_EQ(0, json.GetNumber("missing.deeper"));

    // SetNumber keeps only the precision of the short text form, so GetJson gives 1234567890123000
    // rather than the value passed.
    json.SetNumber("set", 1234567890123456.0);
    EXPECT_EQ("1.234567890123e+15", json.GetText("set"));
    EXPECT_EQ("1234567890123000", json.GetJson("set"));
    // A NaN is not stored, so the member does not appear at all.
    json.SetNumber("nan", std::numeric_limits<double>::quiet_NaN());
    EXPECT_FALSE(json.Exists("nan"));
}

// Only arrays and objects count members; scalars, null, and missing or malformed paths give 0, and
// the empty path counts the root's six members.
TEST(ScriptJson, CountsAreNeverNegative) {
    ScriptJson json = Parsed(R"({"list":[1,2,3],"obj":{"a":1,"b":2},"n":null,"s":"abc","num":5,"e":[]})");
    struct Case {
        const char* path;
        int count;
    };
    const Case cases[] = {{"list", 3}, {"obj", 2},     {"e", 0},         {"n", 0},     {"s", 0},
                          {"num", 0},  {"missing", 0}, {"missing.x", 0}, {"list[", 0}, {"", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.count, json.GetCount(c.path));
    }
}

// Bracketed keys may hold quotes, ']' and script text, each taken as part of the key, and double
// quotes work like single ones.
TEST(ScriptJson, PathsAreWalkedNotEvaluated) {
    ScriptJson json = Parsed(R"({"objects":{"minecraft/sounds/a.ogg":{"hash":"h1"},"it's":{"hash":"h2"},)"
                             R"("x'];while(1);//":{"hash":"h3"},"a']b":{"hash":"h4"}},"list":[{"id":"v"}]})");
    EXPECT_EQ("h1", json.GetText("objects['minecraft/sounds/a.ogg'].hash"));
    EXPECT_EQ("h2", json.GetText("objects['it's'].hash"));
    EXPECT_EQ("h3", json.GetText("objects['x'];while(1);//'].hash"));
    EXPECT_EQ("h4", json.GetText("objects['a']b'].hash"));
    EXPECT_EQ("h1", json.GetText("objects[\"minecraft/sounds/a.ogg\"].hash"));
    // Numeric brackets index arrays from zero.
    EXPECT_EQ("v", json.GetText("list[0].id"));

    // Paths the script would not accept address nothing and change nothing.
    for (const char* path :
         {"", ".list", "list..id", "list[x]", "list[0", "list[-1]", "list[0]id", "list[ 0]", "objects['a'", "a]"}) {
        // Each path is malformed: it is empty, has a leading dot or an empty segment, has a
        // non-numeric, negative, spaced or unclosed index, glues text after an index, or has a
        // stray ]; reads give empty text and SetValue is ignored.
        SCOPED_TRACE(path);
        EXPECT_EQ("", json.GetText(path));
        EXPECT_FALSE(json.Exists(path));
        json.SetValue(path, "changed");
    }
    // Comparing with a fresh parse of the same text shows that none of the SetValue calls changed
    // the document.
    EXPECT_EQ(Parsed(R"({"objects":{"minecraft/sounds/a.ogg":{"hash":"h1"},"it's":{"hash":"h2"},)"
                     R"("x'];while(1);//":{"hash":"h3"},"a']b":{"hash":"h4"}},"list":[{"id":"v"}]})")
                  .ToText(),
              json.ToText());

    // Keys set with awkward names come back as the same keys.
    ScriptJson keys;
    keys.SetValue("['q\"uote']", "no");  // a member path may not begin with "["
    keys.SetJson("o", "{}");
    // The key with a double quote inside comes back escaped in ToText, and the refused root-level
    // set left no member.
    keys.SetValue("o['q\"uote']", "yes");
    EXPECT_EQ("{\"o\":{\"q\\\"uote\":\"yes\"}}", keys.ToText());
}

TEST(ScriptJson, RootArraysAndTheFourPathKinds) {
    ScriptJson json = Parsed(R"([{"id":"a","n":7},{"id":"b"}])");
    EXPECT_EQ("a", json.GetText("[0].id"));
    EXPECT_FALSE(json.Exists("[0].id"));  // member paths do not begin with an element
    EXPECT_EQ(ScriptTypeOther, json.GetType("[0].id"));
    // The empty path types the root as an array, which GetCount measures as two elements.
    EXPECT_EQ(ScriptTypeArray, json.GetType(""));
    EXPECT_EQ(2, json.GetCount(""));
    // [0] counts the first element's two members.
    EXPECT_EQ(2, json.GetCount("[0]"));
    // GetElementText reads an element of the array at the given path, as JSON when its third
    // argument is set; indexes out of range give empty text.
    EXPECT_EQ("{\"id\":\"b\"}", json.GetElementText(1, "", true));
    EXPECT_EQ("[object Object]", json.GetElementText(1));
    EXPECT_EQ("", json.GetElementText(5));
    EXPECT_EQ("", json.GetElementText(-1));

    // The returned document reads with paths relative to the chosen element.
    ScriptJson element = json.GetElementObject(1);
    EXPECT_EQ("b", element.GetText("id"));
    ScriptJson object = json.GetObject("[0]");
    EXPECT_EQ("7", object.GetText("n"));
    object.SetValue("n", "changed");  // an object of its own
    EXPECT_EQ("7", json.GetText("[0].n"));
    // A missing element yields a document whose root is null.
    EXPECT_EQ("null", json.GetObject("[9]").ToText());

    // GetMemberNames replaces the vector's old contents, and for an array the names are the
    // element indexes as text.
    std::vector<Text> names = {"stale"};
    EXPECT_EQ(2, json.GetMemberNames(names));
    EXPECT_EQ((std::vector<Text>{"0", "1"}), names);
}

TEST(ScriptJson, ChangingArraysAndTheRoot) {
    ScriptJson json;
    json.SetValue("s", "text");
    json.PushElement("x", "s");  // not an array: replaced by one
    json.PushElement("{\"k\":1}", "s", true);
    json.PushElement("not json", "s", true);  // refused, nothing added
    EXPECT_EQ(R"({"s":["x",{"k":1}]})", json.ToText());

    json.ResetRoot(2);  // not a container type: nothing happens
    EXPECT_EQ(R"({"s":["x",{"k":1}]})", json.ToText());
    // From an empty array: pushing a, b and c, then SetElement(1) gives a,B,c; removing index 0
    // leaves B,c; and index -1 is ignored.
    json.ResetRoot(ScriptTypeArray);
    json.PushElement("a");
    json.PushElement("b");
    json.PushElement("c");
    json.SetElement(1, "B");
    json.RemoveElement(0);
    json.RemoveElement(-1);
    EXPECT_EQ(R"(["B","c"])", json.ToText());

    // SetRoot replaces the whole document, parsing the text as JSON when the raw flag is set and
    // otherwise storing it as a string; Clear returns to an empty object.
    json.SetRoot("[1,2,3]", true);
    EXPECT_EQ("[1,2,3]", json.ToText());
    json.SetRoot("text");
    EXPECT_EQ("\"text\"", json.ToText());
    json.Clear();
    EXPECT_EQ("{}", json.ToText());

    ScriptJson byPath = Parsed(R"({"a":{"list":[1,2,3]},"o":{"k":1}})");
    // RemoveByPath removes one array element by index and shifts the rest down; a bad index, a
    // missing container or a root element path changes nothing.
    byPath.RemoveByPath("a.list[1]");
    byPath.RemoveByPath("a.list[x]");
    byPath.RemoveByPath("missing[0]");  // does not create "missing"
    byPath.RemoveByPath("[0]");
    EXPECT_EQ(R"({"a":{"list":[1,3]},"o":{"k":1}})", byPath.ToText());
}

// Member names come back whole and in insertion order, including a name that matches a script
// built-in and a name holding a comma.
TEST(ScriptJson, MemberNamesComeInOrderAndWhole) {
    ScriptJson json;
    json.SetValue("b", "1");
    json.SetValue("a", "2");
    json.SetValue("toJSONString", "3");
    json.SetValue("with,comma", "4");
    std::vector<Text> names;
    EXPECT_EQ(4, json.GetMemberNames(names));
    EXPECT_EQ((std::vector<Text>{"b", "a", "toJSONString", "with,comma"}), names);
    // The vector is still emptied when the path has no members.
    EXPECT_EQ(0, json.GetMemberNames(names, "b"));  // a text has no members
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(0, json.GetMemberNames(names, "missing.deeper"));
}

// The copy writes to the shared document, so the original sees v as 2; Parse then gives the copy a
// document of its own, leaving the original at 2.
TEST(ScriptJson, CopiesShareTheDocumentUntilOneParses) {
    ScriptJson original = Parsed(R"({"v":1})");
    ScriptJson copy = original;
    copy.SetValue("v", "2");
    EXPECT_EQ("2", original.GetText("v"));
    copy.Parse(R"({"v":3})");
    EXPECT_EQ("2", original.GetText("v"));
    EXPECT_EQ("3", copy.GetText("v"));
}

}  // namespace
}  // namespace tavlok
