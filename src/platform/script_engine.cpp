/*
 * Runs JavaScript in a Duktape heap with capped memory and running time, and reads or changes
 * script values named by a global plus a path of member names and indices. Texts go in as UTF-8
 * made from GBK and come out as CESU-8 turned back into GBK. Each public method converts its
 * inputs first, then hands a body to Heap::Run, which makes it one protected call under the clock
 * and copies results out. The allocator functions keep the heap's running total in the limits
 * struct passed as udata.
 */
#include "platform/script_engine.h"

#include <duktape.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/duk_limits.h"

// A word on errors: Duktape reports errors by longjmp. Every call that can fail runs inside duk_safe_call,
// and the bodies that run there (the lambdas below) keep no object with a destructor alive across a call
// into Duktape, so that a longjmp out of them skips nothing that needed cleaning up. Results are copied
// into the caller's variables between Duktape calls.
namespace tavlok::script {
namespace {

// --- Memory: every block carries its size in front of it, so the heap's total can be kept to its cap.

constexpr std::size_t kBlockHeader = alignof(std::max_align_t);
// The header is one max_align_t wide so the pointer handed to Duktape keeps malloc's alignment,
// and it must be wide enough to hold the stored size.
static_assert(kBlockHeader >= sizeof(std::size_t));

tavlok_duk_heap_limits& LimitsOf(void* udata) { return *static_cast<tavlok_duk_heap_limits*>(udata); }

std::size_t BlockSize(void* block) {
    std::size_t size;
    std::memcpy(&size, block, sizeof size);
    return size;
}

void* AllocateBlock(void* udata, duk_size_t size) {
    auto& limits = LimitsOf(udata);
    // Written as a comparison with what remains, so used + size can never overflow; it relies on
    // used never exceeding the cap, which every grant here keeps. With cap 100 and used 90, a
    // request for 20 is refused and Duktape sees an out-of-memory null.
    if (size > limits.cap_bytes - limits.used_bytes || size > SIZE_MAX - kBlockHeader) return nullptr;
    void* block = std::malloc(kBlockHeader + size);
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    limits.used_bytes += size;
    return static_cast<char*>(block) + kBlockHeader;
}

void* ReallocateBlock(void* udata, void* data, duk_size_t size) {
    // A null block is a plain allocation, as with C realloc.
    if (!data) return AllocateBlock(udata, size);
    auto& limits = LimitsOf(udata);
    void* block = static_cast<char*>(data) - kBlockHeader;
    std::size_t old = BlockSize(block);
    // Only growth is checked against what remains; shrinking always fits. With old 40, used 90 and
    // cap 100, growing to 60 needs 20 more and is refused.
    if (size > old && size - old > limits.cap_bytes - limits.used_bytes) return nullptr;
    if (size > SIZE_MAX - kBlockHeader) return nullptr;
    // On failure realloc keeps the old block with its header, so the total is left as it was.
    void* moved = std::realloc(block, kBlockHeader + size);
    if (!moved) return nullptr;
    std::memcpy(moved, &size, sizeof size);
    limits.used_bytes = limits.used_bytes - old + size;
    return static_cast<char*>(moved) + kBlockHeader;
}

void FreeBlock(void* udata, void* data) {
    // Stepping back from a null pointer would be invalid, and freeing null changes nothing.
    if (!data) return;
    void* block = static_cast<char*>(data) - kBlockHeader;
    LimitsOf(udata).used_bytes -= BlockSize(block);
    std::free(block);
}

// Reached only for an error outside any protected call, which this layer never makes; Duktape requires
// that it does not return.
[[noreturn]] void FatalError(void*, const char* message) {
    ReportProblem(std::string("脚本引擎出现无法恢复的错误：") + (message ? message : ""));
    std::abort();
}

// --- Texts across the boundary.

std::string ToEngine(std::string_view gbk) { return codec::GbkToUtf8(gbk); }

// Duktape hands strings out in its internal CESU-8 form; CesuToGbk turns them into GBK.
Text FromEngine(const char* data, duk_size_t size) { return CesuToGbk(std::string_view(data, size)); }

// --- Paths.

struct EngineStep {
    bool isIndex;
    std::string name;  // UTF-8
    duk_uarridx_t index;
};

struct EnginePath {
    std::string global;
    std::vector<EngineStep> steps;
};

EnginePath ToEnginePath(std::string_view global, const ValuePath& path) {
    EnginePath out{ToEngine(global), {}};
    out.steps.reserve(path.size());
    for (const auto& step : path)
        out.steps.push_back(EngineStep{step.isIndex, step.isIndex ? std::string() : ToEngine(step.name),
                                       static_cast<duk_uarridx_t>(step.index)});
    return out;
}

// Replaces the value on top of the stack by its member (throws, as JavaScript does, for undefined and null).
void StepInto(duk_context* ctx, const EngineStep& step) {
    if (step.isIndex)
        duk_get_prop_index(ctx, -1, step.index);
    else
        duk_get_prop_lstring(ctx, -1, step.name.data(), step.name.size());
    duk_remove(ctx, -2);
}

// Pushes the value that the whole path leads to.
void PushTarget(duk_context* ctx, const EnginePath& path) {
    duk_push_global_object(ctx);
    // For global "cfg" and steps a, 2 the stack goes global object, cfg, cfg.a, cfg.a[2], each
    // step removing the previous value so only the target remains.
    duk_get_prop_lstring(ctx, -1, path.global.data(), path.global.size());
    duk_remove(ctx, -2);
    for (const auto& step : path.steps) StepInto(ctx, step);
}

// Pushes the value that holds the target: the global object for an empty path.
void PushParent(duk_context* ctx, const EnginePath& path) {
    duk_push_global_object(ctx);
    // With no steps the global itself is the target, so its holder is the global object, and
    // GetFromParent and PutIntoParent then use the global's name.
    if (path.steps.empty()) return;
    duk_get_prop_lstring(ctx, -1, path.global.data(), path.global.size());
    duk_remove(ctx, -2);
    // Stops one step short; the last step is applied by GetFromParent or PutIntoParent. For steps
    // a, 2 the parent is cfg.a.
    for (std::size_t i = 0; i + 1 < path.steps.size(); ++i) StepInto(ctx, path.steps[i]);
}

// Pushes the target, read from the parent at `parent`.
void GetFromParent(duk_context* ctx, duk_idx_t parent, const EnginePath& path) {
    if (path.steps.empty())
        duk_get_prop_lstring(ctx, parent, path.global.data(), path.global.size());
    else if (path.steps.back().isIndex)
        duk_get_prop_index(ctx, parent, path.steps.back().index);
    else
        duk_get_prop_lstring(ctx, parent, path.steps.back().name.data(), path.steps.back().name.size());
}

// Stores the value on top of the stack (and pops it) as the target of the parent at `parent`.
void PutIntoParent(duk_context* ctx, duk_idx_t parent, const EnginePath& path) {
    if (path.steps.empty())
        duk_put_prop_lstring(ctx, parent, path.global.data(), path.global.size());
    else if (path.steps.back().isIndex)
        duk_put_prop_index(ctx, parent, path.steps.back().index);
    else
        duk_put_prop_lstring(ctx, parent, path.steps.back().name.data(), path.steps.back().name.size());
}

// Pushes a new value; JSON that does not parse throws before anything has been changed.
void PushNewValue(duk_context* ctx, NewValue::Form form, const std::string& text, double number) {
    switch (form) {
        case NewValue::Form::String:
            duk_push_lstring(ctx, text.data(), text.size());
            break;
        case NewValue::Form::Number:
            duk_push_number(ctx, number);
            break;
        case NewValue::Form::Json:
            duk_push_lstring(ctx, text.data(), text.size());
            // The decoded value replaces the JSON string in its stack slot, so every form leaves
            // exactly one new value.
            duk_json_decode(ctx, -1);
            break;
    }
}

// Functions are objects to Duktape but count as Other; an index past the stack top (NONE) counts
// as Undefined.
ValueKind KindOf(duk_context* ctx, duk_idx_t at) {
    switch (duk_get_type(ctx, at)) {
        case DUK_TYPE_NONE:
        case DUK_TYPE_UNDEFINED:
            return ValueKind::Undefined;
        case DUK_TYPE_NULL:
            return ValueKind::Null;
        case DUK_TYPE_BOOLEAN:
            return ValueKind::Boolean;
        case DUK_TYPE_NUMBER:
            return ValueKind::Number;
        case DUK_TYPE_STRING:
            return ValueKind::String;
        case DUK_TYPE_OBJECT:
            if (duk_is_array(ctx, at)) return ValueKind::Array;
            if (duk_is_callable(ctx, at)) return ValueKind::Other;
            return ValueKind::Object;
        default:
            return ValueKind::Other;
    }
}

std::string Flags(const RegexOptions& options) {
    std::string flags;
    if (options.global) flags += 'g';
    if (options.ignoreCase) flags += 'i';
    if (options.multiline) flags += 'm';
    return flags;
}

// Pushes new RegExp(pattern, flags); throws SyntaxError for a pattern that does not compile.
void PushRegExp(duk_context* ctx, const std::string& pattern, const std::string& flags) {
    duk_get_global_string(ctx, "RegExp");
    duk_push_lstring(ctx, pattern.data(), pattern.size());
    duk_push_lstring(ctx, flags.data(), flags.size());
    duk_new(ctx, 2);
}

}  // namespace

// ASCII bytes read the same in CESU-8 and GBK, so such texts skip both conversions; others pass
// through UTF-16, which rejoins the surrogate halves CESU-8 writes separately.
Text CesuToGbk(std::string_view bytes) {
    bool ascii = true;
    for (unsigned char c : bytes)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return Text(bytes);
    return codec::Utf16ToGbk(codec::Cesu8ToUtf16(bytes));
}

struct Engine::Heap {
    tavlok_duk_heap_limits limits{0, 0, kMemoryCapBytes};
    duk_context* ctx = nullptr;
    int timeLimitMs = kDefaultTimeLimitMs;

    // The deadline is absolute, on the monotonic clock in nanoseconds; widening to 64 bits first
    // matters, as 3000 ms times 1000000 already exceeds a 32-bit int.
    void StartClock() { limits.deadline_ns = tavlok_duk_monotonic_ns() + std::int64_t{timeLimitMs} * 1000000; }
    void StopClock() { limits.deadline_ns = 0; }

    ~Heap() {
        if (!ctx) return;
        // Finalizers that scripts registered run now, and must not run for ever either.
        StartClock();
        duk_destroy_heap(ctx);
    }

    // Runs `body(ctx)` as a protected call under the time limit. The clock runs until everything of the call
    // is done, the error text included: any script code (a thrown object's toString) stays bounded.
    template <typename Body>
    bool Run(Body&& body, Text* error) {
        // Every operation fails here when heap creation failed; callers that pass no error text
        // just see false.
        if (!ctx) {
            if (error) *error = "脚本引擎不可用";
            return false;
        }
        using BodyType = std::remove_reference_t<Body>;
        // Capturing nothing, it converts to the plain function pointer duk_safe_call takes; the
        // body itself travels through udata.
        auto trampoline = [](duk_context* c, void* udata) -> duk_ret_t {
            (*static_cast<BodyType*>(udata))(c);
            return 0;
        };
        StartClock();
        // nargs 0 and nrets 1: Duktape discards whatever the body left on the stack and leaves one
        // value, undefined on success or the thrown value on failure, which the pop below removes.
        bool ok = duk_safe_call(ctx, trampoline, &body, 0, 1) == DUK_EXEC_SUCCESS;
        if (!ok && error) {
            duk_size_t size = 0;
            // The safe coercion catches an error thrown while turning the value into text, so it
            // cannot escape Run.
            const char* text = duk_safe_to_lstring(ctx, -1, &size);
            *error = FromEngine(text, size);
        }
        duk_pop(ctx);
        StopClock();
        return ok;
    }
};

// The Heap object exists before the heap because its limits are Duktape's udata; behind unique_ptr
// their address stays fixed for the heap's life.
Engine::Engine(int timeLimitMs) : heap_(std::make_unique<Heap>()) {
    SetTimeLimitMs(timeLimitMs);
    heap_->ctx = duk_create_heap(AllocateBlock, ReallocateBlock, FreeBlock, &heap_->limits, FatalError);
    if (!heap_->ctx) ReportProblem("无法创建脚本引擎");
}

Engine::~Engine() = default;

bool Engine::IsReady() const { return heap_->ctx != nullptr; }

int Engine::TimeLimitMs() const { return heap_->timeLimitMs; }

void Engine::SetTimeLimitMs(int ms) { heap_->timeLimitMs = ms > 0 ? ms : kDefaultTimeLimitMs; }

std::optional<ValueKind> Engine::KindAt(std::string_view global, const ValuePath& path) {
    EnginePath at = ToEnginePath(global, path);
    ValueKind kind = ValueKind::Undefined;
    // A path through a missing member throws and gives nullopt; one whose last member is missing
    // gives Undefined. With cfg = {}, cfg.a is Undefined but cfg.a.b is nullopt.
    bool ok = heap_->Run(
        [&](duk_context* ctx) {
            PushTarget(ctx, at);
            kind = KindOf(ctx, -1);
        },
        nullptr);
    if (!ok) return std::nullopt;
    return kind;
}

std::optional<Text> Engine::TextAt(std::string_view global, const ValuePath& path) {
    EnginePath at = ToEnginePath(global, path);
    Text text;
    bool ok = heap_->Run(
        [&](duk_context* ctx) {
            PushTarget(ctx, at);
            // Null and undefined give the empty text with success, unlike a failed lookup's
            // nullopt; other values are coerced as String() does, which may run their toString.
            if (duk_is_null_or_undefined(ctx, -1)) return;
            duk_size_t size = 0;
            const char* data = duk_to_lstring(ctx, -1, &size);
            text = FromEngine(data, size);
        },
        nullptr);
    if (!ok) return std::nullopt;
    return text;
}

std::optional<double> Engine::NumberAt(std::string_view global, const ValuePath& path) {
    EnginePath at = ToEnginePath(global, path);
    double number = 0;
    bool ok = heap_->Run(
        [&](duk_context* ctx) {
            PushTarget(ctx, at);
            // Coerced as Number() does: "12" gives 12, "x" and undefined give NaN.
            number = duk_to_number(ctx, -1);
        },
        nullptr);
    if (!ok) return std::nullopt;
    return number;
}

std::optional<Text> Engine::JsonAt(std::string_view global, const ValuePath& path) {
    EnginePath at = ToEnginePath(global, path);
    std::optional<Text> json;
    bool ok = heap_->Run(
        [&](duk_context* ctx) {
            PushTarget(ctx, at);
            duk_json_encode(ctx, -1);
            // Undefined and functions encode to undefined, not a string, so they also come out as
            // nullopt; a cycle throws instead.
            if (!duk_is_string(ctx, -1)) return;
            duk_size_t size = 0;
            const char* data = duk_get_lstring(ctx, -1, &size);
            json = FromEngine(data, size);
        },
        nullptr);
    if (!ok) return std::nullopt;
    return json;
}

std::vector<Text> Engine::NamesAt(std::string_view global, const ValuePath& path) {
    EnginePath at = ToEnginePath(global, path);
    std::vector<Text> names;
    bool ok = heap_->Run(
        [&](duk_context* ctx) {
            PushTarget(ctx, at);
            if (!duk_is_object(ctx, -1)) return;
            duk_enum(ctx, -1, 0);  // what for-in visits: enumerable names, own and inherited
            while (duk_next(ctx, -1, 0)) {
                duk_size_t size = 0;
                const char* data = duk_to_lstring(ctx, -1, &size);
                names.push_back(FromEngine(data, size));
                duk_pop(ctx);
            }
        },
        nullptr);
    if (!ok) names.clear();
    return names;
}

bool Engine::Assign(std::string_view global, const ValuePath& path, const NewValue& value) {
    EnginePath at = ToEnginePath(global, path);
    // A number needs no text; other forms are converted here, outside the protected call.
    std::string text = value.form == NewValue::Form::Number ? std::string() : ToEngine(value.text);
    return heap_->Run(
        [&](duk_context* ctx) {
            // A missing member along the path throws here, before anything is assigned.
            PushParent(ctx, at);
            duk_idx_t parent = duk_get_top_index(ctx);
            PushNewValue(ctx, value.form, text, value.number);
            PutIntoParent(ctx, parent, at);
        },
        nullptr);
}

bool Engine::Push(std::string_view global, const ValuePath& path, const NewValue& value) {
    EnginePath at = ToEnginePath(global, path);
    std::string text = value.form == NewValue::Form::Number ? std::string() : ToEngine(value.text);
    return heap_->Run(
        [&](duk_context* ctx) {
            // The item goes first and its index is kept, since parent and array are pushed above
            // it.
            PushNewValue(ctx, value.form, text, value.number);
            duk_idx_t item = duk_get_top_index(ctx);
            PushParent(ctx, at);
            duk_idx_t parent = duk_get_top_index(ctx);
            GetFromParent(ctx, parent, at);
            // Anything but an array there, missing or not, is replaced by a new empty array stored
            // at the path; the duplicate stays on the stack after the store pops its copy. With
            // x.list undefined, pushing 5 leaves x.list as [5].
            if (!duk_is_array(ctx, -1)) {
                duk_pop(ctx);
                duk_push_array(ctx);
                duk_dup_top(ctx);
                PutIntoParent(ctx, parent, at);
            }
            duk_idx_t array = duk_get_top_index(ctx);
            // Stores at index length, as Array.prototype.push does: an array of 3 gets the item at
            // [3].
            auto length = static_cast<duk_uarridx_t>(duk_get_length(ctx, array));
            duk_dup(ctx, item);
            duk_put_prop_index(ctx, array, length);
        },
        nullptr);
}

bool Engine::RemoveElement(std::string_view global, const ValuePath& path, std::uint32_t index) {
    EnginePath at = ToEnginePath(global, path);
    bool removed = false;
    bool ok = heap_->Run(
        [&](duk_context* ctx) {
            PushTarget(ctx, at);
            // Not an array: the call succeeds but nothing is removed, and false comes back.
            if (!duk_is_array(ctx, -1)) return;
            duk_idx_t array = duk_get_top_index(ctx);
            duk_get_prop_string(ctx, array, "splice");
            duk_dup(ctx, array);
            duk_push_uint(ctx, index);
            duk_push_int(ctx, 1);
            // splice(index, 1) shifts the later elements down: [a, b, c] with index 1 becomes [a,
            // c].
            duk_call_method(ctx, 2);
            removed = true;
        },
        nullptr);
    return ok && removed;
}

Outcome Engine::Evaluate(std::string_view code) {
    std::string source = ToEngine(code);
    Outcome outcome;
    outcome.ok = heap_->Run(
        [&](duk_context* ctx) {
            // Evaluated as global code; the value is that of the last expression statement, and
            // null or undefined leave the value empty with ok true.
            duk_eval_lstring(ctx, source.data(), source.size());
            if (duk_is_null_or_undefined(ctx, -1)) return;
            duk_size_t size = 0;
            const char* data = duk_to_lstring(ctx, -1, &size);
            outcome.value = FromEngine(data, size);
        },
        &outcome.error);
    if (!outcome.ok) outcome.value.clear();
    return outcome;
}

Outcome Engine::Call(std::string_view name, const std::vector<Text>& arguments) {
    std::string function = ToEngine(name);
    std::vector<std::string> values;
    values.reserve(arguments.size());
    for (const auto& argument : arguments) values.push_back(ToEngine(argument));
    Outcome outcome;
    outcome.ok = heap_->Run(
        [&](duk_context* ctx) {
            // A name that is not a function makes duk_call throw a TypeError, which comes back as
            // the error text.
            duk_get_global_lstring(ctx, function.data(), function.size());
            for (const auto& value : values) duk_push_lstring(ctx, value.data(), value.size());
            duk_call(ctx, static_cast<duk_idx_t>(values.size()));
            if (duk_is_null_or_undefined(ctx, -1)) return;
            duk_size_t size = 0;
            const char* data = duk_to_lstring(ctx, -1, &size);
            outcome.value = FromEngine(data, size);
        },
        &outcome.error);
    if (!outcome.ok) outcome.value.clear();
    return outcome;
}

RegexOutcome Engine::Match(std::string_view pattern, std::string_view subject, const RegexOptions& options) {
    std::string source = ToEngine(pattern);
    std::string text = ToEngine(subject);
    std::string flags = Flags(options);
    RegexOutcome outcome;
    outcome.ok = heap_->Run(
        [&](duk_context* ctx) {
            PushRegExp(ctx, source, flags);
            duk_idx_t regexp = duk_get_top_index(ctx);
            duk_push_lstring(ctx, text.data(), text.size());
            duk_idx_t input = duk_get_top_index(ctx);
            // Calls exec until it returns null. Without the g flag exec starts at 0 every time, so
            // the loop stops after one match; with it exec moves lastIndex past each match.
            for (;;) {
                duk_get_prop_string(ctx, regexp, "exec");
                duk_dup(ctx, regexp);
                duk_dup(ctx, input);
                duk_call_method(ctx, 1);
                if (duk_is_null(ctx, -1)) break;
                duk_idx_t found = duk_get_top_index(ctx);
                outcome.matches.emplace_back();
                RegexMatch& match = outcome.matches.back();

                duk_get_prop_index(ctx, found, 0);
                duk_size_t size = 0;
                const char* data = duk_to_lstring(ctx, -1, &size);
                match.value = FromEngine(data, size);
                bool empty = size == 0;
                duk_pop(ctx);

                duk_get_prop_string(ctx, found, "index");
                // Counted in the engine's characters, not GBK bytes: "a" in "中a" is at 1.
                match.index = static_cast<std::size_t>(duk_to_number(ctx, -1));
                duk_pop(ctx);

                auto count = static_cast<duk_uarridx_t>(duk_get_length(ctx, found));
                for (duk_uarridx_t group = 1; group < count; ++group) {
                    duk_get_prop_index(ctx, found, group);
                    // A group that took no part in the match is an empty text, the same as one
                    // that matched nothing.
                    if (duk_is_undefined(ctx, -1)) {
                        match.groups.emplace_back();
                    } else {
                        data = duk_to_lstring(ctx, -1, &size);
                        match.groups.emplace_back(FromEngine(data, size));
                    }
                    duk_pop(ctx);
                }
                duk_pop(ctx);

                if (!options.global) break;
                if (empty) {
                    duk_get_prop_string(ctx, regexp, "lastIndex");
                    double next = duk_to_number(ctx, -1) + 1;
                    duk_pop(ctx);
                    duk_push_number(ctx, next);
                    duk_put_prop_string(ctx, regexp, "lastIndex");
                }
            }
        },
        &outcome.error);
    if (!outcome.ok) outcome.matches.clear();
    return outcome;
}

Outcome Engine::Replace(std::string_view pattern, std::string_view subject, std::string_view replacement,
                        const RegexOptions& options) {
    std::string source = ToEngine(pattern);
    std::string text = ToEngine(subject);
    std::string with = ToEngine(replacement);
    std::string flags = Flags(options);
    Outcome outcome;
    outcome.ok = heap_->Run(
        [&](duk_context* ctx) {
            duk_push_lstring(ctx, text.data(), text.size());
            duk_idx_t input = duk_get_top_index(ctx);
            // replace is read through the primitive string, so String.prototype.replace runs;
            // JavaScript's $ patterns in the replacement apply, and without g only the first match
            // is replaced.
            duk_get_prop_string(ctx, input, "replace");
            duk_dup(ctx, input);
            PushRegExp(ctx, source, flags);
            duk_push_lstring(ctx, with.data(), with.size());
            duk_call_method(ctx, 2);
            duk_size_t size = 0;
            const char* data = duk_to_lstring(ctx, -1, &size);
            outcome.value = FromEngine(data, size);
        },
        &outcome.error);
    if (!outcome.ok) outcome.value.clear();
    return outcome;
}

}  // namespace tavlok::script
