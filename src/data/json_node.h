#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text.h"

// The node store of the JSON library: one reference-counted node per JSON value. Objects keep their members
// in insertion order and find them by key; arrays keep their elements in order. All text inside is UTF-16.
//
// Ownership: a new node has one reference, owned by its creator (a JsonRef). Putting a node into a container
// hands the container a reference of its own; a container that lets go of a child (remove, replace, clear,
// reshape, destroy) clears the child's parent link and key before dropping its reference, so a child that a
// document still holds never points into a container's storage. Nodes are used by one thread at a time;
// only the reference counts are atomic.
namespace tavlok {

enum JsonNodeType : int32_t {
    JsonTypeRaw = -1,  // an unquoted token that is not null, true, false or a number, written back unquoted
    JsonTypeNull = 0,
    JsonTypeReal = 1,
    JsonTypeInteger = 2,
    JsonTypeBoolean = 3,
    JsonTypeString = 4,
    JsonTypeArray = 5,
    JsonTypeObject = 6,
};

class JsonNode;

// A counted reference to a node: copying adds a reference, destroying or resetting drops it.
class JsonRef {
public:
    JsonRef() noexcept = default;
    JsonRef(const JsonRef& other) noexcept;
    JsonRef(JsonRef&& other) noexcept : node_(other.node_) { other.node_ = nullptr; }
    JsonRef& operator=(JsonRef other) noexcept {
        std::swap(node_, other.node_);
        return *this;
    }
    ~JsonRef();

    // Takes over a reference the caller already owns.
    static JsonRef Adopt(JsonNode* node) noexcept {
        JsonRef ref;
        ref.node_ = node;
        return ref;
    }
    // Adds a reference of its own.
    static JsonRef Share(JsonNode* node) noexcept;

    JsonNode* get() const noexcept { return node_; }
    JsonNode* operator->() const noexcept { return node_; }
    JsonNode& operator*() const noexcept { return *node_; }
    explicit operator bool() const noexcept { return node_ != nullptr; }
    void reset() noexcept { JsonRef().swap(*this); }
    void swap(JsonRef& other) noexcept { std::swap(node_, other.node_); }
    // Hands the reference to the caller.
    JsonNode* release() noexcept {
        JsonNode* n = node_;
        node_ = nullptr;
        return n;
    }

private:
    JsonNode* node_ = nullptr;
};

class JsonNode {
public:
    JsonNode(const JsonNode&) = delete;
    JsonNode& operator=(const JsonNode&) = delete;

    int32_t AddRef() noexcept { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    // Drops a reference; the node and every child it alone holds are freed at zero.
    int32_t Release() noexcept;
    int32_t refCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

    JsonNodeType type() const noexcept { return type_; }
    // The member name while the node is a member of an object; "" otherwise.
    const std::u16string& key() const noexcept { return key_; }
    // The array or object that holds the node; null for a free node.
    JsonNode* parent() const noexcept { return parent_; }

    // The text form of null, numbers, booleans and raw tokens ("" when there is none).
    std::u16string_view text() const noexcept;
    // The value of a string node ("" for other types).
    std::u16string_view stringValue() const noexcept;
    double realValue() const noexcept { return type_ == JsonTypeReal ? value_.real : 0.0; }
    int64_t integerValue() const noexcept { return type_ == JsonTypeInteger ? value_.integer : 0; }
    bool booleanValue() const noexcept { return type_ == JsonTypeBoolean && value_.boolean; }

    // Members of an object in insertion order, elements of an array in order; empty for other types.
    const std::vector<JsonNode*>& children() const noexcept { return children_; }

private:
    friend class JsonRef;
    friend struct JsonNodeAccess;

    JsonNode() = default;
    ~JsonNode();

    struct MemberIndex;

    std::atomic<int32_t> refs_{1};
    JsonNodeType type_ = JsonTypeNull;
    uint32_t keyHash_ = 0;  // of key_, kept while the object that holds the node has an index
    JsonNode* parent_ = nullptr;
    std::u16string key_;
    // A string's value, or the text form of the other scalar types.
    std::u16string chars_;
    union {
        double real;
        int64_t integer;
        bool boolean;
    } value_{};
    // Each entry holds one reference.
    std::vector<JsonNode*> children_;
    // Key lookup for objects with many members; small objects are scanned.
    std::unique_ptr<MemberIndex> index_;
};

inline JsonRef::JsonRef(const JsonRef& other) noexcept : node_(other.node_) {
    if (node_) node_->AddRef();
}
inline JsonRef::~JsonRef() {
    if (node_) node_->Release();
}
inline JsonRef JsonRef::Share(JsonNode* node) noexcept {
    if (node) node->AddRef();
    return Adopt(node);
}

// Constructors: a free node with one reference.
JsonRef NewObjectNode();
JsonRef NewArrayNode();
JsonRef NewNullNode();
JsonRef NewBooleanNode(bool flag);
JsonRef NewRealNode(double value);  // text form "%.13g"; "null" for NaN and infinity
JsonRef NewIntegerNode(int64_t value);  // text form: decimal
JsonRef NewStringNode(std::u16string_view value);
// A number read from text keeps its token as its text form ("1.50", "007").
JsonRef NewRealNodeFromToken(double value, std::u16string_view token);
JsonRef NewIntegerNodeFromToken(int64_t value, std::u16string_view token);
JsonRef NewRawNode(std::u16string_view token);

// Setters that change a node in place, whatever it was: members or elements are let go, the node keeps its
// key, parent and place. False only for a null node.
bool SetNodeNull(JsonNode* node);
bool SetNodeBoolean(JsonNode* node, bool flag);
bool SetNodeReal(JsonNode* node, double value);
bool SetNodeInteger(JsonNode* node, int64_t value);
bool SetNodeRaw(JsonNode* node, std::u16string_view token);
bool SetNodeString(JsonNode* node, std::u16string_view value);
// Replaces only the text form (the parser keeps a number's token this way).
bool SetNodeText(JsonNode* node, std::u16string_view text);

// Nothing when the node already has that type; otherwise its content goes and it becomes an empty object or
// array. False only for a null node.
bool MakeObject(JsonNode* node);
bool MakeArray(JsonNode* node);

// Container operations. The child's reference passes to the container (a JsonRef given by value).
// AppendChild and InsertChild make the container an array; PutChild makes it an object and replaces a member
// of the same key in place (same position). A refused operation leaves the container unchanged and drops the
// child's reference.
bool AppendChild(JsonNode* container, JsonRef child);
bool InsertChild(JsonNode* container, int32_t index, JsonRef child);  // index 0..count
bool PutChild(JsonNode* container, std::u16string_view key, JsonRef child);
bool PutChildGbk(JsonNode* container, std::string_view gbkKey, JsonRef child);

JsonNode* FindMember(const JsonNode* object, std::u16string_view key);
// Takes the member out of the object and drops its reference; false when there is none.
bool RemoveMemberByKey(JsonNode* object, std::u16string_view key);
// The element of an array or the member of an object at that position; null outside 0..count-1.
JsonNode* NodeAt(const JsonNode* container, int32_t index);
bool RemoveNodeAt(JsonNode* container, int32_t index);
bool RemoveNodePointer(JsonNode* container, const JsonNode* child);

// Reorders the members of an object or the elements of an array (a stable sort); keys and lookups stay.
bool SortChildList(JsonNode* container, bool (*less)(const JsonNode*, const JsonNode*));

// A snapshot of the children, each holding a reference, for loops that change the container meanwhile.
std::vector<JsonRef> CopyChildList(const JsonNode* container);
int32_t ChildCount(const JsonNode* node);

// A new, free subtree equal to the node; numbers get formatted text forms (1.50 -> 1.5).
JsonRef DeepCopy(const JsonNode* node);

// Takes the node out of its container (the container's reference is dropped; the caller must hold one of its
// own). Nothing for a free node.
void DetachNode(JsonNode* node);

// Empties a node but keeps its type: members or elements are let go, a string and the text form dropped,
// numbers zeroed.
void ClearNode(JsonNode* node);

// Conversions at the library's GBK edges (code page 936 is the only one offered).
std::u16string WideFromGbk(std::string_view gbk);
Text GbkFromWide(std::u16string_view wide);

// The "%.13g" form of a real ("null" for NaN and infinity, which JSON cannot hold) and the decimal form of an
// integer.
std::u16string FormatReal(double value);
std::u16string FormatInteger(int64_t value);

}  // namespace tavlok
