/*
 * Exercises the free functions that build and change JsonNode trees held through the
 * reference-counted JsonRef. A container keeps references to its children, and a child taken with
 * JsonRef::Share outlives being replaced, removed, reshaped away or freed with its container,
 * coming back with no parent and an empty key. Objects keep members in insertion order and, as
 * they grow, look them up through a key index that has to stay in step with puts, replacements,
 * removals and deep copies. The last test builds, copies and frees trees 200,000 wide and 200,000
 * deep.
 */
#include "data/json_node.h"

#include <gtest/gtest.h>

namespace tavlok {
namespace {

// Collects member keys in stored order, for comparing against the expected order.
std::vector<std::u16string> Keys(const JsonNode* object) {
    std::vector<std::u16string> keys;
    for (const JsonNode* m : object->children()) keys.push_back(m->key());
    return keys;
}

TEST(JsonNode, MembersKeepInsertionOrderAndAReplacedMemberKeepsItsPlace) {
    JsonRef object = NewObjectNode();
    PutChild(object.get(), u"b", NewIntegerNode(1));
    PutChild(object.get(), u"a", NewIntegerNode(2));
    PutChild(object.get(), u"c", NewIntegerNode(3));
    // Sharing the old member keeps it alive after the replacement below releases it from the
    // object.
    JsonRef old = JsonRef::Share(FindMember(object.get(), u"a"));
    ASSERT_TRUE(PutChild(object.get(), u"a", NewStringNode(u"x")));
    EXPECT_EQ((std::vector<std::u16string>{u"b", u"a", u"c"}), Keys(object.get()));
    EXPECT_EQ(u"x", FindMember(object.get(), u"a")->stringValue());
    // The replaced member is let go: no parent, no key, still alive for whoever holds it.
    EXPECT_EQ(nullptr, old->parent());
    EXPECT_EQ(u"", old->key());
    // Only old holds it once the object lets go, so its count is 1.
    EXPECT_EQ(1, old->refCount());
    EXPECT_EQ(2, old->integerValue());
}

TEST(JsonNode, ManyMembersAreFoundRemovedAndReplacedThroughTheIndex) {
    JsonRef object = NewObjectNode();
    // The keys run from "0" to "99"; removing every third from 0 takes out 34 of them.
    for (int i = 0; i < 100; ++i) PutChild(object.get(), FormatInteger(i), NewIntegerNode(i));
    for (int i = 0; i < 100; i += 3) EXPECT_TRUE(RemoveMemberByKey(object.get(), FormatInteger(i)));
    EXPECT_FALSE(RemoveMemberByKey(object.get(), u"0"));
    PutChild(object.get(), u"50", NewIntegerNode(-50));  // replace in place
    PutChild(object.get(), u"new", NewNullNode());
    // 100 keys minus the 34 removed, plus "new"; replacing "50" adds no member.
    EXPECT_EQ(100 - 34 + 1, ChildCount(object.get()));
    for (int i = 0; i < 100; ++i) {
        JsonNode* m = FindMember(object.get(), FormatInteger(i));
        if (i % 3 == 0) {
            EXPECT_EQ(nullptr, m) << i;
        } else {
            ASSERT_NE(nullptr, m) << i;
            EXPECT_EQ(i == 50 ? -50 : i, m->integerValue());
        }
    }
    // Key "0" was removed, so "1" leads, and the newly put key comes last.
    EXPECT_EQ(u"1", object->children().front()->key());
    EXPECT_EQ(u"new", object->children().back()->key());
}

// Members put while an object is small, replaced ones among them, and the members of a deep copy are all found
// through the index that the object gets as it grows.
TEST(JsonNode, MembersFromBeforeTheIndexAndOfCopiesAreFoundThroughIt) {
    JsonRef object = NewObjectNode();
    // Five members go in while the object is small, and "2" is replaced before it grows to 40.
    for (int i = 0; i < 5; ++i) PutChild(object.get(), FormatInteger(i), NewIntegerNode(i));
    PutChild(object.get(), u"2", NewIntegerNode(-2));
    for (int i = 5; i < 40; ++i) PutChild(object.get(), FormatInteger(i), NewIntegerNode(i));
    // The copy is changed after copying; the loop checks that each tree finds every key it should
    // and sees none of the other's changes.
    JsonRef copy = DeepCopy(object.get());
    PutChild(copy.get(), u"3", NewIntegerNode(-3));
    EXPECT_TRUE(RemoveMemberByKey(copy.get(), u"4"));
    for (int i = 0; i < 40; ++i) {
        const JsonNode* m = FindMember(object.get(), FormatInteger(i));
        ASSERT_NE(nullptr, m) << i;
        EXPECT_EQ(i == 2 ? -2 : i, m->integerValue());
        const JsonNode* c = FindMember(copy.get(), FormatInteger(i));
        if (i == 4) {
            EXPECT_EQ(nullptr, c);
            continue;
        }
        ASSERT_NE(nullptr, c) << i;
        EXPECT_EQ(i == 2 ? -2 : i == 3 ? -3 : i, c->integerValue());
    }
    EXPECT_EQ(40, ChildCount(object.get()));
    // The replaced "2" keeps position 2.
    EXPECT_EQ(u"2", object->children()[2]->key());
}

TEST(JsonNode, ChildrenHeldElsewhereOutliveTheirContainerWithoutDanglingLinks) {
    JsonRef held;
    JsonRef element;
    {
        JsonRef object = NewObjectNode();
        PutChild(object.get(), u"inner", NewObjectNode());
        held = JsonRef::Share(FindMember(object.get(), u"inner"));
        PutChild(held.get(), u"x", NewIntegerNode(7));
        JsonRef array = NewArrayNode();
        AppendChild(array.get(), NewIntegerNode(1));
        // element shares the array's only element; the array itself is freed at the closing brace
        // while element still holds its child.
        element = JsonRef::Share(NodeAt(array.get(), 0));
        SetNodeInteger(object.get(), 5);  // lets go of "inner"
        EXPECT_EQ(nullptr, held->parent());
        EXPECT_EQ(u"", held->key());
    }  // the array dies while its element is still held
    EXPECT_EQ(nullptr, element->parent());
    EXPECT_EQ(1, element->integerValue());
    EXPECT_EQ(7, FindMember(held.get(), u"x")->integerValue());
}

TEST(JsonNode, ContainersNeverTakeANodeIntoItself) {
    JsonRef outer = NewObjectNode();
    PutChild(outer.get(), u"inner", NewArrayNode());
    JsonNode* inner = FindMember(outer.get(), u"inner");
    // Putting outer into its own child, or into itself, would make a cycle; both are refused, and
    // outer's reference count stays at 1.
    EXPECT_FALSE(AppendChild(inner, JsonRef::Share(outer.get())));
    EXPECT_FALSE(PutChild(outer.get(), u"self", JsonRef::Share(outer.get())));
    EXPECT_EQ(1, ChildCount(outer.get()));
    EXPECT_EQ(1, outer->refCount());
    // A child moved to another container leaves the first one.
    JsonRef other = NewArrayNode();
    // Appending inner to other moves it: outer loses its only member and the element's parent
    // becomes other.
    EXPECT_TRUE(AppendChild(other.get(), JsonRef::Share(inner)));
    EXPECT_EQ(0, ChildCount(outer.get()));
    EXPECT_EQ(other.get(), other->children()[0]->parent());
}

TEST(JsonNode, InsertingOutsideTheRangeChangesNothing) {
    JsonRef array = NewArrayNode();
    AppendChild(array.get(), NewIntegerNode(1));
    // Insert positions run from 0 to the child count, so 2 fails on a one-element array, as does
    // -1.
    EXPECT_FALSE(InsertChild(array.get(), 2, NewNullNode()));
    EXPECT_FALSE(InsertChild(array.get(), -1, NewNullNode()));
    EXPECT_TRUE(InsertChild(array.get(), 1, NewIntegerNode(2)));
    EXPECT_TRUE(InsertChild(array.get(), 0, NewIntegerNode(0)));
    ASSERT_EQ(3, ChildCount(array.get()));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i, NodeAt(array.get(), i)->integerValue());
    JsonRef object = NewObjectNode();
    PutChild(object.get(), u"k", NewNullNode());
    // InsertChild fails on an object and leaves its type unchanged.
    EXPECT_FALSE(InsertChild(object.get(), 1, NewNullNode()));
    EXPECT_EQ(JsonTypeObject, object->type());
}

TEST(JsonNode, SettersReshapeAndTextFormsFollowTheValue) {
    JsonRef node = NewObjectNode();
    PutChild(node.get(), u"a", NewNullNode());
    // Setting a scalar on a container drops its members.
    SetNodeInteger(node.get(), -42);
    EXPECT_EQ(JsonTypeInteger, node->type());
    EXPECT_EQ(0, ChildCount(node.get()));
    // text() gives the formatted number: 1e20 prints in exponent form and 2/3 with 13 significant
    // digits.
    EXPECT_EQ(u"-42", node->text());
    SetNodeReal(node.get(), 0.1);
    EXPECT_EQ(u"0.1", node->text());
    SetNodeReal(node.get(), 1e20);
    EXPECT_EQ(u"1e+20", node->text());
    SetNodeReal(node.get(), 2.0 / 3.0);
    EXPECT_EQ(u"0.6666666666667", node->text());
    SetNodeBoolean(node.get(), false);
    EXPECT_EQ(u"false", node->text());
    SetNodeString(node.get(), u"s");
    // A string keeps its value in stringValue and gives empty text; MakeArray then empties
    // stringValue.
    EXPECT_EQ(u"", node->text());
    EXPECT_EQ(u"s", node->stringValue());
    MakeArray(node.get());
    EXPECT_EQ(u"", node->stringValue());
    // ClearNode empties the array but keeps it an array.
    ClearNode(node.get());
    EXPECT_EQ(JsonTypeArray, node->type());
}

TEST(JsonNode, DeepCopiesAreIndependentAndReformatNumbers) {
    JsonRef object = NewObjectNode();
    JsonRef real = NewRealNode(1.5);
    // SetNodeText replaces the text form while the value stays 1.5, and likewise 007 for 7.
    SetNodeText(real.get(), u"1.50");
    JsonRef integer = NewIntegerNode(7);
    SetNodeText(integer.get(), u"007");
    PutChild(object.get(), u"r", real);
    PutChild(object.get(), u"i", integer);
    JsonRef list = NewArrayNode();
    AppendChild(list.get(), NewRawNode(u"tok"));
    PutChild(object.get(), u"l", list);

    JsonRef copy = DeepCopy(object.get());
    EXPECT_EQ(nullptr, copy->parent());
    // The copy formats numbers afresh from their values, dropping the custom text, while a raw
    // token keeps its text.
    EXPECT_EQ(u"1.5", FindMember(copy.get(), u"r")->text());
    EXPECT_EQ(u"7", FindMember(copy.get(), u"i")->text());
    EXPECT_EQ(u"tok", NodeAt(FindMember(copy.get(), u"l"), 0)->text());
    // Nulling the copy's r leaves the original a real.
    SetNodeNull(FindMember(copy.get(), u"r"));
    EXPECT_EQ(JsonTypeReal, FindMember(object.get(), u"r")->type());
}

TEST(JsonNode, HugeAndDeepTreesAreBuiltCopiedAndFreedWithoutRecursion) {
    // 200,000 members and a 200,000-deep chain: quadratic work or recursion would show here.
    JsonRef wide = NewObjectNode();
    for (int i = 0; i < 200000; ++i) PutChild(wide.get(), FormatInteger(i), NewIntegerNode(i));
    // Dropping the last reference frees all 200,000 members at once.
    wide.reset();
    JsonRef deep = NewArrayNode();
    JsonNode* tip = deep.get();
    for (int i = 0; i < 200000; ++i) {
        // Each step nests a new array as the only element of the previous one, making a chain
        // 200,000 deep.
        AppendChild(tip, NewArrayNode());
        tip = NodeAt(tip, 0);
    }
    JsonRef copy = DeepCopy(deep.get());
    deep.reset();
    copy.reset();
}

}  // namespace
}  // namespace tavlok
