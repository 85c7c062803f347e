#include "data/gbk_search.h"

#include <cstring>
#include <vector>

namespace tavlok::gbk {
namespace {

constexpr unsigned char FoldAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

std::string Folded(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
    return out;
}

// Walks the matches of one needle from left to right. Candidates come from memmem (over case-folded
// copies when case is ignored); each is then checked against the character boundaries. The boundary
// check never looks further back than the last position already known to be a boundary, so a whole walk
// reads every byte a bounded number of times, even on text made only of lead bytes.
class MatchWalker {
public:
    MatchWalker(std::string_view text, std::string_view needle, bool ignoreCase)
        : text_(text), needle_(needle), ignoreCase_(ignoreCase) {
        if (ignoreCase_) {
            foldedText_ = Folded(text);
            foldedNeedle_ = Folded(needle);
            searchText_ = foldedText_;
            searchNeedle_ = foldedNeedle_;
            // Which needle bytes are one-byte characters: only those may differ in case.
            foldable_.assign(needle.size(), false);
            for (size_t i = 0; i < needle.size();) {
                size_t len = CharLength(needle, i);
                if (len == 1) foldable_[i] = true;
                i += len;
            }
        } else {
            searchText_ = text;
            searchNeedle_ = needle;
        }
    }

    // First match at or after `pos` (which must not lie before an earlier result of this walker).
    size_t Next(size_t pos) {
        const size_t n = text_.size(), m = needle_.size();
        if (m == 0) return npos;
        while (pos <= n && n - pos >= m) {
            size_t c = NextCandidate(pos);
            if (c == npos) return npos;
            if (IsBoundary(c) && (!ignoreCase_ || MatchesWithTrailBytesExact(c))) return c;
            pos = c + 1;
        }
        return npos;
    }

private:
    // The next byte-wise occurrence at or after pos. memchr on the first byte is the fastest way through
    // text where that byte is rare (Chinese text, most ASCII needles), but slow where it is common (a quote
    // in JSON); once false hits turn out to be frequent, the rest of the walk uses memmem.
    size_t NextCandidate(size_t pos) {
        const size_t n = searchText_.size(), m = searchNeedle_.size();
        const char* base = searchText_.data();
        if (preferMemchr_) {
            if (scanStart_ == npos) scanStart_ = pos;
            while (n - pos >= m) {
                const void* p = std::memchr(base + pos, searchNeedle_[0], n - pos - m + 1);
                if (!p) return npos;
                size_t c = static_cast<size_t>(static_cast<const char*>(p) - base);
                if (std::memcmp(base + c + 1, searchNeedle_.data() + 1, m - 1) == 0) return c;
                pos = c + 1;
                if (++falseHits_ >= 16 && falseHits_ * 64 > pos - scanStart_) {
                    preferMemchr_ = false;
                    break;
                }
            }
            if (preferMemchr_) return npos;
        }
        if (n - pos < m) return npos;
        const void* hit = ::memmem(base + pos, n - pos, searchNeedle_.data(), m);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : npos;
    }

    bool IsBoundary(size_t c) {
        // Count the run of possible lead bytes right before c, back to a position known to be a
        // boundary. A byte that cannot lead always ends a character, so the run starts on a boundary
        // and pairs up: an even run ends on a boundary; an odd run leaves a lead byte that takes the
        // byte at c when that byte can trail.
        size_t j = c;
        while (j > known_ && IsLeadByte(static_cast<unsigned char>(text_[j - 1]))) --j;
        if ((c - j) % 2 == 1 && c < text_.size() && IsTrailByte(static_cast<unsigned char>(text_[c]))) {
            known_ = c + 1;
            return false;
        }
        known_ = c;
        return true;
    }

    bool MatchesWithTrailBytesExact(size_t c) const {
        for (size_t i = 0; i < needle_.size(); ++i)
            if (!foldable_[i] && text_[c + i] != needle_[i]) return false;
        return true;
    }

    std::string_view text_, needle_;
    bool ignoreCase_;
    std::string foldedText_, foldedNeedle_;
    std::string_view searchText_, searchNeedle_;
    std::vector<bool> foldable_;
    size_t known_ = 0;
    bool preferMemchr_ = true;
    size_t falseHits_ = 0;
    size_t scanStart_ = npos;
};

}  // namespace

size_t Find(std::string_view text, std::string_view needle, size_t from, bool ignoreCase) {
    if (needle.empty() || from >= text.size()) return npos;
    return MatchWalker(text, needle, ignoreCase).Next(from);
}

size_t FindLast(std::string_view text, std::string_view needle, size_t last, bool ignoreCase) {
    if (needle.empty() || needle.size() > text.size()) return npos;
    // GBK cannot be read backwards (a trail byte looks like a character of its own), so walk forwards and
    // keep the last match.
    MatchWalker walker(text, needle, ignoreCase);
    size_t found = npos;
    for (size_t c = walker.Next(0); c != npos && (last == npos || c <= last); c = walker.Next(c + 1)) found = c;
    return found;
}

std::string Replace(std::string_view text, std::string_view needle, std::string_view replacement, size_t from,
                    size_t maxCount, bool ignoreCase) {
    if (needle.empty() || from >= text.size() || maxCount == 0) return std::string(text);
    MatchWalker walker(text, needle, ignoreCase);
    std::string out;
    out.reserve(text.size());
    size_t pos = from, count = 0;
    out.append(text.substr(0, from));
    for (size_t c = walker.Next(pos); c != npos; c = walker.Next(pos)) {
        out.append(text.substr(pos, c - pos));
        out.append(replacement);
        pos = c + needle.size();
        if (++count == maxCount) break;
    }
    out.append(text.substr(pos));
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    // Forwards only: A1 A1 is a blank only where it is a character, and characters are found from the start.
    size_t begin = npos, end = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = CharLength(text, i);
        const std::string_view character = text.substr(i, length);
        if (character != " " && character != "\xA1\xA1") {
            if (begin == npos) begin = i;
            end = i + length;
        }
        i += length;
    }
    return begin == npos ? std::string_view() : text.substr(begin, end - begin);
}

}  // namespace tavlok::gbk
