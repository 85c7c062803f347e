/*
 * Exercises script::Engine by giving each test its own engine, some with a short time limit, and
 * checking what Evaluate, Assign, TextAt, KindAt, JsonAt, Match and Replace return. Endless loops,
 * an endless finalizer and memory exhaustion must each end as a failed result, and the same engine
 * must keep answering afterwards. Two engines must share no globals. Text crossing the boundary
 * must arrive as GBK, with characters beyond the BMP reduced to one '?'. JSON text and member
 * names given to Assign must be taken as data, not run as script.
 */
#include "platform/script_engine.h"

#include <gtest/gtest.h>

#include "support/gbk_assert.h"

namespace tavlok::script {
namespace {

// Every Evaluate on an engine built with this value gets 200 ms, which keeps the endless-loop
// tests short.
constexpr int kShortLimitMs = 200;

TEST(ScriptEngine, EndlessScriptsStopAtTheTimeLimitAndTheEngineGoesOn) {
    Engine engine(kShortLimitMs);
    ASSERT_TRUE(engine.IsReady());
    // A catch that loops again must not outlive the limit either.
    for (const char* code :
         {"while(1){}", "for(;;){try{while(1){}}catch(e){}}", "function f(){try{while(1){}}finally{while(1){}}} f()"}) {
        SCOPED_TRACE(code);
        // Each script must end with ok false, the timeout text and an empty value, including the
        // forms that catch the timeout or run a finally.
        Outcome outcome = engine.Evaluate(code);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ("RangeError: execution timeout", outcome.error);
        EXPECT_EQ("", outcome.value);
    }
    // The limit is per call: the next call gets its own time.
    Outcome next = engine.Evaluate("var n = 0; for (var i = 0; i < 1000; i++) n += i; n");
    EXPECT_TRUE(next.ok) << next.error;
    // 0 + 1 + ... + 999 = 999 * 1000 / 2 = 499500, so this value shows the loop ran to the end
    // instead of being cut off by time used up in the calls above.
    EXPECT_EQ("499500", next.value);
}

TEST(ScriptEngine, AThrownObjectWhoseTextNeverEndsStillGivesAnError) {
    Engine engine(kShortLimitMs);
    // Turning this thrown object into text would loop forever, so the test asks only for some
    // error text and ok false.
    Outcome outcome = engine.Evaluate("throw {toString: function(){ while(1){} }}");
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.empty());
}

TEST(ScriptEngine, AnEndlessFinalizerDoesNotHangTheEngineOnDestruction) {
    auto engine = std::make_unique<Engine>(kShortLimitMs);
    // Duktape.fin gives the global keep a finalizer that loops forever, and that finalizer can run
    // when reset below tears the engine down.
    ASSERT_TRUE(engine->Evaluate("var keep = {}; Duktape.fin(keep, function(){ while(1){} }); 1").ok);
    engine.reset();  // returns: the finalizer is stopped by the limit
}

TEST(ScriptEngine, RunningOutOfMemoryFailsTheCallNotTheProgram) {
    Engine engine;
    // Doubling s on every pass exhausts memory quickly; no short limit is given, so memory rather
    // than time has to end this call.
    Outcome outcome = engine.Evaluate("var s = 'xxxxxxxx'; for (;;) s = s + s;");
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.empty());
    // Setting s to null drops the doubled string before checking that the same engine still
    // evaluates.
    Outcome after = engine.Evaluate("s = null; 'still here'");
    EXPECT_TRUE(after.ok) << after.error;
    EXPECT_EQ("still here", after.value);
}

TEST(ScriptEngine, EnginesKeepTheirGlobalsApart) {
    Engine a, b;
    ASSERT_TRUE(a.Evaluate("var shared = 'a'").ok);
    EXPECT_EQ("a", a.Evaluate("shared").value);
    // typeof on an undeclared name gives the text undefined rather than throwing, so b reports the
    // missing global instead of failing.
    EXPECT_EQ("undefined", b.Evaluate("typeof shared").value);
}

TEST(ScriptEngine, TextsCrossTheBoundaryAsGbk) {
    Engine engine;
    ASSERT_TRUE(engine.Assign("v", {}, NewValue::String("中文 ok")));
    EXPECT_GBK_EQ("中文 ok", engine.TextAt("v", {}).value_or("?"));
    // '中文 ok' is 5 characters but 7 GBK bytes (two for each Chinese character), so 5 shows the
    // string inside the engine counts characters.
    EXPECT_EQ("5", engine.Evaluate("v.length").value);  // characters, not bytes
    EXPECT_GBK_EQ("{\"k\":\"中\"}", engine.Evaluate("JSON.stringify({k:'中'})").value);
}

TEST(ScriptEngine, CharactersBeyondTheBmpBecomeOneQuestionMark) {
    Engine engine;
    // The three JSON strings hold a surrogate pair (one character outside the BMP), a lone high
    // surrogate, and a lone low surrogate followed by x. Each of these becomes a single '?'.
    ASSERT_TRUE(engine.Assign("v", {}, NewValue::Json(R"(["a\uD83D\uDE00b", "\uD800", "\uDC00x"])")));
    EXPECT_EQ("a?b", engine.TextAt("v", {PathStep::Index(0)}).value_or(""));
    EXPECT_EQ("?", engine.TextAt("v", {PathStep::Index(1)}).value_or(""));
    EXPECT_EQ("?x", engine.TextAt("v", {PathStep::Index(2)}).value_or(""));

    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"\xED\xA0\xBD\xED\xB8\x80", "?"},     // CESU-8 pair
        {"a\xF0\x9F\x98\x80z", "a?z"},         // UTF-8 four-byte form
        {"\xED\xA0\xBD", "?"},                 // lone high surrogate
        {"\xE4\xB8\xAD\xE6\x96\x87", "中文"},  // ordinary UTF-8
        {"\xE4\xB8", "?"},                     // cut short
        {"\xC0\x80x", "?x"},                   // overlong
        {"\xFF", "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // CesuToGbk is given the raw bytes directly; each malformed or non-BMP sequence gives
        // exactly one '?' and the following bytes are still read.
        EXPECT_GBK_EQ(c.expected, CesuToGbk(c.bytes));
    }
}

TEST(ScriptEngine, MemberNamesFromDataAreNamesNeverCode) {
    Engine engine;
    ASSERT_TRUE(engine.Assign("da", {}, NewValue::Json("{}")));
    // The name closes a bracketed string, loops forever and comments out the rest, so pasting it
    // into script text would hang or fail rather than create a member.
    const Text hostile = "'];while(1);//";
    ASSERT_TRUE(engine.Assign("da", {PathStep::Member(hostile)}, NewValue::String("value")));
    EXPECT_EQ("value", engine.TextAt("da", {PathStep::Member(hostile)}).value_or(""));
    // The name comes back verbatim as a JSON key, which shows it was stored as a member name.
    EXPECT_EQ(R"({"'];while(1);//":"value"})", engine.JsonAt("da", {}).value_or(""));
}

TEST(ScriptEngine, JsonIsParsedNeverRun) {
    Engine engine(kShortLimitMs);
    ASSERT_TRUE(engine.Assign("da", {}, NewValue::Json(R"({"a":1})")));
    for (const char* text : {"while(1){}", "{a:1}", "{'a':1}", "[1,]", "", "abc"}) {
        SCOPED_TRACE(text);
        // Each text is not strict JSON: script, an unquoted key, a quoted key with single quotes,
        // a trailing comma, empty text and a bare word. Assign must refuse each one and leave da
        // as it was.
        EXPECT_FALSE(engine.Assign("da", {}, NewValue::Json(text)));
        EXPECT_EQ(R"({"a":1})", engine.JsonAt("da", {}).value_or(""));  // unchanged
    }
}

TEST(ScriptEngine, WalkingIntoNothingFailsLikeTheScriptWould) {
    Engine engine;
    ASSERT_TRUE(engine.Assign("da", {}, NewValue::Json(R"({"a":{"b":[10,20]},"s":"xyz"})")));
    EXPECT_EQ(ValueKind::Number,
              engine.KindAt("da", {PathStep::Member("a"), PathStep::Member("b"), PathStep::Index(1)}));
    EXPECT_EQ(ValueKind::Undefined, engine.KindAt("da", {PathStep::Member("missing")}));
    // One step to a missing member gives Undefined. A member of undefined would throw in script,
    // so that path gives no kind at all.
    EXPECT_EQ(std::nullopt, engine.KindAt("da", {PathStep::Member("missing"), PathStep::Member("x")}));
    // Indexing a string gives its character, as s[1] would give 'y' in script.
    EXPECT_EQ("y", engine.TextAt("da", {PathStep::Member("s"), PathStep::Index(1)}));
    // Assigning below a missing member fails, as assigning undefined.x would throw in script.
    EXPECT_FALSE(engine.Assign("da", {PathStep::Member("missing"), PathStep::Member("x")}, NewValue::Number(1)));
}

TEST(ScriptEngine, RegexMatchesCarryTheirGroupsAndUnitIndexes) {
    Engine engine;
    // '\w' matches 'a' and 'b' but not '中', so there are two matches. Indexes count from the start
    // of the subject with '中' as one unit, which puts 'a' at 1 and 'b' at 3.
    RegexOutcome outcome = engine.Match("(\\w)(x)?", "中a b", {false, false, true});
    ASSERT_TRUE(outcome.ok) << outcome.error;
    ASSERT_EQ(2u, outcome.matches.size());
    EXPECT_EQ("a", outcome.matches[0].value);
    EXPECT_EQ(1u, outcome.matches[0].index);
    ASSERT_EQ(2u, outcome.matches[0].groups.size());
    EXPECT_EQ(std::optional<Text>("a"), outcome.matches[0].groups[0]);
    // The optional (x) group took no part in the match, so it is nullopt rather than empty text.
    EXPECT_EQ(std::nullopt, outcome.matches[0].groups[1]);
    EXPECT_EQ(3u, outcome.matches[1].index);

    // An unclosed group is a pattern error and is reported as ok false instead of being thrown.
    EXPECT_FALSE(engine.Match("(a", "a", {}).ok);
    // '$&' in the replacement stands for the whole match, so 'xay' becomes 'x[a]y'.
    EXPECT_EQ("x[a]y", engine.Replace("a", "xay", "[$&]", {}).value);
}

}  // namespace
}  // namespace tavlok::script
