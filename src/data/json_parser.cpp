#include "data/json_parser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tavlok {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsTrimmed(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// 10^e for a whole, non-negative e (possibly infinite). The powers up to 22 are exact doubles, so the table
// gives the same values as pow without its cost for the exponents real files use.
double PowerOfTen(double e) {
    static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (e <= 22) return kExact[static_cast<int>(e)];
    return std::pow(10.0, e);
}

// The first quote character or backslash at or after `i`, or `n`: inside quotes nothing else acts, and most of
// a file's characters are inside quotes.
size_t SkipQuotedRun(const char16_t* s, size_t i, size_t n) {
#if defined(__SSE2__)
    const __m128i doubleQuote = _mm_set1_epi16(u'"');
    const __m128i singleQuote = _mm_set1_epi16(u'\'');
    const __m128i backslash = _mm_set1_epi16(u'\\');
    for (; i + 8 <= n; i += 8) {
        __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i hits =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(chunk, doubleQuote), _mm_cmpeq_epi16(chunk, singleQuote)),
                         _mm_cmpeq_epi16(chunk, backslash));
        if (int mask = _mm_movemask_epi8(hits))
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)) / 2);
    }
#endif
    while (i < n && s[i] != u'"' && s[i] != u'\'' && s[i] != u'\\') ++i;
    return i;
}

// One scan over the text. The merge flag selects the rules that text merged into an existing tree is read
// with: keys must be quoted (an unquoted one takes the key of the member before it), no top-level strings,
// and a text without brackets gives nothing.
class Scanner {
public:
    Scanner(JsonNode* target, std::u16string_view text, bool unescape, bool merge)
        : target_(target), text_(text), unescape_(unescape), merge_(merge) {}

    JsonParseResult Run() {
        const char16_t* s = text_.data();
        const size_t n = text_.size();
        JsonParseResult code = ParseOk;
        bool ended = false;
        for (size_t i = 0; i < n; ++i) {
            char16_t c = s[i];
            if (quote_) {
                i = SkipQuotedRun(s, i, n);
                if (i == n) break;
                c = s[i];
            }
            switch (c) {
                case u'{':
                    code = Open(i, true);
                    break;
                case u'[':
                    code = Open(i, false);
                    break;
                case u'"':
                case u'\'':
                    ended = OnQuote(i, c, code);
                    break;
                case u':':
                    code = OnColon(i);
                    break;
                case u',':
                    code = OnComma(i);
                    break;
                case u']':
                    code = OnClose(i, true);
                    break;
                case u'}':
                    code = OnClose(i, false);
                    break;
                case u'\\': {
                    // An escaped quote or backslash is stepped over, so it neither opens nor closes anything.
                    lastBackslash_ = i;
                    char16_t next = i + 1 < n ? s[i + 1] : u'\0';
                    if (next == u'"' || next == u'\'' || next == u'\\') ++i;
                    break;
                }
                default:
                    break;
            }
            if (code != ParseOk || ended) break;
        }
        // The end of the text: a text that opened no bracket, or whose last closing bracket found nothing open,
        // is one scalar.
        if (code == ParseOk && !ended && !merge_ && !lastContainer_) SetScalarTarget();
        if (code == ParseOk && depth_ > 0) code = ParseBadStructure;
        if (code != ParseOk) ClearNode(target_);
        return code;
    }

private:
    JsonNode* Top() const { return depth_ ? stack_[depth_ - 1] : nullptr; }
    void Pop() { lastContainer_ = depth_ ? stack_[--depth_] : nullptr; }
    static bool IsArray(const JsonNode* node) { return node->type() == JsonTypeArray; }

    std::u16string_view Slice(size_t start, size_t length) const {
        start = std::min(start, text_.size());
        return text_.substr(start, std::min(length, text_.size() - start));
    }

    // The text unescaped, or the text itself when it holds no backslash. `from` is where its range began in the
    // input; every backslash of the input is seen by the scan, so none seen since then means none inside.
    std::u16string_view Unescaped(std::u16string_view text, size_t from, std::u16string& scratch) const {
        if (lastBackslash_ == kNone || lastBackslash_ + 1 < from) return text;
        if (text.find(u'\\') == std::u16string_view::npos) return text;
        scratch.assign(text);
        UnescapeWideText(scratch, unescape_);
        return scratch;
    }

    std::u16string_view Key(bool trim) {
        std::u16string_view key = Slice(keyStart_, keyLength_);
        if (trim) key = TrimWideText(key);
        return Unescaped(key, keyStart_, keyScratch_);
    }

    JsonParseResult Open(size_t i, bool object) {
        JsonNode* top = Top();
        lastContainer_ = top;
        if (depth_ == static_cast<size_t>(kMaxJsonNesting)) return ParseBadStructure;
        bool inObject = top && !IsArray(top);
        JsonNode* opened = target_;
        if (!top) {
            if (object)
                MakeObject(target_);
            else
                MakeArray(target_);
        } else if (!inObject) {
            JsonRef node = object ? NewObjectNode() : NewArrayNode();
            opened = node.get();
            if (!AppendChild(top, std::move(node))) return ParseInsertFailed;
        } else {
            if (keyStart_ == kNone || (object && !merge_ && keyLength_ == 0)) return ParseKeyMissing;
            // Keys of merged containers keep their blanks.
            std::u16string_view key = Key(!merge_);
            JsonRef node = object ? NewObjectNode() : NewArrayNode();
            opened = node.get();
            if (!PutChild(top, key, std::move(node))) return ParseInsertFailed;
        }
        stack_[depth_++] = opened;

        colonSeen_ = false;
        if (object) {
            if (merge_ && !top) return ParseOk;
            quotedValue_ = false;
            valueStart_ = kNone;
            valueLength_ = 0;
            if (!merge_) {
                keyStart_ = i + 1;
                keyLength_ = 0;
            } else {
                keyStart_ = kNone;
                if (inObject) keyLength_ = 0;
            }
        } else {
            quotedValue_ = false;
            valueStart_ = i + 1;
            valueLength_ = 0;
            if (!merge_) {
                keyStart_ = kNone;
                keyLength_ = 0;
            }
        }
        return ParseOk;
    }

    // Returns true when the scan ends here (a closed top-level string); a failure goes to `code`.
    bool OnQuote(size_t i, char16_t c, JsonParseResult& code) {
        JsonNode* top = Top();
        lastContainer_ = top;
        if (!top) {
            if (merge_) {
                code = ParseBadStructure;
                return false;
            }
            if (!quote_) {
                quote_ = c;
                keyStart_ = i + 1;
                keyLength_ = 0;
                valueStart_ = kNone;
                valueLength_ = 0;
            } else if (c == quote_) {
                // Kept exactly as written: not trimmed, not unescaped.
                SetNodeString(target_, Slice(keyStart_, i - keyStart_));
                return true;
            }
            return false;
        }
        if (!IsArray(top) && !colonSeen_) {
            if (!quote_) {
                quote_ = c;
                keyStart_ = i + 1;
                if (!merge_) {
                    keyLength_ = 0;
                    valueStart_ = kNone;
                    valueLength_ = 0;
                }
            } else if (c == quote_) {
                keyLength_ = i - keyStart_;
                quote_ = 0;
            }
            return false;
        }
        quotedValue_ = true;
        if (!quote_) {
            // Every opening quote restarts the value: the last quoted run wins.
            quote_ = c;
            valueStart_ = i + 1;
        } else if (c == quote_) {
            valueLength_ = i - valueStart_;
            quote_ = 0;
        }
        return false;
    }

    JsonParseResult OnColon(size_t i) {
        if (!merge_ && keyStart_ == kNone) return ParseKeyMissing;
        JsonNode* top = Top();
        lastContainer_ = top;
        if (!top) return ParseBadStructure;
        if (IsArray(top)) return ParseColonInArray;
        colonSeen_ = true;
        valueStart_ = i + 1;
        // An unquoted key runs up to the colon.
        if (!merge_ && keyLength_ == 0) keyLength_ = i - keyStart_;
        return ParseOk;
    }

    JsonParseResult OnComma(size_t i) {
        JsonNode* top = Top();
        lastContainer_ = top;
        if (!top) return ParseBadStructure;
        bool inArray = IsArray(top);
        if (valueStart_ == kNone) {
            // After a closed container, or a key without a colon.
            valueStart_ = i + 1;
            if (!merge_) {
                keyStart_ = inArray ? kNone : i + 1;
                keyLength_ = 0;
            }
            return ParseOk;
        }
        JsonParseResult code = FinishItem(i, inArray);
        if (code != ParseOk) return code;
        quotedValue_ = false;
        colonSeen_ = false;
        valueStart_ = i + 1;
        if (!merge_) {
            keyStart_ = i + 1;
            keyLength_ = 0;
        }
        return ParseOk;
    }

    // ']' (array) or '}': finishes a pending item as an element or a member, whatever the open container is.
    JsonParseResult OnClose(size_t i, bool array) {
        if (valueStart_ == kNone) {
            Pop();
            return ParseOk;
        }
        if (!quotedValue_) {
            valueLength_ = i - valueStart_;
            if (array && !HasVisibleChar(text_, valueStart_, i) && text_[valueStart_ - 1] != u'[')
                return ParseEmptyElement;
        }
        JsonParseResult code = FinishItem(i, array);
        if (code != ParseOk) return code;
        quotedValue_ = false;
        colonSeen_ = false;
        keyStart_ = kNone;
        valueStart_ = kNone;
        if (!merge_) {
            keyLength_ = 0;
            valueLength_ = 0;
        }
        Pop();
        return ParseOk;
    }

    // Makes the node of the pending value and adds it to the open container.
    JsonParseResult FinishItem(size_t delimiter, bool inArray) {
        std::u16string_view key;
        if (!inArray) {
            if (keyStart_ == kNone) return ParseKeyMissing;
            key = Key(true);
        }
        std::u16string_view value;
        if (quotedValue_) {
            value = Slice(valueStart_, valueLength_);
        } else {
            value = TrimWideText(Slice(valueStart_, delimiter - valueStart_));
            // The empty places of a list add nothing.
            if (value.empty() && inArray) return ParseOk;
        }
        JsonNode* top = Top();
        if (!top) return ParseBadStructure;
        JsonRef node = MakeValue(value);
        bool stored = inArray ? AppendChild(top, std::move(node)) : PutChild(top, key, std::move(node));
        return stored ? ParseOk : ParseInsertFailed;
    }

    JsonRef MakeValue(std::u16string_view value) {
        if (quotedValue_) return NewStringNode(Unescaped(value, valueStart_, valueScratch_));
        if (value.empty()) return NewRawNode(value);
        switch (ClassifyToken(value)) {
            case JsonTypeNull:
                return NewNullNode();
            case JsonTypeBoolean:
                return NewBooleanNode(value == u"true");
            // Inside a container a number keeps its token as its text form.
            case JsonTypeReal:
                return NewRealNodeFromToken(ParseRealToken(value), value);
            case JsonTypeInteger:
                return NewIntegerNodeFromToken(ParseIntegerToken(value), value);
            default:
                return NewRawNode(value);
        }
    }

    // A whole text without brackets; a number here takes the formatted text form.
    void SetScalarTarget() {
        std::u16string_view token = TrimWideText(text_);
        switch (ClassifyToken(token)) {
            case JsonTypeNull:
                SetNodeNull(target_);
                break;
            case JsonTypeReal:
                SetNodeReal(target_, ParseRealToken(token));
                break;
            case JsonTypeInteger:
                SetNodeInteger(target_, ParseIntegerToken(token));
                break;
            case JsonTypeBoolean:
                SetNodeBoolean(target_, token == u"true");
                break;
            default:
                SetNodeRaw(target_, token);
                break;
        }
    }

    JsonNode* const target_;
    const std::u16string_view text_;
    const bool unescape_;
    const bool merge_;

    char16_t quote_ = 0;
    size_t keyStart_ = kNone;
    size_t keyLength_ = 0;
    size_t valueStart_ = kNone;
    size_t valueLength_ = 0;
    bool colonSeen_ = false;
    bool quotedValue_ = false;
    size_t lastBackslash_ = kNone;
    // Open containers, innermost last. Each is held by its parent (the first by the caller), and only closed
    // siblings are ever replaced or dropped, so the pointers stay valid for the whole scan.
    JsonNode* stack_[kMaxJsonNesting];
    size_t depth_ = 0;
    JsonNode* lastContainer_ = nullptr;
    // Reused for keys and values that hold escapes, so unescaping allocates only as they grow.
    std::u16string keyScratch_;
    std::u16string valueScratch_;
};

JsonParseResult Parse(JsonNode* target, std::u16string_view text, bool unescape, bool merge) {
    if (!target) return ParseNoInput;
    if (text.empty()) return ParseOk;
    try {
        ClearNode(target);
        Scanner scanner(target, text, unescape, merge);
        return scanner.Run();
    } catch (const std::bad_alloc&) {
        ClearNode(target);
        return ParseOutOfMemory;
    }
}

}  // namespace

JsonParseResult ParseJsonText(JsonNode* target, std::u16string_view text, bool unescape) {
    return Parse(target, text, unescape, false);
}

JsonParseResult ParseJsonTextForMerge(JsonNode* target, std::u16string_view text, bool unescape) {
    return Parse(target, text, unescape, true);
}

NumberKind IsNumberToken(std::u16string_view token) {
    if (token.empty()) return NumberKind::NotNumber;
    bool first = true;
    int dots = 0, exponents = 0, signs = 0;
    for (char16_t c : token) {
        if (c <= 32) continue;
        if (first) {
            first = false;
            if (c == u'+' || c == u'-' || IsDigit(c)) continue;
            if (c == u'.') {
                ++dots;
                continue;
            }
            return NumberKind::NotNumber;
        }
        if (IsDigit(c)) continue;
        if (c == u'.') {
            if (++dots > 1) return NumberKind::NotNumber;
        } else if (c == u'e' || c == u'E') {
            if (++exponents > 1) return NumberKind::NotNumber;
        } else if (c == u'+' || c == u'-') {
            if (++signs > 1) return NumberKind::NotNumber;
        } else {
            return NumberKind::NotNumber;
        }
    }
    return dots || exponents || signs ? NumberKind::Real : NumberKind::Integer;
}

JsonNodeType ClassifyToken(std::u16string_view token) {
    if (token == u"null") return JsonTypeNull;
    if (token == u"true" || token == u"false") return JsonTypeBoolean;
    switch (IsNumberToken(token)) {
        case NumberKind::Real:
            return JsonTypeReal;
        case NumberKind::Integer:
            return JsonTypeInteger;
        default:
            return JsonTypeRaw;
    }
}

double ParseRealToken(std::u16string_view token) {
    size_t i = 0, n = token.size();
    while (i < n && token[i] <= 32) ++i;
    bool negative = false;
    if (i < n && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
    double digits = 0;
    while (i < n && IsDigit(token[i])) digits = digits * 10 + (token[i++] - u'0');
    double scale = 1;
    if (i < n && token[i] == u'.') {
        ++i;
        while (i < n && IsDigit(token[i])) {
            scale *= 10;
            digits = digits * 10 + (token[i++] - u'0');
        }
    }
    double value = (negative ? -digits : digits) / scale;
    if (i < n && (token[i] == u'e' || token[i] == u'E')) {
        ++i;
        bool down = false;
        if (i < n && (token[i] == u'+' || token[i] == u'-')) down = token[i++] == u'-';
        // A double, so that any number of exponent digits only drives it towards infinity.
        double exponent = 0;
        while (i < n && IsDigit(token[i])) exponent = exponent * 10 + (token[i++] - u'0');
        // A zero stays zero (0 * inf would be NaN); otherwise a huge exponent gives inf or 0.
        if (value != 0) {
            double power = PowerOfTen(exponent);
            value = down ? value / power : value * power;
        }
    }
    return value;
}

int64_t ParseIntegerToken(std::u16string_view token) {
    size_t i = 0, n = token.size();
    while (i < n && token[i] <= 32) ++i;
    bool negative = false;
    if (i < n && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
    int64_t value = 0;
    // Below 2^53 every step is exact in a double too, so whole numbers give the same result faster.
    constexpr int64_t kExactBelow = (int64_t{1} << 53) / 10 - 1;
    for (; i < n && IsDigit(token[i]) && value < kExactBelow; ++i) value = value * 10 + (token[i] - u'0');
    for (; i < n && IsDigit(token[i]); ++i) {
        // Each step in double precision (digits beyond 2^53 lose precision); from 2^63 on the value no longer
        // fits and saturates instead.
        double next = static_cast<double>(value) * 10 + (token[i] - u'0');
        if (next >= 9223372036854775808.0)
            return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        value = static_cast<int64_t>(next);
    }
    return negative ? -value : value;
}

std::u16string_view TrimWideText(std::u16string_view text) {
    size_t from = 0, to = text.size();
    while (from < to && IsTrimmed(text[from])) ++from;
    while (to > from && IsTrimmed(text[to - 1])) --to;
    return text.substr(from, to - from);
}

void UnescapeWideText(std::u16string& text, bool unescape) {
    size_t read = text.find(u'\\');
    if (read == std::u16string::npos) return;
    const size_t n = text.size();
    size_t write = read;
    while (read < n) {
        char16_t c = text[read];
        if (c != u'\\') {
            text[write++] = c;
            ++read;
            continue;
        }
        char16_t next = read + 1 < n ? text[read + 1] : u'\0';
        char16_t decoded = 0;
        size_t used = 2;
        switch (next) {
            case u'\\':
            case u'/':
            case u'"':
                decoded = next;
                break;
            case u'b':
                decoded = u'\b';
                break;
            case u't':
                decoded = u'\t';
                break;
            case u'n':
                decoded = u'\n';
                break;
            case u'r':
                decoded = u'\r';
                break;
            case u'f':
                decoded = u'\f';
                break;
            case u'u':
                // Four hex digits make one UTF-16 unit (a surrogate pair stays two escapes, two units). A cut or
                // malformed escape stays as written.
                if (unescape && read + 5 < n) {
                    int unit = 0;
                    for (size_t k = read + 2; k < read + 6 && unit >= 0; ++k) {
                        int digit = HexDigit(text[k]);
                        unit = digit < 0 ? -1 : unit * 16 + digit;
                    }
                    if (unit >= 0) {
                        decoded = static_cast<char16_t>(unit);
                        used = 6;
                        break;
                    }
                }
                used = 0;
                break;
            default:
                used = 0;
                break;
        }
        if (used == 0) {
            // Not an escape this decoder knows: the backslash stays.
            text[write++] = u'\\';
            ++read;
        } else {
            text[write++] = decoded;
            read += used;
        }
    }
    text.resize(write);
}

bool HasVisibleChar(std::u16string_view text, size_t from, size_t to) {
    to = std::min(to, text.size());
    for (size_t k = from; k < to; ++k)
        if (text[k] > 32) return true;
    return false;
}

}  // namespace tavlok
