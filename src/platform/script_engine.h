#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/text.h"

// The program's JavaScript engine (Duktape). Every text crosses this boundary as GBK: it is converted to
// UTF-8 on the way in, and what comes back is decoded (surrogate pairs included) and converted to GBK, a
// character GBK cannot hold becoming one '?'.
//
// Each Engine is a heap of its own; it is used on the thread that made it. Every call runs under a time
// limit: script code still running when it is up fails with "RangeError: execution timeout", so an
// endless script ends in an error instead of freezing the caller. A heap also has a memory cap; running
// out fails the call, never the program. No call throws; failures come back as nullopt, false, 0 or an
// outcome holding the engine's error text.
//
// Data is reached through paths walked with the engine's own property access, so a member name taken from
// data is only ever a name, never code.
namespace tavlok::script {

inline constexpr int kDefaultTimeLimitMs = 5000;
inline constexpr std::size_t kMemoryCapBytes = std::size_t{256} << 20;

// One step from a value to one of its members: a member name (GBK) or an array index. A path starts at a
// global variable; an empty path means the variable itself.
struct PathStep {
    static PathStep Member(Text name) { return PathStep{false, std::move(name), 0}; }
    static PathStep Index(std::uint32_t index) { return PathStep{true, {}, index}; }

    bool isIndex = false;
    Text name;
    std::uint32_t index = 0;
};
using ValuePath = std::vector<PathStep>;

enum class ValueKind { Undefined, Null, Boolean, Number, String, Array, Object, Other };

// A value to store. Json is parsed as JSON.parse does (strict JSON, never evaluated as code).
struct NewValue {
    enum class Form { String, Number, Json };
    static NewValue String(Text text) { return NewValue{Form::String, std::move(text), 0}; }
    static NewValue Number(double number) { return NewValue{Form::Number, {}, number}; }
    static NewValue Json(Text text) { return NewValue{Form::Json, std::move(text), 0}; }

    Form form = Form::String;
    Text text;
    double number = 0;
};

struct Outcome {
    bool ok = false;
    Text value;  // the result as text: "" for undefined and null, otherwise JavaScript's String(result)
    Text error;  // the engine's error text, "RangeError: execution timeout" and the like
};

struct RegexOptions {
    bool ignoreCase = false;
    bool multiline = false;
    bool global = false;
};

struct RegexMatch {
    Text value;
    std::size_t index = 0;                    // in UTF-16 code units of the subject, as RegExp gives it
    std::vector<std::optional<Text>> groups;  // nullopt for a group that took no part in the match
};

struct RegexOutcome {
    bool ok = false;  // false when the pattern does not compile or the engine gave up (step or depth limit)
    std::vector<RegexMatch> matches;
    Text error;
};

class Engine {
public:
    explicit Engine(int timeLimitMs = kDefaultTimeLimitMs);
    ~Engine();
    // A heap cannot be shared between two owners that each think they own it.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // False when the heap could not be created; every other call then fails.
    bool IsReady() const;

    int TimeLimitMs() const;
    // Values below 1 restore the default.
    void SetTimeLimitMs(int ms);

    // --- Data. Nothing here compiles a text as code.
    // nullopt when the path cannot be walked (a step into undefined or null).
    std::optional<ValueKind> KindAt(std::string_view global, const ValuePath& path);
    // String(value); "" for undefined and null.
    std::optional<Text> TextAt(std::string_view global, const ValuePath& path);
    // Number(value).
    std::optional<double> NumberAt(std::string_view global, const ValuePath& path);
    // JSON.stringify(value): no blanks, members in the engine's order; nullopt for undefined or a function.
    std::optional<Text> JsonAt(std::string_view global, const ValuePath& path);
    // The names a for-in loop visits, for objects and arrays; no names for anything else.
    std::vector<Text> NamesAt(std::string_view global, const ValuePath& path);
    // Stores the value at the path (its parent must exist). Nothing changes when the value cannot be made
    // (JSON that does not parse) or stored.
    bool Assign(std::string_view global, const ValuePath& path, const NewValue& value);
    // Appends the value to the array at the path; anything else there is first replaced by a new array.
    bool Push(std::string_view global, const ValuePath& path, const NewValue& value);
    // Array.prototype.splice(index, 1) on the array at the path; false for anything else.
    bool RemoveElement(std::string_view global, const ValuePath& path, std::uint32_t index);

    // --- Code.
    // Runs a program in the global scope (variables and functions it declares stay); the value of its last
    // statement comes back.
    Outcome Evaluate(std::string_view code);
    // Calls the global function `name` with the texts as arguments.
    Outcome Call(std::string_view name, const std::vector<Text>& arguments);

    // --- Regular expressions (the engine's RegExp; the pattern is handed over as a text, never pasted).
    // Every match with global, else the first; an empty match steps one place on, so every loop ends.
    RegexOutcome Match(std::string_view pattern, std::string_view subject, const RegexOptions& options);
    // String.prototype.replace with the same expression ($1, $&, $`, $', $$ in the replacement).
    Outcome Replace(std::string_view pattern, std::string_view subject, std::string_view replacement,
                    const RegexOptions& options);

private:
    struct Heap;
    std::unique_ptr<Heap> heap_;
};

// Duktape's strings are CESU-8 (a character beyond U+FFFF is two encoded surrogates). Decodes such bytes
// to GBK: a surrogate pair, in either spelling, is one character and so one '?'; a lone surrogate or a
// broken sequence is one '?' too.
Text CesuToGbk(std::string_view bytes);

}  // namespace tavlok::script
