/*
 * Implements the JSON document handle over shared JsonNode trees. Each GBK method converts its
 * path, keys and texts to UTF-16 through W and calls its W twin. The W twin resolves the path with
 * Read (WalkPath, never changing the tree) or Create (WalkPathCreating, building missing steps)
 * and hands the node it found to a free node function. Results going back out as GBK pass through
 * GbkFromWide. With no root, both Read and Create give null.
 */
#include "data/json_document.h"

#include <cmath>
#include <limits>

#include "data/json_parser.h"
#include "data/json_path.h"
#include "data/json_writer.h"

namespace tavlok {
namespace {

// Every GBK entry point converts through this before calling its W twin, so the two forms share
// one implementation.
std::u16string W(std::string_view gbk) { return WideFromGbk(gbk); }

// Null counts as no container, so GetChildrenW can pass an unresolved path straight in.
bool IsContainer(const JsonNode* node) {
    return node && (node->type() == JsonTypeObject || node->type() == JsonTypeArray);
}

// Truncation toward zero with a defined answer for every double: NaN is 0, and values beyond the range of a
// 64-bit integer saturate.
int64_t TruncateToInteger(double value) {
    // NaN comes first because every comparison with NaN is false, so it would fall through to the
    // cast, whose result is undefined for NaN.
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable as a double, while INT64_MAX (2^63-1) is not and would round
    // up to it, so >= 2^63 catches every double too large to fit; 9.3e18 gives INT64_MAX.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (value >= kLimit) return std::numeric_limits<int64_t>::max();
    // -2^63 itself fits as INT64_MIN, so only values strictly below it saturate; -2^63 takes the
    // cast and gives the same minimum.
    if (value < -kLimit) return std::numeric_limits<int64_t>::min();
    // Between the limits the cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<int64_t>(value);
}

// Appends nulls to an array until it holds `count` elements.
bool FillWithNulls(JsonNode* array, int32_t count) {
    // Stops at the first failed append and reports it; with count 3 on an empty array, three nulls
    // are appended, filling indices 0..2.
    while (ChildCount(array) < count)
        if (!AppendChild(array, NewNullNode())) return false;
    return true;
}

}  // namespace

// This lookup never creates anything: a path that does not resolve gives null and the tree stays
// untouched. The getters and the remove and clear methods all go through here.
JsonNode* JsonDocument::Read(std::u16string_view path) const noexcept {
    return root_ ? WalkPath(root_.get(), path) : nullptr;
}

// Every storing method goes through this creating lookup; on a document with no root it gives
// null, so storing into an empty document does not make a root.
JsonNode* JsonDocument::Create(std::u16string_view path) noexcept {
    return root_ ? WalkPathCreating(root_.get(), path) : nullptr;
}

bool JsonDocument::LoadW(std::u16string_view text, bool unescape) noexcept {
    // The new root is made before parsing, so even a failed parse leaves a fresh object root here;
    // the old tree lives on only in copies.
    root_ = NewObjectNode();
    // An empty text skips the parser and counts as success.
    return text.empty() || ParseJsonText(root_.get(), text, unescape) == ParseOk;
}

bool JsonDocument::Load(std::string_view text, bool unescape) noexcept { return LoadW(W(text), unescape); }

void JsonDocument::ReleaseRoot() noexcept { root_.reset(); }

void JsonDocument::AttachNode(JsonNode* node) noexcept {
    // Share adds a reference, so the node stays part of the tree it came from as well.
    if (node) root_ = JsonRef::Share(node);
}

// The New methods never read this document's root; each returns a document owning a new node.
JsonDocument JsonDocument::NewObject() const noexcept { return JsonDocument(NewObjectNode()); }
JsonDocument JsonDocument::NewArray() const noexcept { return JsonDocument(NewArrayNode()); }
JsonDocument JsonDocument::NewNull() const noexcept { return JsonDocument(NewNullNode()); }
JsonDocument JsonDocument::NewBoolean(bool flag) const noexcept { return JsonDocument(NewBooleanNode(flag)); }
JsonDocument JsonDocument::NewReal(double value) const noexcept { return JsonDocument(NewRealNode(value)); }
JsonDocument JsonDocument::NewInteger(int64_t value) const noexcept { return JsonDocument(NewIntegerNode(value)); }
JsonDocument JsonDocument::NewStringW(std::u16string_view text) const noexcept {
    return JsonDocument(NewStringNode(text));
}
JsonDocument JsonDocument::NewString(std::string_view text) const noexcept { return NewStringW(W(text)); }

bool JsonDocument::ParseW(std::u16string_view text, bool unescape) noexcept {
    // Unlike LoadW, an existing root is kept and parsed into, so copies sharing it see the result.
    if (!root_) root_ = NewObjectNode();
    return ParseJsonText(root_.get(), text, unescape) == ParseOk;
}

bool JsonDocument::Parse(std::string_view text, bool unescape) noexcept { return ParseW(W(text), unescape); }

std::u16string JsonDocument::ToTextW(std::u16string_view path, bool pretty, bool escape) const noexcept {
    // The path is only read, so asking for the text of a missing path adds nothing to the tree.
    return NodeToWideText(Read(path), pretty, escape);
}

Text JsonDocument::ToText(std::string_view path, bool pretty, bool escape) const noexcept {
    // Only the path is converted; the writer produces GBK directly instead of going through
    // ToTextW.
    return NodeToGbkText(Read(W(path)), pretty, escape);
}

int32_t JsonDocument::GetTypeW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    return node ? node->type() : -1;
}
int32_t JsonDocument::GetType(std::string_view path) const noexcept { return GetTypeW(W(path)); }

JsonDocument JsonDocument::GetParentW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    // The parent is shared, not copied, so edits through the returned document reach this tree.
    return node ? JsonDocument(JsonRef::Share(node->parent())) : JsonDocument();
}
JsonDocument JsonDocument::GetParent(std::string_view path) const noexcept { return GetParentW(W(path)); }

int32_t JsonDocument::GetCountW(std::u16string_view path) const noexcept { return ChildCount(Read(path)); }
int32_t JsonDocument::GetCount(std::string_view path) const noexcept { return GetCountW(W(path)); }

void JsonDocument::Detach() noexcept { DetachNode(root_.get()); }

bool JsonDocument::RemoveMemberW(std::u16string_view path, std::u16string_view key) noexcept {
    return RemoveMemberByKey(Read(path), key);
}
bool JsonDocument::RemoveMember(std::string_view path, std::string_view key) noexcept {
    return RemoveMemberW(W(path), W(key));
}

bool JsonDocument::RemoveElementW(std::u16string_view path, int32_t index) noexcept {
    JsonNode* node = Read(path);
    // Only arrays lose elements by index; an object at the path gives false even though it has
    // children.
    return node && node->type() == JsonTypeArray && RemoveNodeAt(node, index);
}
bool JsonDocument::RemoveElement(std::string_view path, int32_t index) noexcept {
    return RemoveElementW(W(path), index);
}

void JsonDocument::ClearValueW(std::u16string_view path) noexcept { ClearNode(Read(path)); }
void JsonDocument::ClearValue(std::string_view path) noexcept { ClearValueW(W(path)); }

bool JsonDocument::SetMemberW(std::u16string_view path, std::u16string_view key, const JsonDocument& other) noexcept {
    // The other document is checked before the path is made, so a call that stores nothing changes nothing.
    if (!other.root_) return false;
    // When the other document shares this tree, copying before Create keeps the nodes Create is
    // about to add out of the copy.
    JsonRef copy = DeepCopy(other.root_.get());
    return PutChild(Create(path), key, std::move(copy));
}
bool JsonDocument::SetMember(std::string_view path, std::string_view key, const JsonDocument& other) noexcept {
    return SetMemberW(W(path), W(key), other);
}

JsonDocument JsonDocument::GetMemberW(std::u16string_view path, std::u16string_view key) const noexcept {
    // The member is shared with this tree, so edits through the result change this document.
    return JsonDocument(JsonRef::Share(FindMember(Read(path), key)));
}
JsonDocument JsonDocument::GetMember(std::string_view path, std::string_view key) const noexcept {
    return GetMemberW(W(path), W(key));
}

std::u16string JsonDocument::GetKeyW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    // A missing path gives an empty string, the same as a node whose key is empty, so the two
    // cannot be told apart here.
    return node ? node->key() : std::u16string();
}
Text JsonDocument::GetKey(std::string_view path) const noexcept { return GbkFromWide(GetKeyW(W(path))); }

bool JsonDocument::AppendElementW(std::u16string_view path, const JsonDocument& other) noexcept {
    if (!other.root_) return false;
    JsonRef copy = DeepCopy(other.root_.get());
    return AppendChild(Create(path), std::move(copy));
}
bool JsonDocument::AppendElement(std::string_view path, const JsonDocument& other) noexcept {
    return AppendElementW(W(path), other);
}

bool JsonDocument::InsertElementW(std::u16string_view path, int32_t index, const JsonDocument& other) noexcept {
    if (!other.root_) return false;
    JsonRef copy = DeepCopy(other.root_.get());
    return InsertChild(Create(path), index, std::move(copy));
}
bool JsonDocument::InsertElement(std::string_view path, int32_t index, const JsonDocument& other) noexcept {
    return InsertElementW(W(path), index, other);
}

JsonDocument JsonDocument::GetElementW(std::u16string_view path, int32_t index) const noexcept {
    return JsonDocument(JsonRef::Share(ChildAt(Read(path), index)));
}
JsonDocument JsonDocument::GetElement(std::string_view path, int32_t index) const noexcept {
    return GetElementW(W(path), index);
}

bool JsonDocument::SetElementW(std::u16string_view path, int32_t index, const JsonDocument& other) noexcept {
    // These checks come first so that a rejected call builds nothing. A negative index, or one
    // beyond kMaxJsonFillIndex, would otherwise pad the array with that many nulls.
    if (!other.root_ || index < 0 || index > kMaxJsonFillIndex) return false;
    JsonNode* node = Create(path);
    if (!node) return false;
    // Copied before MakeArray, so when the other document shares this node, its old content is
    // what gets stored.
    JsonRef copy = DeepCopy(other.root_.get());
    MakeArray(node);
    // An index inside the array replaces in place. An array of 3 with index 1 loses element 1,
    // gains the copy at 1 and stays at size 3.
    if (index < ChildCount(node)) {
        // The copy takes the old element's place.
        RemoveNodeAt(node, index);
        return InsertChild(node, index, std::move(copy));
    }
    // At or past the end, nulls pad up to the index and the append lands the copy exactly there.
    // An array of 2 with index 5 gets nulls at 2, 3 and 4 and the copy at 5.
    return FillWithNulls(node, index) && AppendChild(node, std::move(copy));
}
bool JsonDocument::SetElement(std::string_view path, int32_t index, const JsonDocument& other) noexcept {
    return SetElementW(W(path), index, other);
}

bool JsonDocument::ExistsW(std::u16string_view path) const noexcept {
    // The empty-path check matters because an empty path resolves to the root itself and would
    // always report true.
    return root_ && !ParsePath(path).empty() && Read(path);
}
bool JsonDocument::Exists(std::string_view path) const noexcept { return ExistsW(W(path)); }

JsonDocument JsonDocument::GetNodeW(std::u16string_view path) noexcept {
    // This getter uses Create, so asking for a missing path adds it to the tree, which is why the
    // method is not const.
    return JsonDocument(JsonRef::Share(Create(path)));
}
JsonDocument JsonDocument::GetNode(std::string_view path) noexcept { return GetNodeW(W(path)); }

bool JsonDocument::SetTextW(std::u16string_view path, std::u16string_view text) noexcept {
    // Every setter stores through Create, so a missing path is built first; with no root the
    // setter receives null.
    return SetNodeString(Create(path), text);
}
bool JsonDocument::SetText(std::string_view path, std::string_view text) noexcept { return SetTextW(W(path), W(text)); }

bool JsonDocument::SetNullW(std::u16string_view path) noexcept { return SetNodeNull(Create(path)); }
bool JsonDocument::SetNull(std::string_view path) noexcept { return SetNullW(W(path)); }
bool JsonDocument::SetBooleanW(std::u16string_view path, bool flag) noexcept {
    return SetNodeBoolean(Create(path), flag);
}
bool JsonDocument::SetBoolean(std::string_view path, bool flag) noexcept { return SetBooleanW(W(path), flag); }
bool JsonDocument::SetRealW(std::u16string_view path, double value) noexcept {
    return SetNodeReal(Create(path), value);
}
bool JsonDocument::SetReal(std::string_view path, double value) noexcept { return SetRealW(W(path), value); }
bool JsonDocument::SetIntegerW(std::u16string_view path, int64_t value) noexcept {
    return SetNodeInteger(Create(path), value);
}
bool JsonDocument::SetInteger(std::string_view path, int64_t value) noexcept { return SetIntegerW(W(path), value); }

std::u16string JsonDocument::GetValueTextW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    // text() is the node's text form; GetTextW below reads stringValue() instead.
    return node ? std::u16string(node->text()) : std::u16string();
}
Text JsonDocument::GetValueText(std::string_view path) const noexcept {
    return GbkFromWide(GetValueTextW(W(path)));
}

std::u16string JsonDocument::GetTextW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    return node ? std::u16string(node->stringValue()) : std::u16string();
}
Text JsonDocument::GetText(std::string_view path) const noexcept { return GbkFromWide(GetTextW(W(path))); }

bool JsonDocument::GetBooleanW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    // A missing path reads as false, the same as a stored false.
    return node && node->booleanValue();
}
bool JsonDocument::GetBoolean(std::string_view path) const noexcept { return GetBooleanW(W(path)); }

double JsonDocument::GetRealW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    if (!node) return 0.0;
    // Integers convert to double, and magnitudes above 2^53 can lose low bits: 2^53+1 comes back
    // as 2^53.
    if (node->type() == JsonTypeInteger) return static_cast<double>(node->integerValue());
    return node->realValue();
}
double JsonDocument::GetReal(std::string_view path) const noexcept { return GetRealW(W(path)); }

int64_t JsonDocument::GetIntegerW(std::u16string_view path) const noexcept {
    const JsonNode* node = Read(path);
    if (!node) return 0;
    // Only reals go through TruncateToInteger; every other type is answered by integerValue().
    if (node->type() == JsonTypeReal) return TruncateToInteger(node->realValue());
    return node->integerValue();
}
int64_t JsonDocument::GetInteger(std::string_view path) const noexcept { return GetIntegerW(W(path)); }

int32_t JsonDocument::GetMemberNamesW(std::u16string_view path, std::vector<std::u16string>& names) const noexcept {
    const JsonNode* node = Read(path);
    // Only an object fills the list; any other type, arrays included, returns 0 with the list
    // untouched.
    if (!node || node->type() != JsonTypeObject) return 0;
    // The list is cleared only after the type check, so a failing call keeps the caller's previous
    // contents.
    names.clear();
    for (const JsonNode* member : node->children()) names.push_back(member->key());
    return static_cast<int32_t>(names.size());
}

int32_t JsonDocument::GetMemberNames(std::string_view path, std::vector<Text>& names) const noexcept {
    const JsonNode* node = Read(W(path));
    if (!node || node->type() != JsonTypeObject) return 0;
    names.clear();
    // Each key is converted to GBK as it is read instead of first building a UTF-16 list.
    for (const JsonNode* member : node->children()) names.push_back(GbkFromWide(member->key()));
    return static_cast<int32_t>(names.size());
}

int32_t JsonDocument::GetChildrenW(std::u16string_view path, std::vector<JsonDocument>& children) const noexcept {
    const JsonNode* node = Read(path);
    if (!IsContainer(node)) return 0;
    children.clear();
    // Each child is shared, not copied, so the returned documents edit this tree.
    for (JsonNode* child : node->children()) children.push_back(JsonDocument(JsonRef::Share(child)));
    return static_cast<int32_t>(children.size());
}
int32_t JsonDocument::GetChildren(std::string_view path, std::vector<JsonDocument>& children) const noexcept {
    return GetChildrenW(W(path), children);
}

// Create, not Read: cloning a missing path builds it in this tree before copying, which is why
// Clone is not const.
JsonDocument JsonDocument::CloneW(std::u16string_view path) noexcept { return JsonDocument(DeepCopy(Create(path))); }
JsonDocument JsonDocument::Clone(std::string_view path) noexcept { return CloneW(W(path)); }

bool JsonDocument::SortMembersW(std::u16string_view path, bool descending) noexcept {
    // The node function takes an ascending flag, so the caller's descending flag is inverted.
    return SortMemberOrder(Read(path), !descending);
}
bool JsonDocument::SortMembers(std::string_view path, bool descending) noexcept {
    return SortMembersW(W(path), descending);
}

bool JsonDocument::ParseIntoW(std::u16string_view path, std::u16string_view text, bool unescape,
                              bool addMissing) noexcept {
    // Create builds the target path before the text is parsed and merged into it.
    return ParseIntoNode(Create(path), text, unescape, addMissing);
}
bool JsonDocument::ParseInto(std::string_view path, std::string_view text, bool unescape, bool addMissing) noexcept {
    return ParseIntoW(W(path), W(text), unescape, addMissing);
}

bool JsonDocument::MergeMembers(std::string_view path, const JsonDocument& other) noexcept {
    // Only an object source is merged; a missing root or another type gives false before the
    // target path is created.
    if (!other.root_ || other.root_->type() != JsonTypeObject) return false;
    return MergeMemberList(Create(W(path)), other.root_.get());
}

bool JsonDocument::AppendElements(std::string_view path, const JsonDocument& other) noexcept {
    // The array check likewise comes before Create, so a rejected call adds nothing to this tree.
    if (!other.root_ || other.root_->type() != JsonTypeArray) return false;
    return AppendElementList(Create(W(path)), other.root_.get());
}

}  // namespace tavlok
