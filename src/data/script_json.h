#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tavlok {

namespace script {
class Engine;
}

// Value types as GetType reports them (a coding of its own, unrelated to JsonNodeType).
enum ScriptJsonType {
    ScriptTypeOther = -1,
    ScriptTypeNull = 0,  // null or undefined
    ScriptTypeBoolean = 1,
    ScriptTypeNumber = 2,
    ScriptTypeObject = 4,
    ScriptTypeArray = 5,
    ScriptTypeString = 6,
};

// A JSON document held as the global variable "da" of a script engine of its own, addressed by paths
// such as `libraries[3].name`, `[0].id` or `objects['a/b.png'].hash` (0-based indexes; a quoted member name
// is taken literally, up to the quote and "]" that end the step).
//
// Four kinds of paths, depending on the operation, as the operations' script texts would accept them:
// - member paths (SetValue, SetJson, SetNumber, GetNumber, GetJson, Exists): must begin with a member
//   name; the empty path and a path beginning with "[" address nothing;
// - GetText and GetObject: may also begin with "[" (an element of a root array); not empty;
// - PushElement, GetElementObject, GetElementText, GetType: the empty path is the root; must not begin
//   with "[";
// - GetCount, GetMemberNames: the empty path is the root, and may begin with "[".
// A path that is not of its operation's kind reads as absent and changes nothing.
//
// Nothing that reaches this object is run as code: Parse and the JSON setters parse strict JSON, texts
// are stored as they are, and member names are looked up, not pasted into a script. No operation reports
// an error: a failure reads as "", 0 or false and changes nothing.
//
// Copies share the engine (a change through one is seen by the other) until one of them parses;
// GetObject and GetElementObject return objects with engines of their own. Use an object on the thread
// that made it.
class ScriptJson {
public:
    ScriptJson();  // holds an empty object

    // Replaces the content by the JSON text in a fresh engine; false (and the root null) when the text is
    // not JSON or is null.
    bool Parse(std::string_view text);
    Text ToText() const;

    // Stores a text; with `raw`, `value` is JSON instead (an empty value standing for "{}").
    void SetValue(std::string_view path, std::string_view value, bool raw = false);
    void SetJson(std::string_view path, std::string_view json);
    // Stores the number rounded to 13 significant digits; not-a-number and infinities store nothing.
    void SetNumber(std::string_view path, double value);
    double GetNumber(std::string_view path) const;  // 0 for absent values and NaN
    Text GetJson(std::string_view path) const;
    // The value as text: "" for absent and null values, numbers to 13 significant digits, booleans
    // "true"/"false", objects "[object Object]", arrays their elements joined with ","; with `json`,
    // its JSON text.
    Text GetText(std::string_view path, bool json = false) const;
    ScriptJson GetObject(std::string_view path) const;
    // The number of members of an object or elements of an array; 0 for anything else, missing values
    // included.
    int GetCount(std::string_view path) const;
    // Appends to the array at the path (the root for ""), which first becomes a new array when it is
    // something else.
    void PushElement(std::string_view value, std::string_view path = {}, bool raw = false);
    ScriptJson GetElementObject(int index, std::string_view path = {}) const;
    Text GetElementText(int index, std::string_view path = {}, bool json = false) const;
    void SetElement(int index, std::string_view value, bool raw = false);  // of the root
    void RemoveElement(int index);                                         // of the root array
    // Removes element i of the array that `head[i]` names (what follows "]" is ignored).
    void RemoveByPath(std::string_view path);
    // ScriptTypeNull or ScriptTypeObject: an empty object; ScriptTypeArray: an empty array; else nothing.
    void ResetRoot(int type);
    void SetRoot(std::string_view value, bool raw = false);
    bool Exists(std::string_view path) const;  // present and not null
    // Replaces `names` by the member names (an array's indexes "0", "1", ...), in order; returns the count.
    int GetMemberNames(std::vector<Text>& names, std::string_view path = {}) const;
    int GetType(std::string_view path) const;  // a ScriptJsonType
    void Clear();

private:
    Text varName_ = "da";
    std::shared_ptr<script::Engine> engine_;
};

}  // namespace tavlok
