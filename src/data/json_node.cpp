#include "data/json_node.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/codec.h"

namespace tavlok {

// Objects with more members than this get a hash index; smaller ones are scanned, which is faster for the
// two or three members most objects of the game's files have.
static constexpr size_t kIndexThreshold = 8;

// Four UTF-16 units at a time: keys of the game's files are long paths, and a unit-by-unit hash spends its
// time waiting on one multiplication after another.
uint32_t HashKey(std::u16string_view key) {
    constexpr uint64_t kMul = 0xFF51AFD7ED558CCDull;
    uint64_t h = 0x9E3779B97F4A7C15ull ^ key.size();
    const char16_t* p = key.data();
    size_t n = key.size(), i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t v;
        std::memcpy(&v, p + i, sizeof v);
        h = (h ^ v) * kMul;
        h ^= h >> 32;
    }
    if (i < n) {
        uint64_t v = 0;
        std::memcpy(&v, p + i, (n - i) * sizeof(char16_t));
        h = (h ^ v) * kMul;
    }
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<uint32_t>(h);
}

// An open-addressing table of the members. Each slot keeps the member's key hash beside the pointer, so a probe
// touches no member it does not match. A removed member leaves a tombstone until the next rebuild.
struct JsonNode::MemberIndex {
    static inline JsonNode* const kTombstone = reinterpret_cast<JsonNode*>(alignof(JsonNode));

    struct Slot {
        JsonNode* member = nullptr;
        uint32_t hash = 0;
    };
    std::vector<Slot> slots;  // a power of two in size
    size_t used = 0;          // live members and tombstones

    JsonNode* Find(std::u16string_view key, uint32_t hash) const {
        const size_t mask = slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots[i];
            if (!slot.member) return nullptr;
            if (slot.hash == hash && slot.member != kTombstone && slot.member->key_ == key) return slot.member;
        }
    }

    size_t SlotOf(const JsonNode* member) const {
        const size_t mask = slots.size() - 1;
        for (size_t i = member->keyHash_ & mask;; i = (i + 1) & mask)
            if (slots[i].member == member || !slots[i].member) return i;
    }

    // The caller has checked that no member of that key is indexed.
    void Insert(JsonNode* member) {
        const size_t mask = slots.size() - 1;
        size_t i = member->keyHash_ & mask;
        while (slots[i].member && slots[i].member != kTombstone) i = (i + 1) & mask;
        if (!slots[i].member) ++used;
        slots[i] = {member, member->keyHash_};
    }

    void Erase(const JsonNode* member) {
        size_t i = SlotOf(member);
        if (slots[i].member == member) slots[i].member = kTombstone;
    }

    void Replace(const JsonNode* old, JsonNode* member) {
        size_t i = SlotOf(old);
        if (slots[i].member == old) slots[i].member = member;
    }

    // At most half full after a build, so that the members to come fit before the next one. The first member
    // of a key wins, as lookups without an index walk in order. Members of an object without an index carry no
    // key hash (most objects never get one), so a first index hashes every key.
    static std::unique_ptr<MemberIndex> Build(const std::vector<JsonNode*>& members, bool hashesKnown) {
        if (!hashesKnown)
            for (JsonNode* m : members) m->keyHash_ = HashKey(m->key_);
        auto index = std::make_unique<MemberIndex>();
        size_t size = 16;
        while (size < (members.size() + 1) * 2) size *= 2;
        index->slots.resize(size);
        for (JsonNode* m : members)
            if (!index->Find(m->key_, m->keyHash_)) index->Insert(m);
        return index;
    }
};

struct JsonNodeAccess {
    static decltype(JsonNode::value_)& Value(JsonNode* node) { return node->value_; }
    static std::u16string& Chars(JsonNode* node) { return node->chars_; }
    static std::vector<JsonNode*>& Children(JsonNode* node) { return node->children_; }

    static JsonNode* New(JsonNodeType type) {
        auto* node = new JsonNode();
        node->type_ = type;
        return node;
    }

    static void Destroy(JsonNode* root) noexcept {
        // Iterative, so that freeing a deeply nested tree cannot exhaust the stack, linear (children leave from
        // the back of their vector), and without allocating: the parent link of a node being freed serves as
        // the way back up.
        JsonNode* node = root;
        node->parent_ = nullptr;
        while (node) {
            if (!node->children_.empty()) {
                JsonNode* child = node->children_.back();
                node->children_.pop_back();
                child->key_.clear();
                if (child->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    child->parent_ = node;
                    node = child;
                } else {
                    child->parent_ = nullptr;
                }
                continue;
            }
            JsonNode* up = node->parent_;
            node->index_.reset();
            delete node;
            node = up;
        }
    }

    // The container lets go of every child at once: links cleared, references dropped.
    static void LetGoChildren(JsonNode* node) noexcept {
        node->index_.reset();
        std::vector<JsonNode*> children;
        children.swap(node->children_);
        for (JsonNode* child : children) {
            child->parent_ = nullptr;
            child->key_.clear();
            child->Release();
        }
    }

    // Content of a scalar or container, as before a change of type.
    static void DestroyContent(JsonNode* node) noexcept {
        LetGoChildren(node);
        node->chars_.clear();
        node->chars_.shrink_to_fit();
        node->value_ = {};
    }

    static void SetScalar(JsonNode* node, JsonNodeType type, std::u16string chars) {
        DestroyContent(node);
        node->type_ = type;
        node->chars_ = std::move(chars);
    }

    static bool IsAncestorOrSelf(const JsonNode* candidate, const JsonNode* node) {
        for (const JsonNode* n = node; n; n = n->parent_)
            if (n == candidate) return true;
        return false;
    }

    // Prepares a child for a new container: refuses a node that would end up inside itself, and takes it out
    // of a container it is still in (the caller's reference keeps it alive).
    static bool Adoptable(JsonNode* container, JsonNode* child) {
        // Only a node with children can hold the container; new nodes, the usual case, skip the walk up.
        if (child == container || (!child->children_.empty() && IsAncestorOrSelf(child, container))) return false;
        if (child->parent_) {
            Unlink(child);
            child->Release();  // the old container's reference; the caller still holds one
        }
        return true;
    }

    static void IndexMember(JsonNode* object, JsonNode* member) {
        auto& index = object->index_;
        if (index && (index->used + 1) * 4 <= index->slots.size() * 3) {
            index->Insert(member);
        } else if (object->children_.size() > kIndexThreshold) {
            // A first index, or one full of tombstones (whose members all carry their hashes).
            index = JsonNode::MemberIndex::Build(object->children_, index != nullptr);
        }
    }

    static JsonNode* Find(const JsonNode* object, std::u16string_view key) {
        return object->index_ ? object->index_->Find(key, HashKey(key)) : Scan(object, key);
    }

    static JsonNode* Find(const JsonNode* object, std::u16string_view key, uint32_t hash) {
        return object->index_ ? object->index_->Find(key, hash) : Scan(object, key);
    }

    static JsonNode* Scan(const JsonNode* object, std::u16string_view key) {
        for (JsonNode* m : object->children_)
            if (m->key_ == key) return m;
        return nullptr;
    }

    static size_t PositionOf(const JsonNode* container, const JsonNode* child) {
        auto it = std::find(container->children_.begin(), container->children_.end(), child);
        return static_cast<size_t>(it - container->children_.begin());
    }

    // Takes a child out of its container without dropping the container's reference (the caller does).
    static void Unlink(JsonNode* child) {
        JsonNode* parent = child->parent_;
        size_t at = PositionOf(parent, child);
        if (at < parent->children_.size()) {
            if (parent->index_) parent->index_->Erase(child);
            parent->children_.erase(parent->children_.begin() + static_cast<std::ptrdiff_t>(at));
        }
        child->parent_ = nullptr;
        child->key_.clear();
    }

    static void RemoveAt(JsonNode* container, size_t at) {
        JsonNode* child = container->children_[at];
        Unlink(child);
        child->Release();
    }

    // Room for one more child, growing as 8, 17, 35, ...; the only allocation an insert needs before it
    // commits, so a failed allocation leaves the container as it was.
    static void ReserveOneMore(JsonNode* container) {
        auto& children = container->children_;
        if (children.size() == children.capacity()) children.reserve(children.empty() ? 8 : children.capacity() * 2 + 1);
    }

    static bool Put(JsonNode* object, std::u16string_view key, JsonRef child) {
        // Only an indexed object needs the hash; a first index hashes the keys it is built from.
        const uint32_t hash = object->index_ ? HashKey(key) : 0;
        JsonNode* existing = Find(object, key, hash);
        if (existing == child.get()) return true;  // already there: the container keeps its own reference
        if (!Adoptable(object, child.get())) return false;
        if (existing) {
            std::u16string ownKey(key);
            // The new member takes the old one's place in the order and in the index.
            JsonNode* c = child.release();
            c->parent_ = object;
            c->key_ = std::move(ownKey);
            c->keyHash_ = existing->keyHash_;
            object->children_[PositionOf(object, existing)] = c;
            if (object->index_) object->index_->Replace(existing, c);
            existing->parent_ = nullptr;
            existing->key_.clear();
            existing->Release();
            return true;
        }
        // Both allocations come before the commit. A free child's key is empty, and a failed assignment leaves it
        // so; the child's reference is then dropped and the container has only grown its room.
        ReserveOneMore(object);
        child->key_.assign(key);
        JsonNode* c = child.release();
        c->parent_ = object;
        c->keyHash_ = hash;
        object->children_.push_back(c);
        try {
            IndexMember(object, c);
        } catch (...) {
            object->children_.pop_back();
            c->parent_ = nullptr;
            c->key_.clear();
            c->Release();
            object->index_.reset();  // a half-built index is worse than none; lookups scan until the next insert
            throw;
        }
        return true;
    }

    static bool Insert(JsonNode* array, size_t at, JsonRef child) {
        if (!Adoptable(array, child.get())) return false;
        ReserveOneMore(array);
        JsonNode* c = child.release();
        c->parent_ = array;
        c->key_.clear();
        array->children_.insert(array->children_.begin() + static_cast<std::ptrdiff_t>(at), c);
        return true;
    }

    static bool Reshape(JsonNode* node, JsonNodeType type) {
        if (!node) return false;
        if (node->type_ == type) return true;
        DestroyContent(node);
        node->type_ = type;
        return true;
    }

    // A copy of the node without its children.
    static JsonRef CopyShallow(const JsonNode* node) {
        switch (node->type_) {
            case JsonTypeNull: return NewNullNode();
            case JsonTypeReal: return NewRealNode(node->value_.real);
            case JsonTypeInteger: return NewIntegerNode(node->value_.integer);
            case JsonTypeBoolean: return NewBooleanNode(node->value_.boolean);
            case JsonTypeString: return NewStringNode(node->chars_);
            case JsonTypeRaw: return NewRawNode(node->chars_);
            case JsonTypeArray: return NewArrayNode();
            case JsonTypeObject: return NewObjectNode();
        }
        return NewNullNode();
    }

    // Iterative for the same reason as Destroy. Keys are unique within the source object, so members are
    // appended without lookups and the index is built once at the end.
    static JsonRef Copy(const JsonNode* root) {
        JsonRef top = CopyShallow(root);
        std::vector<std::pair<const JsonNode*, JsonNode*>> pending{{root, top.get()}};
        while (!pending.empty()) {
            auto [source, copy] = pending.back();
            pending.pop_back();
            copy->children_.reserve(source->children_.size());
            for (const JsonNode* child : source->children_) {
                JsonNode* c = CopyShallow(child).release();
                c->parent_ = copy;
                if (copy->type_ == JsonTypeObject) {
                    c->key_ = child->key_;
                    c->keyHash_ = child->keyHash_;
                }
                copy->children_.push_back(c);
                if (!child->children_.empty()) pending.emplace_back(child, c);
            }
            if (copy->type_ == JsonTypeObject && copy->children_.size() > kIndexThreshold)
                IndexMember(copy, copy->children_.back());
        }
        return top;
    }
};

JsonNode::~JsonNode() = default;


int32_t JsonNode::Release() noexcept {
    int32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) JsonNodeAccess::Destroy(this);
    return left;
}

std::u16string_view JsonNode::text() const noexcept {
    switch (type_) {
        case JsonTypeString:
        case JsonTypeArray:
        case JsonTypeObject: return {};
        default: return chars_;
    }
}

std::u16string_view JsonNode::stringValue() const noexcept {
    return type_ == JsonTypeString ? std::u16string_view(chars_) : std::u16string_view();
}

std::u16string FormatReal(double value) {
    // JSON has no NaN or infinity: such a value is written as null, as JavaScript's JSON.stringify does, so the
    // text always reads back.
    if (!std::isfinite(value)) return u"null";
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    if (ec != std::errc()) return u"0";
    return std::u16string(buffer, end);
}

std::u16string FormatInteger(int64_t value) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::u16string(buffer, ec == std::errc() ? end : buffer);
}

JsonRef NewObjectNode() { return JsonRef::Adopt(JsonNodeAccess::New(JsonTypeObject)); }
JsonRef NewArrayNode() { return JsonRef::Adopt(JsonNodeAccess::New(JsonTypeArray)); }

JsonRef NewNullNode() {
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeNull));
    SetNodeNull(node.get());
    return node;
}

JsonRef NewBooleanNode(bool flag) {
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeNull));
    SetNodeBoolean(node.get(), flag);
    return node;
}

JsonRef NewRealNode(double value) {
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeNull));
    SetNodeReal(node.get(), value);
    return node;
}

JsonRef NewIntegerNode(int64_t value) {
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeNull));
    SetNodeInteger(node.get(), value);
    return node;
}

JsonRef NewStringNode(std::u16string_view value) {
    // A new node has no content to let go of: the string goes straight in (the parser makes most nodes here).
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeString));
    JsonNodeAccess::Chars(node.get()).assign(value);
    return node;
}

JsonRef NewRealNodeFromToken(double value, std::u16string_view token) {
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeReal));
    JsonNodeAccess::Value(node.get()).real = value;
    JsonNodeAccess::Chars(node.get()).assign(token);
    return node;
}

JsonRef NewIntegerNodeFromToken(int64_t value, std::u16string_view token) {
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeInteger));
    JsonNodeAccess::Value(node.get()).integer = value;
    JsonNodeAccess::Chars(node.get()).assign(token);
    return node;
}

JsonRef NewRawNode(std::u16string_view token) {
    JsonRef node = JsonRef::Adopt(JsonNodeAccess::New(JsonTypeNull));
    SetNodeRaw(node.get(), token);
    return node;
}

bool SetNodeNull(JsonNode* node) {
    if (!node) return false;
    JsonNodeAccess::SetScalar(node, JsonTypeNull, u"null");
    return true;
}

bool SetNodeBoolean(JsonNode* node, bool flag) {
    if (!node) return false;
    JsonNodeAccess::SetScalar(node, JsonTypeBoolean, flag ? u"true" : u"false");
    JsonNodeAccess::Value(node).boolean = flag;
    return true;
}

bool SetNodeReal(JsonNode* node, double value) {
    if (!node) return false;
    JsonNodeAccess::SetScalar(node, JsonTypeReal, FormatReal(value));
    JsonNodeAccess::Value(node).real = value;
    return true;
}

bool SetNodeInteger(JsonNode* node, int64_t value) {
    if (!node) return false;
    JsonNodeAccess::SetScalar(node, JsonTypeInteger, FormatInteger(value));
    JsonNodeAccess::Value(node).integer = value;
    return true;
}

bool SetNodeRaw(JsonNode* node, std::u16string_view token) {
    if (!node) return false;
    JsonNodeAccess::SetScalar(node, JsonTypeRaw, std::u16string(token));
    return true;
}

bool SetNodeString(JsonNode* node, std::u16string_view value) {
    if (!node) return false;
    JsonNodeAccess::SetScalar(node, JsonTypeString, std::u16string(value));
    return true;
}

bool SetNodeText(JsonNode* node, std::u16string_view text) {
    if (!node || node->type() == JsonTypeString || node->type() == JsonTypeArray || node->type() == JsonTypeObject)
        return false;
    JsonNodeAccess::Chars(node).assign(text);
    return true;
}

bool MakeObject(JsonNode* node) { return JsonNodeAccess::Reshape(node, JsonTypeObject); }
bool MakeArray(JsonNode* node) { return JsonNodeAccess::Reshape(node, JsonTypeArray); }

bool AppendChild(JsonNode* container, JsonRef child) {
    if (!container || !child) return false;
    MakeArray(container);
    return JsonNodeAccess::Insert(container, container->children().size(), std::move(child));
}

bool InsertChild(JsonNode* container, int32_t index, JsonRef child) {
    if (!container || !child) return false;
    // Checked before reshaping, so a refused insert leaves the container as it was.
    size_t count = container->type() == JsonTypeArray ? container->children().size() : 0;
    if (index < 0 || static_cast<size_t>(index) > count) return false;
    MakeArray(container);
    return JsonNodeAccess::Insert(container, static_cast<size_t>(index), std::move(child));
}

bool PutChild(JsonNode* container, std::u16string_view key, JsonRef child) {
    if (!container || !child) return false;
    MakeObject(container);
    return JsonNodeAccess::Put(container, key, std::move(child));
}

bool PutChildGbk(JsonNode* container, std::string_view gbkKey, JsonRef child) {
    return PutChild(container, WideFromGbk(gbkKey), std::move(child));
}

JsonNode* FindMember(const JsonNode* object, std::u16string_view key) {
    if (!object || object->type() != JsonTypeObject) return nullptr;
    return JsonNodeAccess::Find(object, key);
}

bool RemoveMemberByKey(JsonNode* object, std::u16string_view key) {
    JsonNode* member = FindMember(object, key);
    if (!member) return false;
    JsonNodeAccess::Unlink(member);
    member->Release();
    return true;
}

JsonNode* NodeAt(const JsonNode* container, int32_t index) {
    if (!container || index < 0 || static_cast<size_t>(index) >= container->children().size()) return nullptr;
    return container->children()[static_cast<size_t>(index)];
}

bool RemoveNodeAt(JsonNode* container, int32_t index) {
    if (!NodeAt(container, index)) return false;
    JsonNodeAccess::RemoveAt(container, static_cast<size_t>(index));
    return true;
}

bool RemoveNodePointer(JsonNode* container, const JsonNode* child) {
    if (!container || !child || child->parent() != container) return false;
    JsonNodeAccess::RemoveAt(container, JsonNodeAccess::PositionOf(container, child));
    return true;
}

bool SortChildList(JsonNode* container, bool (*less)(const JsonNode*, const JsonNode*)) {
    if (!container || (container->type() != JsonTypeArray && container->type() != JsonTypeObject)) return false;
    auto& children = JsonNodeAccess::Children(container);
    std::stable_sort(children.begin(), children.end(), less);
    return true;
}

std::vector<JsonRef> CopyChildList(const JsonNode* container) {
    std::vector<JsonRef> list;
    if (!container) return list;
    list.reserve(container->children().size());
    for (JsonNode* child : container->children()) list.push_back(JsonRef::Share(child));
    return list;
}

int32_t ChildCount(const JsonNode* node) {
    if (!node || (node->type() != JsonTypeArray && node->type() != JsonTypeObject)) return 0;
    return static_cast<int32_t>(node->children().size());
}

JsonRef DeepCopy(const JsonNode* node) { return node ? JsonNodeAccess::Copy(node) : JsonRef(); }

void DetachNode(JsonNode* node) {
    if (!node || !node->parent()) return;
    JsonNodeAccess::Unlink(node);
    node->Release();
}

void ClearNode(JsonNode* node) {
    if (!node) return;
    JsonNodeAccess::DestroyContent(node);
}

std::u16string WideFromGbk(std::string_view gbk) { return codec::GbkToUtf16(gbk); }

Text GbkFromWide(std::u16string_view wide) {
    auto nul = wide.find(u'\0');
    return codec::Utf16ToGbk(nul == std::u16string_view::npos ? wide : wide.substr(0, nul));
}

}  // namespace tavlok
