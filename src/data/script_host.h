#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/dialogs.h"
#include "platform/text.h"

namespace tavlok {

namespace script {
class Engine;
}

// What ScriptHost says when it is asked for VBScript, which this system has no engine for.
inline constexpr std::string_view kVbscriptUnavailable = "本系统没有 VBScript 脚本引擎，脚本语言仍是 JScript";

// A JavaScript (JScript) engine that runs statements, evaluates expressions and calls script functions.
// Every call runs under the engine's time limit: code still running then fails with
// "RangeError: execution timeout". A failure gives "", 0 or false and leaves its description for
// GetLastError, which every call clears first.
//
// Copies share the engine and its settings. Use a host on the thread that made it.
class ScriptHost {
public:
    ScriptHost();

    bool ExecuteStatement(std::string_view code);
    Text Evaluate(std::string_view expression);  // the value as text: "" for undefined and null
    void Reset();                                // drops every variable and function; the settings stay
    Text GetLastError() const;
    std::shared_ptr<script::Engine> GetControl() const;
    // Calls the global function `name` with the leading run of given arguments: a missing argument ends
    // the list, and any given after it is not passed.
    Text Run(std::string_view name, std::optional<Text> a1 = std::nullopt, std::optional<Text> a2 = std::nullopt,
             std::optional<Text> a3 = std::nullopt, std::optional<Text> a4 = std::nullopt,
             std::optional<Text> a5 = std::nullopt, std::optional<Text> a6 = std::nullopt);
    // 0: JScript. 1 (VBScript) is not available: the language stays JScript and GetLastError says so.
    // Other kinds change nothing. Returns the language in force.
    Text SetLanguage(int kind);
    // Stores the time-out in milliseconds (-1, no limit of its own, when none is given) and returns it.
    // A positive value shorter than the engine's limit shortens it; nothing lifts that limit.
    int SetTimeout(std::optional<int> milliseconds = std::nullopt);
    // Settings of the original control that mean nothing here: stored when given, and returned.
    int UpdateState(std::optional<int> state = std::nullopt);
    bool UpdateAllowUI(std::optional<bool> allow = std::nullopt);
    WindowHandle UpdateSiteWindow(std::optional<WindowHandle> window = std::nullopt);
    void AddCode(std::string_view code);
    void NoOperation() {}

private:
    struct Control;
    std::shared_ptr<Control> control_;
};

}  // namespace tavlok
