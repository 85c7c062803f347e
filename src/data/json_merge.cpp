// Sorting members, merging JSON into an existing tree, and copying members or elements in bulk.
#include "data/json_document.h"
#include "data/json_parser.h"
#include "platform/collate.h"

namespace tavlok {
namespace {

bool KeyBefore(const JsonNode* a, const JsonNode* b) { return CollateTexts(a->key(), b->key()) < 0; }
bool KeyAfter(const JsonNode* a, const JsonNode* b) { return CollateTexts(b->key(), a->key()) < 0; }

}  // namespace

bool SortMemberOrder(JsonNode* node, bool ascending) {
    if (!node || node->type() != JsonTypeObject) return false;
    return SortChildList(node, ascending ? KeyBefore : KeyAfter);
}

bool ParseIntoNode(JsonNode* target, std::u16string_view text, bool unescape, bool addMissing) {
    if (!target) return false;
    JsonRef parsed = NewObjectNode();
    if (ParseJsonTextForMerge(parsed.get(), text, unescape) != ParseOk) return false;
    return MergeNodes(target, std::move(parsed), addMissing);
}

// Objects merge member by member, to any depth; any other value replaces the target in its parent object.
// A merge that changes nothing (an empty source, or only new members without addMissing) still succeeds, so
// the members after it are merged too: only a copy or store that fails stops the merge.
bool MergeNodes(JsonNode* target, JsonRef source, bool addMissing) {
    if (!target || !source) return false;
    if (target->type() == JsonTypeObject && source->type() == JsonTypeObject) {
        for (const JsonRef& member : CopyChildList(source.get())) {
            JsonNode* existing = FindMember(target, member->key());
            if (existing) {
                if (!MergeNodes(existing, DeepCopy(member.get()), addMissing)) return false;
            } else if (addMissing) {
                if (!PutChild(target, member->key(), DeepCopy(member.get()))) return false;
            }
        }
        return true;
    }
    JsonNode* parent = target->parent();
    if (!parent || parent->type() != JsonTypeObject) return false;  // a root or an array element has no key
    std::u16string key = target->key();
    return PutChild(parent, key, std::move(source));
}

bool MergeMemberList(JsonNode* target, const JsonNode* source) {
    if (!target || !source || source->type() != JsonTypeObject) return false;
    // A snapshot first: the source may share nodes with the target.
    std::vector<JsonRef> members = CopyChildList(source);
    MakeObject(target);
    for (const JsonRef& member : members)
        if (!PutChild(target, member->key(), DeepCopy(member.get()))) return false;
    return true;
}

bool AppendElementList(JsonNode* target, const JsonNode* source) {
    if (!target || !source || source->type() != JsonTypeArray) return false;
    std::vector<JsonRef> elements = CopyChildList(source);
    MakeArray(target);
    for (const JsonRef& element : elements)
        if (!AppendChild(target, DeepCopy(element.get()))) return false;
    return true;
}

}  // namespace tavlok
