#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/json_node.h"

// Paths of the form key.key[index].key, relative to a start node, and the two ways of following them.
namespace tavlok {

struct JsonPathSegment {
    enum Kind : int32_t { Key = 1, Index = 2 };
    Kind kind = Key;
    std::u16string key;  // key steps
    int32_t index = 0;   // index steps
};

// The steps of a path; empty for an empty path or one of dots only. A backslash before '.', '[', ']' or a
// backslash makes that character part of the key. Each '[' gives at most one index step: a ']' that closes no
// '[' gives none and drops what precedes it in its segment ("a]b" is b, "a[1]]" is a, [1]).
std::vector<JsonPathSegment> ParsePath(std::u16string_view path);

// The node the path names, or null at the first step that does not resolve. No steps: the start node.
JsonNode* WalkPath(JsonNode* start, std::u16string_view path);

// The same, making what is missing: a key step makes the node an object and adds a null member; an index step
// makes the node an array and fills it with nulls up to the index. Nodes of the wrong type are reshaped.
JsonNode* WalkPathCreating(JsonNode* start, std::u16string_view path);

// A creating walk never fills an array beyond this many elements in one step; a larger index gives null.
inline constexpr int32_t kMaxJsonFillIndex = 100000;
// Nor does one creating walk make more than this many nodes in all (the members of its key steps and the nulls
// of its index steps): the step that would pass it gives null, and the steps before it stay made. Room for
// the largest single fill and the keys around it, but a path cannot multiply fills into gigabytes.
inline constexpr int64_t kMaxJsonWalkNodes = 2 * (int64_t{kMaxJsonFillIndex} + 1);

JsonNode* ChildByKey(JsonNode* node, std::u16string_view key);  // objects only
JsonNode* ChildAt(JsonNode* node, int32_t index);  // an array's element, or an object's member by position
JsonNode* GetOrAddMember(JsonNode* node, std::u16string_view key);
JsonNode* GetOrAddElement(JsonNode* node, int32_t index);

}  // namespace tavlok
