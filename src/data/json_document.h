#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/json_node.h"
#include "platform/text.h"

// The JSON document: a handle on one root node. Paths are key.key[index].key relative to the root ("" is the
// root itself). Every method comes twice: with GBK texts, and as a W twin with UTF-16 texts.
//
// Copying a document shares its root: a change through one copy is seen through the other. Documents returned
// by the getters share the node they found with its tree; the New methods and Clone return new nodes. Values
// taken from another document are deep copies.
//
// Methods that only read follow the path without changing anything and give an empty answer ("", 0, false,
// -1 for a type, an empty document) when it does not resolve. Methods that store follow it creating what is
// missing (null members, arrays filled with nulls, nodes of the wrong type reshaped). Removing and clearing only
// read the path: they never create what they were asked to remove.
//
// A failed allocation ends the program (the methods are noexcept); nothing else raises.
namespace tavlok {

class JsonDocument {
public:
    JsonDocument() noexcept = default;

    // The root becomes a new empty object; a given text is then parsed into it. Copies keep the old root.
    bool Load(std::string_view text = {}, bool unescape = false) noexcept;
    bool LoadW(std::u16string_view text = {}, bool unescape = false) noexcept;
    void ReleaseRoot() noexcept;
    JsonNode* GetRootNode() const noexcept { return root_.get(); }
    // A non-null node becomes the root (one more reference); null changes nothing.
    void AttachNode(JsonNode* node) noexcept;

    JsonDocument NewObject() const noexcept;
    JsonDocument NewArray() const noexcept;
    JsonDocument NewNull() const noexcept;
    JsonDocument NewBoolean(bool flag) const noexcept;
    JsonDocument NewReal(double value) const noexcept;
    JsonDocument NewInteger(int64_t value) const noexcept;
    JsonDocument NewStringW(std::u16string_view text) const noexcept;
    JsonDocument NewString(std::string_view text) const noexcept;

    // Parses into the existing root in place (copies see the new content); an empty document first gets an
    // empty object root. True exactly when the text parses; an empty text changes nothing and gives true.
    bool ParseW(std::u16string_view text, bool unescape = false) noexcept;
    bool Parse(std::string_view text, bool unescape = false) noexcept;

    std::u16string ToTextW(std::u16string_view path = {}, bool pretty = false, bool escape = true) const noexcept;
    Text ToText(std::string_view path = {}, bool pretty = false, bool escape = true) const noexcept;

    int32_t GetType(std::string_view path = {}) const noexcept;  // JsonNodeType, -1 when missing
    int32_t GetTypeW(std::u16string_view path = {}) const noexcept;
    JsonDocument GetParent(std::string_view path = {}) const noexcept;
    JsonDocument GetParentW(std::u16string_view path = {}) const noexcept;
    int32_t GetCount(std::string_view path = {}) const noexcept;
    int32_t GetCountW(std::u16string_view path = {}) const noexcept;
    // Takes the root out of the container it belongs to; the document keeps it.
    void Detach() noexcept;

    bool RemoveMemberW(std::u16string_view path, std::u16string_view key) noexcept;
    bool RemoveMember(std::string_view path, std::string_view key) noexcept;
    bool RemoveElement(std::string_view path, int32_t index) noexcept;
    bool RemoveElementW(std::u16string_view path, int32_t index) noexcept;
    void ClearValue(std::string_view path = {}) noexcept;
    void ClearValueW(std::u16string_view path = {}) noexcept;

    bool SetMember(std::string_view path, std::string_view key, const JsonDocument& other) noexcept;
    bool SetMemberW(std::u16string_view path, std::u16string_view key, const JsonDocument& other) noexcept;
    JsonDocument GetMember(std::string_view path, std::string_view key) const noexcept;
    JsonDocument GetMemberW(std::u16string_view path, std::u16string_view key) const noexcept;
    std::u16string GetKeyW(std::u16string_view path = {}) const noexcept;
    Text GetKey(std::string_view path = {}) const noexcept;

    bool AppendElement(std::string_view path, const JsonDocument& other) noexcept;
    bool AppendElementW(std::u16string_view path, const JsonDocument& other) noexcept;
    bool InsertElement(std::string_view path, int32_t index, const JsonDocument& other) noexcept;
    bool InsertElementW(std::u16string_view path, int32_t index, const JsonDocument& other) noexcept;
    JsonDocument GetElement(std::string_view path, int32_t index) const noexcept;
    JsonDocument GetElementW(std::u16string_view path, int32_t index) const noexcept;
    bool SetElement(std::string_view path, int32_t index, const JsonDocument& other) noexcept;
    bool SetElementW(std::u16string_view path, int32_t index, const JsonDocument& other) noexcept;

    // True when the path has at least one step and every step resolves.
    bool ExistsW(std::u16string_view path) const noexcept;
    bool Exists(std::string_view path) const noexcept;
    // The node at the path, made when missing.
    JsonDocument GetNode(std::string_view path) noexcept;
    JsonDocument GetNodeW(std::u16string_view path) noexcept;

    bool SetText(std::string_view path, std::string_view text) noexcept;
    bool SetTextW(std::u16string_view path, std::u16string_view text) noexcept;
    bool SetNullW(std::u16string_view path = {}) noexcept;
    bool SetNull(std::string_view path = {}) noexcept;
    bool SetBooleanW(std::u16string_view path, bool flag) noexcept;
    bool SetBoolean(std::string_view path, bool flag) noexcept;
    // A NaN or infinite real is kept as the value but written (and shown by GetValueText) as null: JSON cannot
    // hold it, and the text must read back.
    bool SetRealW(std::u16string_view path, double value) noexcept;
    bool SetReal(std::string_view path, double value) noexcept;
    bool SetIntegerW(std::u16string_view path, int64_t value) noexcept;
    bool SetInteger(std::string_view path, int64_t value) noexcept;

    // The text form of null, numbers, booleans and raw tokens; "" for strings, arrays and objects.
    Text GetValueText(std::string_view path = {}) const noexcept;
    std::u16string GetValueTextW(std::u16string_view path = {}) const noexcept;
    // The value of a string; "" for every other type.
    Text GetText(std::string_view path = {}) const noexcept;
    std::u16string GetTextW(std::u16string_view path = {}) const noexcept;
    bool GetBooleanW(std::u16string_view path = {}) const noexcept;
    bool GetBoolean(std::string_view path = {}) const noexcept;
    double GetRealW(std::u16string_view path = {}) const noexcept;
    double GetReal(std::string_view path = {}) const noexcept;
    // An integer as is; a real truncated toward zero (NaN gives 0, values beyond the range saturate).
    int64_t GetIntegerW(std::u16string_view path = {}) const noexcept;
    int64_t GetInteger(std::string_view path = {}) const noexcept;

    // For an object or array the output is replaced (also when it has no children) and the count returned;
    // otherwise 0 and the output is left as it was.
    int32_t GetMemberNamesW(std::u16string_view path, std::vector<std::u16string>& names) const noexcept;
    int32_t GetMemberNames(std::string_view path, std::vector<Text>& names) const noexcept;
    int32_t GetChildrenW(std::u16string_view path, std::vector<JsonDocument>& children) const noexcept;
    int32_t GetChildren(std::string_view path, std::vector<JsonDocument>& children) const noexcept;

    JsonDocument CloneW(std::u16string_view path = {}) noexcept;
    JsonDocument Clone(std::string_view path = {}) noexcept;

    bool SortMembersW(std::u16string_view path = {}, bool descending = false) noexcept;
    bool SortMembers(std::string_view path = {}, bool descending = false) noexcept;
    // Merges the members of a JSON text into the node at the path, recursively; members missing from the node
    // are added only with `addMissing`. A node that is not an object is replaced by the parsed value.
    bool ParseIntoW(std::u16string_view path, std::u16string_view text, bool unescape = false,
                    bool addMissing = false) noexcept;
    bool ParseInto(std::string_view path, std::string_view text, bool unescape = false,
                   bool addMissing = false) noexcept;
    // Copies every member of the other document's object into the node (replacing members of the same key).
    bool MergeMembers(std::string_view path, const JsonDocument& other) noexcept;
    // Appends copies of every element of the other document's array to the node.
    bool AppendElements(std::string_view path, const JsonDocument& other) noexcept;

private:
    explicit JsonDocument(JsonRef root) noexcept : root_(std::move(root)) {}
    JsonNode* Read(std::u16string_view path) const noexcept;
    JsonNode* Create(std::u16string_view path) noexcept;

    JsonRef root_;
};

// Whole-subtree operations behind the document's sorting and merging.
bool SortMemberOrder(JsonNode* node, bool ascending);
bool ParseIntoNode(JsonNode* target, std::u16string_view text, bool unescape, bool addMissing);
bool MergeNodes(JsonNode* target, JsonRef source, bool addMissing);
bool MergeMemberList(JsonNode* target, const JsonNode* source);
bool AppendElementList(JsonNode* target, const JsonNode* source);

}  // namespace tavlok
