#include "data/json_path.h"

#include <cstdint>
#include <limits>

namespace tavlok {
namespace {

bool IsEscapable(char16_t c) { return c == u'.' || c == u'[' || c == u']' || c == u'\\'; }

// The decimal reader of index steps: an optional sign and the digits after it; no digits give 0, anything after
// the digits is ignored, and a value outside int32 is clamped to its nearest end.
int32_t ReadIndex(std::u16string_view text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Accumulated as a magnitude in 64 bits and stopped once it is beyond either end, so no digit count overflows.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - u'0');
    }
    if (negative) return magnitude >= kLimit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-magnitude);
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(magnitude);
}

// Reads the path once and hands each step to `step(kind, key, index)`, which answers false to stop. Keys are
// views that live only during the call. A path without backslashes is read in place; otherwise the escaping
// backslashes are dropped into one buffer, and positions count in that buffer, as if they had been deleted from
// the path.
template <class StepFn>
void ForEachStep(std::u16string_view path, StepFn&& step) {
    const bool hasEscapes = path.find(u'\\') != std::u16string_view::npos;
    std::u16string cleaned;
    if (hasEscapes) cleaned.reserve(path.size());
    auto text = [&]() -> std::u16string_view { return hasEscapes ? std::u16string_view(cleaned) : path; };

    const size_t length = path.size();
    size_t segStart = 0;
    size_t idxStart = 0;
    bool bracketOpen = false;
    // i walks the path, j the same place with the escaping backslashes left out.
    for (size_t i = 0, j = 0; i <= length; ++i, ++j) {
        char16_t c = 0;  // 0 stands for the end
        if (i < length) {
            c = path[i];
            if (c == u'\\' && i + 1 < length && IsEscapable(path[i + 1])) {
                // The escaped character is an ordinary part of the current segment.
                ++i;
                cleaned.push_back(path[i]);
                continue;
            }
            if (hasEscapes) cleaned.push_back(c);
        }
        if (i == length || c == u'.') {
            if (segStart < j && !step(JsonPathSegment::Key, text().substr(segStart, j - segStart), 0)) return;
            segStart = j + 1;
        } else if (c == u'[') {
            idxStart = j + 1;
            if (segStart < j && !step(JsonPathSegment::Key, text().substr(segStart, j - segStart), 0)) return;
            bracketOpen = true;
            segStart = idxStart;
        } else if (c == u']') {
            // Each '[' gives one index step. A ']' that closes none (before any '[', or a second one after an
            // index) gives no step; what precedes it in the segment is dropped.
            if (bracketOpen) {
                int32_t index = ReadIndex(text().substr(idxStart, j - idxStart));
                if (!step(JsonPathSegment::Index, std::u16string_view(), index)) return;
            }
            bracketOpen = false;
            segStart = j + 1;
        }
    }
}

}  // namespace

std::vector<JsonPathSegment> ParsePath(std::u16string_view path) {
    std::vector<JsonPathSegment> segments;
    ForEachStep(path, [&](JsonPathSegment::Kind kind, std::u16string_view key, int32_t index) {
        JsonPathSegment& segment = segments.emplace_back();
        segment.kind = kind;
        segment.key.assign(key);
        segment.index = index;
        return true;
    });
    return segments;
}

JsonNode* WalkPath(JsonNode* start, std::u16string_view path) {
    JsonNode* node = start;
    ForEachStep(path, [&](JsonPathSegment::Kind kind, std::u16string_view key, int32_t index) {
        node = kind == JsonPathSegment::Key ? ChildByKey(node, key) : ChildAt(node, index);
        return node != nullptr;
    });
    return node;
}

JsonNode* WalkPathCreating(JsonNode* start, std::u16string_view path) {
    JsonNode* node = start;
    int64_t budget = kMaxJsonWalkNodes;
    ForEachStep(path, [&](JsonPathSegment::Kind kind, std::u16string_view key, int32_t index) {
        if (!node) return false;
        // What the step would add, checked before anything is reshaped, so a refused step costs the tree nothing.
        int64_t adds = 0;
        if (kind == JsonPathSegment::Key) {
            adds = node->type() == JsonTypeObject && FindMember(node, key) ? 0 : 1;
        } else {
            const int64_t count = node->type() == JsonTypeArray ? ChildCount(node) : 0;
            adds = index >= count ? int64_t{index} + 1 - count : 0;
        }
        if (adds > budget) {
            node = nullptr;
            return false;
        }
        budget -= adds;
        node = kind == JsonPathSegment::Key ? GetOrAddMember(node, key) : GetOrAddElement(node, index);
        return node != nullptr;
    });
    return node;
}

JsonNode* ChildByKey(JsonNode* node, std::u16string_view key) { return FindMember(node, key); }

JsonNode* ChildAt(JsonNode* node, int32_t index) {
    if (!node || (node->type() != JsonTypeArray && node->type() != JsonTypeObject)) return nullptr;
    return NodeAt(node, index);
}

JsonNode* GetOrAddMember(JsonNode* node, std::u16string_view key) {
    if (!node) return nullptr;
    MakeObject(node);
    if (JsonNode* existing = FindMember(node, key)) return existing;
    JsonRef member = NewNullNode();
    JsonNode* added = member.get();
    return PutChild(node, key, std::move(member)) ? added : nullptr;
}

JsonNode* GetOrAddElement(JsonNode* node, int32_t index) {
    if (!node) return nullptr;
    // A step that cannot succeed is refused before the node is reshaped, so it costs the tree nothing.
    const int32_t count = node->type() == JsonTypeArray ? ChildCount(node) : 0;
    if (index < 0 || (index >= count && index > kMaxJsonFillIndex)) return nullptr;
    MakeArray(node);
    while (ChildCount(node) <= index) {
        if (!AppendChild(node, NewNullNode())) return nullptr;
    }
    return NodeAt(node, index);
}

}  // namespace tavlok
