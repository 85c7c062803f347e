/*
 * Exercises JsonDocument, a handle on a node of a JSON tree that reads and writes values by dotted
 * paths with bracketed indices such as "libraries[1].name". Handles from copy construction,
 * GetMember, GetElement or GetParent share nodes with the document they came from, while Clone
 * gives an independent copy. Parse refills the shared root in place, whereas Load gives the handle
 * a root of its own. Setters create missing path steps and reshape values of the wrong kind, while
 * removing, clearing and storing a rootless document leave the tree as it was.
 */
#include "data/json_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "data/text_codecs.h"
#include "support/gbk_assert.h"

namespace tavlok {
namespace {

// Records a failed expectation that names the text, so callers can use the result without checking
// it themselves.
JsonDocument Parsed(std::string_view text) {
    JsonDocument doc;
    EXPECT_TRUE(doc.Parse(text)) << text;
    return doc;
}

// A default-constructed document has no root: reads give -1, empty text, false or zero, every
// setter fails rather than creating a root, and handles derived from it have a null root too.
TEST(JsonDocument, AnEmptyDocumentGivesEmptyAnswers) {
    JsonDocument doc;
    EXPECT_EQ(-1, doc.GetType());
    EXPECT_EQ("", doc.ToText());
    EXPECT_FALSE(doc.Exists("a"));
    EXPECT_EQ(0, doc.GetCount());
    EXPECT_EQ("", doc.GetText("a"));
    EXPECT_EQ(0, doc.GetInteger("a"));
    EXPECT_FALSE(doc.SetText("a", "x"));
    EXPECT_FALSE(doc.SetInteger("", 1));
    EXPECT_FALSE(doc.AppendElement("", doc.NewNull()));
    EXPECT_FALSE(doc.RemoveMember("", "a"));
    EXPECT_EQ(nullptr, doc.GetMember("", "a").GetRootNode());
    EXPECT_EQ(nullptr, doc.GetNode("a").GetRootNode());
    EXPECT_EQ(nullptr, doc.Clone().GetRootNode());
}

TEST(JsonDocument, ReadsAVersionFileThroughGbk) {
    // Version files are UTF-8 on disk; the launcher reads them as GBK.
    const std::string file = test::Utf8(
        u8R"({"id":"1.12.2-中文","inheritsFrom":"1.12.2","mainClass":"net.minecraft.launchwrapper.Launch",)"
        u8R"("libraries":[{"name":"a:b:1"},{"name":"c:d:2"}],"time":"2017-09-18T08:39:46+00:00"})");
    JsonDocument doc;
    ASSERT_TRUE(doc.Parse(Utf8ToGbk(file)));
    EXPECT_TRUE(doc.Exists("inheritsFrom"));
    EXPECT_FALSE(doc.Exists("jar"));
    // The empty path addresses the root: Exists does not count it, yet GetType("") still reports
    // the root's type.
    EXPECT_FALSE(doc.Exists(""));
    EXPECT_EQ(JsonTypeObject, doc.GetType(""));
    EXPECT_GBK_EQ("1.12.2-中文", doc.GetText("id"));
    EXPECT_GBK_EQ("net.minecraft.launchwrapper.Launch", doc.GetText("mainClass"));
    EXPECT_GBK_EQ("c:d:2", doc.GetText("libraries[1].name"));
    EXPECT_EQ(2, doc.GetCount("libraries"));
    EXPECT_GBK_EQ("libraries", doc.GetKey("libraries"));
    EXPECT_GBK_EQ("name", doc.GetKey("libraries[0].name"));
    // An array element has no key, so GetKey gives empty text, and its parent is the libraries
    // array.
    EXPECT_GBK_EQ("", doc.GetKey("libraries[0]"));
    EXPECT_EQ(JsonTypeArray, doc.GetParent("libraries[0]").GetType());
}

TEST(JsonDocument, CopiesShareTheRootUntilOneLoadsANewOne) {
    JsonDocument first = Parsed("{\"a\":1}");
    JsonDocument second = first;
    // Parse refills the root that both handles share, so the change shows through first.
    ASSERT_TRUE(second.Parse("{\"b\":2}"));
    EXPECT_EQ("{\"b\":2}", first.ToText());
    // Load gives second a new root, which ends the sharing; first keeps the text of the last
    // Parse.
    ASSERT_TRUE(second.Load("{\"c\":3}"));
    EXPECT_EQ("{\"b\":2}", first.ToText());
    EXPECT_EQ("{\"c\":3}", second.ToText());
}

TEST(JsonDocument, AFoundNodeOutlivesItsRemovalFromTheTree) {
    JsonDocument doc = Parsed("{\"a\":{\"x\":[1,2]},\"b\":2}");
    JsonDocument member = doc.GetMember("", "a");
    JsonDocument element = doc.GetElement("a.x", 1);
    // Removing "a" unlinks it from the tree, but member still holds the node: it keeps its content
    // and loses its key and parent.
    ASSERT_TRUE(doc.RemoveMember("", "a"));
    EXPECT_EQ("{\"x\":[1,2]}", member.ToText());
    EXPECT_EQ("", member.GetKey());
    EXPECT_EQ(nullptr, member.GetParent().GetRootNode());
    ASSERT_TRUE(doc.Parse("[]"));       // refills the root in place
    // Turning member into an integer drops its object children; element still holds the array's
    // second element, which survives with no parent.
    ASSERT_TRUE(member.SetInteger("", 5));  // lets go of x and its elements
    EXPECT_EQ("2", element.ToText());
    EXPECT_EQ(nullptr, element.GetParent().GetRootNode());
    // A fresh parse after all this is unaffected by the released nodes.
    EXPECT_EQ("{\"b\":2}", Parsed("{\"b\":2}").ToText());
}

TEST(JsonDocument, RemovingAndClearingNeverCreateThePath) {
    JsonDocument doc = Parsed("{\"s\":\"text\"}");
    EXPECT_FALSE(doc.RemoveMember("a.b", "k"));
    // s holds a string, not an object, so removing a member from it fails instead of reshaping it.
    EXPECT_FALSE(doc.RemoveMember("s", "k"));
    EXPECT_FALSE(doc.RemoveElement("list", 0));
    doc.ClearValue("x.y");
    EXPECT_EQ("{\"s\":\"text\"}", doc.ToText());
    // Nor does storing a value that is not there.
    EXPECT_FALSE(doc.SetMember("p.q", "k", JsonDocument()));
    // Appending from a rootless document fails before the path p is created.
    EXPECT_FALSE(doc.AppendElements("p", JsonDocument()));
    EXPECT_EQ("{\"s\":\"text\"}", doc.ToText());
    // Clearing an existing value keeps its type and empties it: the string becomes empty text.
    doc.ClearValue("s");
    EXPECT_EQ(JsonTypeString, doc.GetType("s"));
    EXPECT_EQ("", doc.GetText("s"));
}

TEST(JsonDocument, StoringCreatesAndReshapesThePath) {
    JsonDocument doc;
    // Load without text gives the document an empty object root to store into.
    ASSERT_TRUE(doc.Load());
    EXPECT_TRUE(doc.SetText("a.b", "x"));
    // Index 2 of a missing list creates the array and pads indices 0 and 1 with null.
    EXPECT_TRUE(doc.SetInteger("list[2]", 7));
    EXPECT_TRUE(doc.SetBoolean("flag", true));
    EXPECT_TRUE(doc.SetReal("r", 0.1));
    EXPECT_TRUE(doc.SetNull("n"));
    EXPECT_EQ("{\"a\":{\"b\":\"x\"},\"list\":[null,null,7],\"flag\":true,\"r\":0.1,\"n\":null}", doc.ToText());
    EXPECT_TRUE(doc.SetText("a", "now a string"));
    // A path step through a string reshapes it into an object and discards the string.
    EXPECT_TRUE(doc.SetText("a.c", "object again"));
    EXPECT_EQ("{\"c\":\"object again\"}", doc.ToText("a"));

    // SetElement pads the same way: index 3 on a missing e gives three nulls before the value, and
    // a negative index fails.
    EXPECT_TRUE(doc.SetElement("e", 3, doc.NewString("x")));
    EXPECT_EQ("[null,null,null,\"x\"]", doc.ToText("e"));
    EXPECT_TRUE(doc.SetElement("e", 1, doc.NewInteger(1)));
    EXPECT_EQ("[null,1,null,\"x\"]", doc.ToText("e"));
    EXPECT_FALSE(doc.SetElement("e", -1, doc.NewInteger(1)));

    // A list built the way the options file writer builds one.
    JsonDocument list;
    ASSERT_TRUE(list.Load());
    // Inserting at GetCount() appends; an index past the count, such as 5 with two elements, fails
    // rather than padding.
    for (const char* item : {"a", "b"}) ASSERT_TRUE(list.InsertElement("", list.GetCount(), list.NewString(item)));
    EXPECT_EQ("[\"a\",\"b\"]", list.ToText());
    EXPECT_FALSE(list.InsertElement("", 5, list.NewNull()));
}

TEST(JsonDocument, ValuesConvertWithDefinedResults) {
    JsonDocument doc = Parsed("{\"r\":2.9,\"n\":-2.9,\"i\":3,\"s\":\"true\",\"b\":true,\"big\":1e300,\"t\":1.50}");
    // Reals become integers by truncation toward zero: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ(2, doc.GetInteger("r"));
    EXPECT_EQ(-2, doc.GetInteger("n"));
    EXPECT_EQ(3.0, doc.GetReal("i"));
    // A string reads as false even when its text is "true".
    EXPECT_FALSE(doc.GetBoolean("s"));
    EXPECT_TRUE(doc.GetBoolean("b"));
    // Out-of-range reals saturate: 1e300 gives the int64 maximum, -infinity the minimum, and NaN
    // gives 0.
    EXPECT_EQ(std::numeric_limits<int64_t>::max(), doc.GetInteger("big"));
    // GetText answers only for strings, giving empty text for the real 1.50, while GetValueText
    // gives a number's text as parsed and empty text for a string.
    EXPECT_EQ("", doc.GetText("t"));
    EXPECT_EQ("1.50", doc.GetValueText("t"));
    EXPECT_EQ("", doc.GetValueText("s"));
    doc.SetReal("nan", std::nan(""));
    EXPECT_EQ(0, doc.GetInteger("nan"));
    doc.SetReal("ninf", -HUGE_VAL);
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), doc.GetInteger("ninf"));
}

TEST(JsonDocument, ListingNamesAndChildren) {
    JsonDocument doc = Parsed("{\"b\":1,\"a\":{},\"c\":[]}");
    // names starts with a stale entry to show what each call does to its output.
    std::vector<Text> names{"stale"};
    EXPECT_EQ(3, doc.GetMemberNames("", names));
    EXPECT_EQ((std::vector<Text>{"b", "a", "c"}), names);
    // A non-object such as the integer b returns 0 and leaves the vector untouched, whereas the
    // empty object a also returns 0 but clears it.
    EXPECT_EQ(0, doc.GetMemberNames("b", names));
    EXPECT_EQ(3u, names.size());  // left as it was
    EXPECT_EQ(0, doc.GetMemberNames("a", names));
    EXPECT_TRUE(names.empty());  // an empty object replaces the output too

    std::vector<JsonDocument> children(2);
    // An empty array also clears the output of GetChildren.
    EXPECT_EQ(0, doc.GetChildren("c", children));
    EXPECT_TRUE(children.empty());
    EXPECT_EQ(3, doc.GetChildren("", children));
    EXPECT_EQ("1", children[0].ToText());
    EXPECT_GBK_EQ("a", children[1].GetKey());
    // An index on an object picks a member by position when reading...
    EXPECT_EQ("1", doc.GetElement("", 0).ToText());
    // ...and a copy made from another document is independent.
    JsonDocument copy = doc.Clone("a");
    // Storing into the clone leaves the source object empty.
    copy.SetInteger("x", 1);
    EXPECT_EQ("{}", doc.ToText("a"));
}

TEST(JsonDocument, DetachTakesTheRootOutOfItsContainer) {
    JsonDocument doc = Parsed("{\"a\":{\"x\":1},\"b\":2}");
    JsonDocument a = doc.GetMember("", "a");
    // Detach unlinks the node from the object that contained it, and a keeps the node alive.
    a.Detach();
    EXPECT_EQ("{\"b\":2}", doc.ToText());
    EXPECT_EQ("{\"x\":1}", a.ToText());
    a.Detach();  // already free
    EXPECT_EQ("{\"x\":1}", a.ToText());
}

TEST(JsonDocument, SortingMembersReordersOnlyTheOrder) {
    JsonDocument doc = Parsed("{\"b\":1,\"a\":2,\"c\":3}");
    // Keys go in ascending order by default and descending when the second argument is true; each
    // value stays with its key.
    ASSERT_TRUE(doc.SortMembers());
    EXPECT_EQ("{\"a\":2,\"b\":1,\"c\":3}", doc.ToText());
    ASSERT_TRUE(doc.SortMembers("", true));
    EXPECT_EQ("{\"c\":3,\"b\":1,\"a\":2}", doc.ToText());
    EXPECT_EQ(2, doc.GetInteger("a"));
    // Sorting fails on a non-object and on a missing path, but an empty object counts as sorted.
    EXPECT_FALSE(doc.SortMembers("a"));
    EXPECT_FALSE(doc.SortMembers("missing"));
    EXPECT_TRUE(Parsed("{}").SortMembers());
}

TEST(JsonDocument, ParseIntoMergesObjectsAndReplacesEverythingElse) {
    JsonDocument doc = Parsed("{\"first\":0,\"a\":\"old\",\"x\":{\"z\":2},\"last\":0}");
    // Parsing into a member replaces it in place, keeping its position between first and x.
    ASSERT_TRUE(doc.ParseInto("a", "[1,2]"));
    EXPECT_EQ("{\"first\":0,\"a\":[1,2],\"x\":{\"z\":2},\"last\":0}", doc.ToText());
    EXPECT_FALSE(doc.ParseInto("", "[1,2]"));  // the root has no parent to take the array

    JsonDocument merged = Parsed("{\"x\":{\"z\":2}}");
    // With the fourth argument true, missing members are added and nested objects merge, so x
    // gains y and keeps z; MergeMembers with its defaults instead replaces x whole.
    ASSERT_TRUE(merged.ParseInto("", "{\"x\":{\"y\":1}}", false, true));
    EXPECT_EQ("{\"x\":{\"z\":2,\"y\":1}}", merged.ToText());
    JsonDocument replaced = Parsed("{\"x\":{\"z\":2}}");
    ASSERT_TRUE(replaced.MergeMembers("", Parsed("{\"x\":{\"y\":1}}")));
    EXPECT_EQ("{\"x\":{\"y\":1}}", replaced.ToText());

    // Without addMissing new members are skipped; the members after a merge that changed nothing still merge.
    JsonDocument target = Parsed("{\"a\":{\"x\":1},\"b\":2}");
    // With addMissing off, "new" is dropped, the empty object leaves a as it was, and b is still
    // overwritten.
    EXPECT_TRUE(target.ParseInto("", "{\"a\":{},\"new\":1,\"b\":1}"));
    EXPECT_EQ("{\"a\":{\"x\":1},\"b\":1}", target.ToText());
    // A text that fails to parse leaves the target unchanged.
    EXPECT_FALSE(target.ParseInto("", "{\"a\":"));
    EXPECT_EQ("{\"a\":{\"x\":1},\"b\":1}", target.ToText());
}

TEST(JsonDocument, AppendingElementsCopiesThem) {
    JsonDocument version = Parsed("{\"libraries\":[{\"name\":\"a\"}]}");
    JsonDocument loader = Parsed("{\"libraries\":[{\"name\":\"b\"},{\"name\":\"c\"}]}");
    // Clone gives an independent array, so appending to it leaves version's libraries at one
    // element.
    JsonDocument libraries = version.Clone("libraries");
    ASSERT_TRUE(libraries.AppendElements("", loader.Clone("libraries")));
    EXPECT_EQ("[{\"name\":\"a\"},{\"name\":\"b\"},{\"name\":\"c\"}]", libraries.ToText());
    EXPECT_EQ(1, version.GetCount("libraries"));

    JsonDocument fresh;
    ASSERT_TRUE(fresh.Load());
    // The missing path is created as an array, and each element of the source array is copied into
    // it.
    ASSERT_TRUE(fresh.AppendElements("arguments.game", Parsed("[\"--tweakClass\",\"x\"]")));
    EXPECT_EQ("{\"arguments\":{\"game\":[\"--tweakClass\",\"x\"]}}", fresh.ToText());
    // A source that is not an array is refused and the existing object stays; appending an array
    // afterwards replaces the object with an array.
    EXPECT_FALSE(fresh.AppendElements("arguments", Parsed("{\"k\":1}")));
    EXPECT_EQ("{\"game\":[\"--tweakClass\",\"x\"]}", fresh.ToText("arguments"));
    ASSERT_TRUE(fresh.AppendElements("arguments", Parsed("[1]")));
    EXPECT_EQ("[1]", fresh.ToText("arguments"));

    // Appending an array to itself doubles it once.
    JsonDocument self = Parsed("[1,2]");
    ASSERT_TRUE(self.AppendElements("", self));
    EXPECT_EQ("[1,2,1,2]", self.ToText());
}

}  // namespace
}  // namespace tavlok
