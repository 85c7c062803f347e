/*
 * Tests ScriptHost, which runs JavaScript over GBK text. Statements and added code define globals,
 * and Evaluate and Run return their results as GBK text. Each call records its error in
 * GetLastError and clears it on success. The time limit, language and state settings live in a
 * control object that Reset keeps while it drops the defined code.
 */
#include "data/script_host.h"

#include <gtest/gtest.h>

#include "platform/script_engine.h"
#include "support/gbk_assert.h"

namespace tavlok {
namespace {

// 中 comes out as its three UTF-8 bytes percent-escaped, and a literal % becomes %25, so %41 is not
// read as an escape.
TEST(ScriptHost, EncodeUriOfGbkText) {
    ScriptHost host;
    EXPECT_EQ("a%20%E4%B8%AD", host.Run("encodeURI", "a 中"));
    EXPECT_EQ("a%20b%E4%B8%AD%2541", host.Run("encodeURI", "a b中%41"));
    EXPECT_EQ("", host.GetLastError());
}

TEST(ScriptHost, StatementsEvaluationAndErrors) {
    ScriptHost host;
    EXPECT_FALSE(host.ExecuteStatement("var = ;"));
    EXPECT_FALSE(host.GetLastError().empty());
    EXPECT_TRUE(host.ExecuteStatement("var greeting = '你好'; function twice(s) { return s + s; }"));
    EXPECT_EQ("", host.GetLastError());  // the old error is gone
    EXPECT_GBK_EQ("你好你好", host.Evaluate("twice(greeting)"));
    EXPECT_EQ("true", host.Evaluate("1 < 2"));
    // undefined and null both come back as empty text, whereas typeof results are strings.
    EXPECT_EQ("", host.Evaluate("undefined"));
    EXPECT_EQ("", host.Evaluate("null"));

    EXPECT_EQ("", host.Evaluate("noSuchThing()"));
    EXPECT_FALSE(host.GetLastError().empty());
    EXPECT_EQ("", host.Run("noSuchFunction"));
    EXPECT_FALSE(host.GetLastError().empty());

    // AddCode defines functions for later Run calls; Reset then discards every definition,
    // including greeting from the earlier statement.
    host.AddCode("function add(a, b) { return a + '+' + b; }");
    EXPECT_EQ("", host.GetLastError());
    host.Reset();
    EXPECT_EQ("undefined", host.Evaluate("typeof add"));
    EXPECT_EQ("undefined", host.Evaluate("typeof greeting"));
}

// Run stops at the first absent argument, so a std::nullopt drops every argument after it; six
// given arguments all pass.
TEST(ScriptHost, RunPassesOnlyTheLeadingGivenArguments) {
    ScriptHost host;
    host.AddCode("function count() { return arguments.length + ':' + Array.prototype.join.call(arguments, '|'); }");
    EXPECT_EQ("0:", host.Run("count"));
    EXPECT_EQ("1:a", host.Run("count", "a"));
    EXPECT_EQ("1:a", host.Run("count", "a", std::nullopt, "c"));
    EXPECT_EQ("6:1|2|3|4|5|6", host.Run("count", "1", "2", "3", "4", "5", "6"));
    // Arguments are values, never code.
    EXPECT_EQ("1:');while(1);//", host.Run("count", "');while(1);//"));
}

// SetTimeout returns the limit it set; an endless loop in a statement, an evaluation or a called
// function ends with a timeout RangeError, and the host still evaluates normally afterwards.
TEST(ScriptHost, AnEndlessScriptStopsWithinItsTimeLimit) {
    ScriptHost host;
    EXPECT_EQ(300, host.SetTimeout(300));
    EXPECT_EQ(300, host.GetControl()->TimeLimitMs());
    EXPECT_FALSE(host.ExecuteStatement("while(1){}"));
    EXPECT_EQ("RangeError: execution timeout", host.GetLastError());
    EXPECT_EQ("", host.Evaluate("for(;;);"));
    EXPECT_EQ("RangeError: execution timeout", host.GetLastError());
    host.AddCode("function spin() { for(;;); }");
    EXPECT_EQ("", host.Run("spin"));
    EXPECT_EQ("RangeError: execution timeout", host.GetLastError());
    EXPECT_EQ("2", host.Evaluate("1+1"));

    // No value lifts the engine's own limit.
    EXPECT_EQ(-1, host.SetTimeout());
    // SetTimeout with no value returns -1 and leaves the engine's default limit. Asking for 60000
    // returns 60000, but the control keeps the default.
    EXPECT_EQ(script::kDefaultTimeLimitMs, host.GetControl()->TimeLimitMs());
    EXPECT_EQ(60000, host.SetTimeout(60000));
    EXPECT_EQ(script::kDefaultTimeLimitMs, host.GetControl()->TimeLimitMs());
    // Reset keeps the settings.
    host.SetTimeout(250);
    host.Reset();
    EXPECT_EQ(250, host.GetControl()->TimeLimitMs());
}

TEST(ScriptHost, LanguageAndControlSettings) {
    ScriptHost host;
    // Each of 2, 1 and 0 reports JScript; 1 records the VBScript-unavailable message instead of
    // switching.
    EXPECT_EQ("JScript", host.SetLanguage(2));
    EXPECT_EQ("", host.GetLastError());
    EXPECT_EQ("JScript", host.SetLanguage(1));
    EXPECT_GBK_EQ(kVbscriptUnavailable, host.GetLastError());
    // VBScript text is not run as JavaScript by mistake: it simply fails.
    EXPECT_FALSE(host.ExecuteStatement("Dim x : x = 1"));
    EXPECT_EQ("JScript", host.SetLanguage(0));
    EXPECT_EQ("", host.GetLastError());

    // Each Update call reads its setting when given no argument, and otherwise sets it and returns
    // the new value.
    EXPECT_EQ(0, host.UpdateState());
    EXPECT_EQ(1, host.UpdateState(1));
    EXPECT_TRUE(host.UpdateAllowUI());
    EXPECT_FALSE(host.UpdateAllowUI(false));
    EXPECT_EQ(0u, host.UpdateSiteWindow());
    EXPECT_EQ(42u, host.UpdateSiteWindow(42));

    // Copies share the control.
    ScriptHost copy = host;
    // The original sees the variable the copy defined, and the copy sees state 1 set through the
    // original.
    copy.ExecuteStatement("var seen = 'yes'");
    EXPECT_EQ("yes", host.Evaluate("seen"));
    EXPECT_EQ(1, copy.UpdateState());
}

}  // namespace
}  // namespace tavlok
