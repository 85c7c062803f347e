/*
 * Runs a pattern through a script engine and keeps its matches, with byte offsets into the GBK
 * subject, for later 1-based queries. Execute resets the stored state, lets the engine match, and
 * turns each match's UTF-16 unit index into a byte offset by walking the subject once with an
 * OffsetMapper. Replace runs the stored pattern over the stored subject again with the same flags.
 * GetSubMatch has no offset from the engine, so it finds a group's position by searching for the
 * group's text.
 */
#include "data/regex_object.h"

#include "data/gbk_search.h"
#include "platform/script_engine.h"

namespace tavlok {
namespace {

constexpr std::string_view kQuoteMarker = "#引号";

// The engine counts positions in UTF-16 units; every GBK character (or stray byte) of the subject is one
// unit there, so walking the subject character by character turns a unit index into a byte offset.
class OffsetMapper {
public:
    explicit OffsetMapper(std::string_view subject) : subject_(subject) {}

    // Keeps the last unit/byte pair, so rising indexes, as matches arrive in order, carry on from
    // the previous call; a smaller index starts again from zero. For example, a subject of a
    // one-byte, a two-byte and a one-byte character maps unit 2 to byte 3. An index past the end
    // gives the subject's size.
    std::size_t ByteOffset(std::size_t unitIndex) {
        if (unitIndex < units_) units_ = bytes_ = 0;
        while (units_ < unitIndex && bytes_ < subject_.size()) {
            bytes_ += gbk::CharLength(subject_, bytes_);
            ++units_;
        }
        return bytes_;
    }

private:
    std::string_view subject_;
    std::size_t units_ = 0;
    std::size_t bytes_ = 0;
};

}  // namespace

bool RegexObject::Execute(std::string_view pattern, std::string_view subject, bool caseSensitive, bool multiline,
                          bool global, bool quoteFlag) {
    // The engine is made on the first Execute and kept, so copies made after that share it.
    if (!engine_) engine_ = std::make_shared<script::Engine>();
    // Everything is reset before matching, so a pattern that fails leaves compiled_ false and no
    // matches. hasExpression_ still turns true, so GetPattern returns the failed pattern.
    hasExpression_ = true;
    compiled_ = false;
    ignoreCase_ = !caseSensitive;
    multiline_ = multiline;
    global_ = global;
    pattern_ = quoteFlag ? gbk::Replace(pattern, kQuoteMarker, "\"") : Text(pattern);
    subject_ = Text(subject);
    matches_.clear();

    script::RegexOutcome outcome = engine_->Match(pattern_, subject_, {ignoreCase_, multiline_, global_});
    if (!outcome.ok) return false;
    compiled_ = true;

    OffsetMapper mapper(subject_);
    matches_.reserve(outcome.matches.size());
    for (auto& found : outcome.matches) {
        Match match;
        match.value = std::move(found.value);
        match.offset = static_cast<int>(mapper.ByteOffset(found.index));
        for (auto& group : found.groups) {
            // Kept apart from the text because a group that took no part and one that matched
            // nothing both store "".
            match.groupTookPart.push_back(group.has_value());
            match.groups.push_back(group ? std::move(*group) : Text());
        }
        matches_.push_back(std::move(match));
    }
    return true;
}

Text RegexObject::GetPattern() const { return hasExpression_ ? pattern_ : Text(); }

Text RegexObject::Replace(std::string_view replacement) const {
    if (!compiled_ || !engine_) return Text();
    return engine_->Replace(pattern_, subject_, replacement, {ignoreCase_, multiline_, global_}).value;
}

int RegexObject::GetMatchCount() const { return static_cast<int>(matches_.size()); }

Text RegexObject::GetMatch(int index, int* position) const {
    if (position) *position = -1;
    if (index < 1 || index > GetMatchCount()) return Text();
    const Match& match = matches_[static_cast<std::size_t>(index - 1)];
    if (position) *position = match.offset;
    return match.value;
}

Text RegexObject::GetSubMatch(int index, int subIndex, int* position) const {
    if (position) *position = -1;
    if (index < 1 || index > GetMatchCount()) return Text();
    const Match& match = matches_[static_cast<std::size_t>(index - 1)];
    if (subIndex < 1 || static_cast<std::size_t>(subIndex) > match.groups.size()) return Text();
    auto group = static_cast<std::size_t>(subIndex - 1);
    const Text& text = match.groups[group];
    // An empty group is given its match's offset. A non-empty one gets the first place where its
    // text occurs at or after the match's start.
    if (position && match.groupTookPart[group]) {
        if (text.empty()) {
            *position = match.offset;
        } else {
            std::size_t at = gbk::Find(subject_, text, static_cast<std::size_t>(match.offset));
            if (at != gbk::npos) *position = static_cast<int>(at);
        }
    }
    return text;
}

int RegexObject::GetSubMatchCount() const {
    // Taken from the first match only.
    return matches_.empty() ? 0 : static_cast<int>(matches_.front().groups.size());
}

}  // namespace tavlok
