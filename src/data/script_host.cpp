/*
 * Keeps all of a host's state in one shared Control, so copies share the engine, the settings and
 * the last error. Evaluate, ExecuteStatement, Run and AddCode go through Keep, which records or
 * clears the error. The setters clear the error and then store their value. Reset swaps in a fresh
 * engine built with the current time limit, and the other settings in Control stay as they were.
 */
#include "data/script_host.h"

#include <algorithm>
#include <vector>

#include "platform/script_engine.h"

namespace tavlok {

struct ScriptHost::Control {
    std::shared_ptr<script::Engine> engine = std::make_shared<script::Engine>();
    Text language = "JScript";
    Text lastError;
    int timeout = -1;
    int state = 0;
    bool allowUI = true;
    WindowHandle siteWindow = 0;

    // A timeout of zero or below means the default applies. A positive one can only shorten it:
    // 500 gives the smaller of 500 and the default.
    int TimeLimitMs() const {
        return timeout > 0 ? std::min(timeout, script::kDefaultTimeLimitMs) : script::kDefaultTimeLimitMs;
    }

    // The result of a call: its value, or "" with its error kept for GetLastError.
    Text Keep(const script::Outcome& outcome) {
        // Replaces the error on every call, so a success wipes the error left by an earlier
        // failure.
        lastError = outcome.ok ? Text() : outcome.error;
        return outcome.value;
    }
};

ScriptHost::ScriptHost() : control_(std::make_shared<Control>()) {}

bool ScriptHost::ExecuteStatement(std::string_view code) {
    // The value is dropped, and success is read from the error Keep just stored.
    control_->Keep(control_->engine->Evaluate(code));
    return control_->lastError.empty();
}

Text ScriptHost::Evaluate(std::string_view expression) {
    return control_->Keep(control_->engine->Evaluate(expression));
}

void ScriptHost::Reset() {
    control_->lastError.clear();
    control_->engine = std::make_shared<script::Engine>(control_->TimeLimitMs());
}

Text ScriptHost::GetLastError() const { return control_->lastError; }

std::shared_ptr<script::Engine> ScriptHost::GetControl() const { return control_->engine; }

Text ScriptHost::Run(std::string_view name, std::optional<Text> a1, std::optional<Text> a2, std::optional<Text> a3,
                     std::optional<Text> a4, std::optional<Text> a5, std::optional<Text> a6) {
    std::vector<Text> arguments;
    // The first missing argument ends the list, so later ones are never looked at.
    for (auto* argument : {&a1, &a2, &a3, &a4, &a5, &a6}) {
        if (!argument->has_value()) break;
        arguments.push_back(std::move(**argument));
    }
    return control_->Keep(control_->engine->Call(name, arguments));
}

Text ScriptHost::SetLanguage(int kind) {
    control_->lastError.clear();
    if (kind == 0) control_->language = "JScript";
    // Kind 1 leaves the language unchanged. Any kind other than 0 and 1 changes nothing and
    // records no error.
    if (kind == 1) control_->lastError = Text(kVbscriptUnavailable);
    return control_->language;
}

int ScriptHost::SetTimeout(std::optional<int> milliseconds) {
    control_->lastError.clear();
    control_->timeout = milliseconds.value_or(-1);
    // Applied to the current engine at once; Reset builds the next engine with the same limit.
    control_->engine->SetTimeLimitMs(control_->TimeLimitMs());
    return control_->timeout;
}

int ScriptHost::UpdateState(std::optional<int> state) {
    control_->lastError.clear();
    if (state) control_->state = *state;
    return control_->state;
}

bool ScriptHost::UpdateAllowUI(std::optional<bool> allow) {
    control_->lastError.clear();
    if (allow) control_->allowUI = *allow;
    return control_->allowUI;
}

WindowHandle ScriptHost::UpdateSiteWindow(std::optional<WindowHandle> window) {
    control_->lastError.clear();
    if (window) control_->siteWindow = *window;
    return control_->siteWindow;
}

// Like ExecuteStatement, but the success flag is not returned.
void ScriptHost::AddCode(std::string_view code) { control_->Keep(control_->engine->Evaluate(code)); }

}  // namespace tavlok
