#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace tavlok {

namespace script {
class Engine;
}

// A regular expression run over a subject text, with its matches and their groups handed out by 1-based
// index. Patterns and matching are ECMAScript's (lazy quantifiers, numbered groups; no lookbehind or named
// groups). Before the first Execute every query gives 0, "" or false.
//
// Copies share the engine and hold the same matches; an Execute on one of them leaves the other as it was.
// Use an object on the thread that made it.
class RegexObject {
public:
    RegexObject() = default;

    // Collects the matches of `pattern` in `subject` (every match with `global`, else the first). Case is
    // ignored unless `caseSensitive`; with `multiline`, ^ and $ also match at line ends. With `quoteFlag`,
    // every "#引号" in the pattern stands for a double quote. True when the pattern ran, whether or not it
    // matched; false for a pattern that does not compile or a match the engine gave up on.
    bool Execute(std::string_view pattern, std::string_view subject, bool caseSensitive = false, bool multiline = true,
                 bool global = true, bool quoteFlag = false);
    void NoOperation() {}
    Text GetPattern() const;  // as it was run ("#引号" already replaced)
    // The subject of the last Execute with the matches replaced ($1..$99, $&, $`, $', $$ as usual).
    Text Replace(std::string_view replacement) const;
    int GetMatchCount() const;
    // Match `index` (from 1). With `position`, also its 0-based byte offset in the subject, -1 when there
    // is no such match.
    Text GetMatch(int index, int* position = nullptr) const;
    // Group `subIndex` (from 1) of match `index`; "" for a group that took no part. The position is the
    // byte offset of the group's text, searched from the start of its match (-1 when there is none).
    Text GetSubMatch(int index, int subIndex, int* position = nullptr) const;
    int GetSubMatchCount() const;  // the groups of the first match; 0 without a match

private:
    struct Match {
        Text value;
        int offset = 0;  // bytes
        std::vector<Text> groups;
        std::vector<bool> groupTookPart;
    };

    std::shared_ptr<script::Engine> engine_;
    bool hasExpression_ = false;  // an Execute has set a pattern
    bool compiled_ = false;       // ... and it ran
    Text pattern_;
    Text subject_;
    bool ignoreCase_ = true;
    bool multiline_ = true;
    bool global_ = true;
    std::vector<Match> matches_;
};

}  // namespace tavlok
