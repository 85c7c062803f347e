#include "data/script_json.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "data/gbk_search.h"
#include "platform/script_engine.h"

namespace tavlok {
namespace {

using script::NewValue;
using script::PathStep;
using script::ValueKind;
using script::ValuePath;

// Which paths an operation accepts: whether the empty path is the root, and whether the first step may be
// an element ("[0].id"). See the class comment.
struct PathRule {
    bool emptyIsRoot;
    bool mayStartWithElement;
};
constexpr PathRule kMemberPath{false, false};
constexpr PathRule kTextPath{false, true};
constexpr PathRule kElementPath{true, false};
constexpr PathRule kCountPath{true, true};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of a member name that begins at `from`: the next "." , "[" or "]" that is a character of its own.
std::size_t MemberNameEnd(std::string_view path, std::size_t from) {
    std::size_t i = from;
    while (i < path.size() && path[i] != '.' && path[i] != '[' && path[i] != ']') i += gbk::CharLength(path, i);
    return i;
}

// An index step "[digits]" or a quoted member step "['name']" / "[\"name\"]" beginning at `at` (on "[").
// Advances `at` past it.
std::optional<PathStep> BracketStep(std::string_view path, std::size_t& at) {
    std::size_t open = at + 1;
    if (open >= path.size()) return std::nullopt;
    char quote = path[open];
    if (quote == '\'' || quote == '"') {
        // The name ends at the first quote and "]" that end the step, so a name may hold quotes itself.
        const char closing[] = {quote, ']', '\0'};
        std::size_t from = open + 1;
        for (;;) {
            std::size_t end = gbk::Find(path, closing, from);
            if (end == gbk::npos) return std::nullopt;
            std::size_t after = end + 2;
            if (after == path.size() || path[after] == '.' || path[after] == '[') {
                at = after;
                return PathStep::Member(Text(path.substr(open + 1, end - open - 1)));
            }
            from = end + 1;
        }
    }
    std::size_t close = open;
    while (close < path.size() && IsDigit(path[close])) ++close;
    if (close == open || close >= path.size() || path[close] != ']') return std::nullopt;
    std::string_view digits = path.substr(open, close - open);
    at = close + 1;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Past the largest array index a number is an ordinary member name, as in the script.
    if (error != std::errc() || value >= 0xFFFFFFFFu) return PathStep::Member(Text(digits));
    return PathStep::Index(static_cast<std::uint32_t>(value));
}

std::optional<ValuePath> ParsePath(std::string_view path, PathRule rule) {
    ValuePath steps;
    if (path.empty()) {
        if (rule.emptyIsRoot) return steps;
        return std::nullopt;
    }
    std::size_t at = 0;
    while (at < path.size()) {
        bool first = steps.empty();
        if (path[at] == '[') {
            if (first && !rule.mayStartWithElement) return std::nullopt;
            auto step = BracketStep(path, at);
            if (!step) return std::nullopt;
            steps.push_back(std::move(*step));
            continue;
        }
        if (path[at] == '.') {
            if (first) return std::nullopt;
            ++at;
        } else if (!first) {
            return std::nullopt;  // a name straight after "]"
        }
        std::size_t end = MemberNameEnd(path, at);
        if (end == at) return std::nullopt;
        steps.push_back(PathStep::Member(Text(path.substr(at, end - at))));
        at = end;
    }
    return steps;
}

// The number as "%.13g" writes it, independent of the locale.
Text Format13g(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 13);
    if (error != std::errc()) return Text();
    return Text(buffer, end);
}

ScriptJsonType TypeCode(std::optional<ValueKind> kind) {
    if (!kind) return ScriptTypeOther;
    switch (*kind) {
        case ValueKind::Undefined:
        case ValueKind::Null:
            return ScriptTypeNull;
        case ValueKind::Boolean:
            return ScriptTypeBoolean;
        case ValueKind::Number:
            return ScriptTypeNumber;
        case ValueKind::String:
            return ScriptTypeString;
        case ValueKind::Array:
            return ScriptTypeArray;
        case ValueKind::Object:
            return ScriptTypeObject;
        case ValueKind::Other:
            break;
    }
    return ScriptTypeOther;
}

NewValue ValueFor(std::string_view value, bool raw) {
    return raw ? NewValue::Json(Text(value)) : NewValue::String(Text(value));
}

// "a.b[2].c" -> "a.b" and "2": the text before the first "[", and the text between it and the next "]".
// Kept here rather than borrowed from the launch layer's text operations, which this layer cannot reach.
Text BeforeFirstBracket(std::string_view path) {
    std::size_t open = gbk::Find(path, "[");
    return open == gbk::npos ? Text() : Text(path.substr(0, open));
}

Text BetweenFirstBrackets(std::string_view path) {
    std::size_t open = gbk::Find(path, "[");
    if (open == gbk::npos) return Text();
    std::size_t close = gbk::Find(path, "]", open + 1);
    if (close == gbk::npos) return Text();
    return Text(path.substr(open + 1, close - open - 1));
}

}  // namespace

ScriptJson::ScriptJson() : engine_(std::make_shared<script::Engine>()) {
    engine_->Assign(varName_, {}, NewValue::Json("{}"));
}

bool ScriptJson::Parse(std::string_view text) {
    // The document gets an engine of its own, so copies keep the old one. An engine that nobody else holds
    // is that already: only its content is replaced, which saves making a heap per parse.
    if (engine_.use_count() != 1 || !engine_->IsReady()) engine_ = std::make_shared<script::Engine>();
    if (!engine_->IsReady()) return false;
    engine_->Assign(varName_, {}, NewValue::Json("null"));
    if (!engine_->Assign(varName_, {}, NewValue::Json(Text(text)))) return false;
    auto kind = engine_->KindAt(varName_, {});
    return kind && *kind != ValueKind::Null && *kind != ValueKind::Undefined;
}

Text ScriptJson::ToText() const { return engine_->JsonAt(varName_, {}).value_or(Text()); }

void ScriptJson::SetValue(std::string_view path, std::string_view value, bool raw) {
    auto steps = ParsePath(path, kMemberPath);
    if (!steps) return;
    engine_->Assign(varName_, *steps, ValueFor(raw && value.empty() ? std::string_view("{}") : value, raw));
}

void ScriptJson::SetJson(std::string_view path, std::string_view json) {
    auto steps = ParsePath(path, kMemberPath);
    if (!steps) return;
    engine_->Assign(varName_, *steps, NewValue::Json(Text(json)));
}

void ScriptJson::SetNumber(std::string_view path, double value) {
    auto steps = ParsePath(path, kMemberPath);
    if (!steps || !std::isfinite(value)) return;
    Text text = Format13g(value);
    double rounded = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), rounded).ec != std::errc()) return;
    engine_->Assign(varName_, *steps, NewValue::Number(rounded));
}

double ScriptJson::GetNumber(std::string_view path) const {
    auto steps = ParsePath(path, kMemberPath);
    if (!steps) return 0;
    double value = engine_->NumberAt(varName_, *steps).value_or(0);
    return std::isnan(value) ? 0 : value;
}

Text ScriptJson::GetJson(std::string_view path) const {
    auto steps = ParsePath(path, kMemberPath);
    if (!steps) return Text();
    return engine_->JsonAt(varName_, *steps).value_or(Text());
}

Text ScriptJson::GetText(std::string_view path, bool json) const {
    if (!engine_->IsReady()) return Text();
    if (!json && GetType(path) == ScriptTypeNumber) {
        // GetType only says "number" for paths of its own kind, so the number is read at that same path.
        auto steps = ParsePath(path, kElementPath);
        double value = steps ? engine_->NumberAt(varName_, *steps).value_or(0) : 0;
        return Format13g(value);
    }
    auto steps = ParsePath(path, kTextPath);
    if (!steps) return Text();
    auto text = json ? engine_->JsonAt(varName_, *steps) : engine_->TextAt(varName_, *steps);
    return text.value_or(Text());
}

ScriptJson ScriptJson::GetObject(std::string_view path) const {
    ScriptJson object;
    object.Parse(GetText(path, true));
    return object;
}

int ScriptJson::GetCount(std::string_view path) const {
    auto steps = ParsePath(path, kCountPath);
    if (!steps) return 0;
    return static_cast<int>(engine_->NamesAt(varName_, *steps).size());
}

void ScriptJson::PushElement(std::string_view value, std::string_view path, bool raw) {
    auto steps = ParsePath(path, kElementPath);
    if (!steps) return;
    engine_->Push(varName_, *steps, ValueFor(value, raw));
}

ScriptJson ScriptJson::GetElementObject(int index, std::string_view path) const {
    ScriptJson object;
    object.Parse(GetElementText(index, path, true));
    return object;
}

Text ScriptJson::GetElementText(int index, std::string_view path, bool json) const {
    auto steps = ParsePath(path, kElementPath);
    if (!steps) return Text();
    steps->push_back(index >= 0 ? PathStep::Index(static_cast<std::uint32_t>(index))
                                : PathStep::Member(std::to_string(index)));
    auto text = json ? engine_->JsonAt(varName_, *steps) : engine_->TextAt(varName_, *steps);
    return text.value_or(Text());
}

void ScriptJson::SetElement(int index, std::string_view value, bool raw) {
    ValuePath steps{index >= 0 ? PathStep::Index(static_cast<std::uint32_t>(index))
                               : PathStep::Member(std::to_string(index))};
    engine_->Assign(varName_, steps, ValueFor(value, raw));
}

void ScriptJson::RemoveElement(int index) {
    if (index < 0) return;
    engine_->RemoveElement(varName_, {}, static_cast<std::uint32_t>(index));
}

void ScriptJson::RemoveByPath(std::string_view path) {
    Text head = BeforeFirstBracket(path);
    Text digits = BetweenFirstBrackets(path);
    if (digits.empty() || digits.size() > 9) return;
    for (char c : digits)
        if (!IsDigit(c)) return;
    ScriptJson array;
    // An array that cannot be read is left alone rather than overwritten with null.
    if (!array.Parse(GetText(head, true))) return;
    array.RemoveElement(std::stoi(digits));
    SetJson(head, array.ToText());
}

void ScriptJson::ResetRoot(int type) {
    if (type == ScriptTypeNull || type == ScriptTypeObject)
        engine_->Assign(varName_, {}, NewValue::Json("{}"));
    else if (type == ScriptTypeArray)
        engine_->Assign(varName_, {}, NewValue::Json("[]"));
}

void ScriptJson::SetRoot(std::string_view value, bool raw) { engine_->Assign(varName_, {}, ValueFor(value, raw)); }

bool ScriptJson::Exists(std::string_view path) const {
    auto steps = ParsePath(path, kMemberPath);
    if (!steps) return false;
    auto kind = engine_->KindAt(varName_, *steps);
    return kind && *kind != ValueKind::Undefined && *kind != ValueKind::Null;
}

int ScriptJson::GetMemberNames(std::vector<Text>& names, std::string_view path) const {
    names.clear();
    auto steps = ParsePath(path, kCountPath);
    if (steps) names = engine_->NamesAt(varName_, *steps);
    return static_cast<int>(names.size());
}

int ScriptJson::GetType(std::string_view path) const {
    auto steps = ParsePath(path, kElementPath);
    if (!steps) return ScriptTypeOther;
    return TypeCode(engine_->KindAt(varName_, *steps));
}

void ScriptJson::Clear() { engine_->Assign(varName_, {}, NewValue::Json("{}")); }

}  // namespace tavlok
