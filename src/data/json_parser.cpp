#include "data/json_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <system_error>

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

    // A quoted key is taken as written (the empty one included); an unquoted one loses its blanks.
    std::u16string_view Key() {
        std::u16string_view key = Slice(keyStart_, keyLength_);
        if (!keyQuoted_) key = TrimWideText(key);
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
            if (keyStart_ == kNone || (object && !merge_ && keyLength_ == 0 && !keyQuoted_)) return ParseKeyMissing;
            std::u16string_view key = Key();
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
            keyQuoted_ = false;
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
                keyQuoted_ = false;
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
                // Not trimmed, and unescaped like every other string, so that it reads back as it was written.
                SetNodeString(target_, Unescaped(Slice(keyStart_, i - keyStart_), keyStart_, valueScratch_));
                return true;
            }
            return false;
        }
        if (!IsArray(top) && !colonSeen_) {
            if (!quote_) {
                quote_ = c;
                keyStart_ = i + 1;
                keyQuoted_ = false;
                if (!merge_) {
                    keyLength_ = 0;
                    valueStart_ = kNone;
                    valueLength_ = 0;
                }
            } else if (c == quote_) {
                keyLength_ = i - keyStart_;
                keyQuoted_ = true;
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
        // An unquoted key runs up to the colon (a quoted one has been measured by its quotes, even when empty).
        if (!merge_ && keyLength_ == 0 && !keyQuoted_) keyLength_ = i - keyStart_;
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
                keyQuoted_ = false;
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
            keyQuoted_ = false;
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
        keyQuoted_ = false;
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
            key = Key();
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

    // A whole text without brackets; a number here takes the formatted text form when that keeps its value.
    void SetScalarTarget() {
        std::u16string_view token = TrimWideText(text_);
        switch (ClassifyToken(token)) {
            case JsonTypeNull:
                SetNodeNull(target_);
                break;
            case JsonTypeReal: {
                const double value = ParseRealToken(token);
                SetNodeReal(target_, value);
                // The short form only when it reads back as the same number; otherwise the token, as inside a
                // container, so that writing and reading again keep the value.
                if (ParseRealToken(target_->text()) != value) SetNodeText(target_, token);
                break;
            }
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
    bool keyQuoted_ = false;  // the pending key was closed by a quote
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

namespace {

// The number at the start of a token, read with the rules of the token class: characters up to the space
// skipped first, then an optional sign, digits, an optional '.' and digits, and an exponent only when digits
// follow its 'e' (and optional sign). Reading stops at the first character that does not fit.
struct DecimalText {
    size_t begin = 0, end = 0;  // the part of the token that was read, sign included
    bool negative = false;
    bool positiveSign = false;    // a leading '+', which from_chars does not take
    uint64_t mantissa = 0;        // the significant digits, while there are at most 19 of them
    int significant = 0;          // digits from the first non-zero one on
    int64_t exponent = 0;         // value = mantissa * 10^exponent (when significant <= 19)
    int64_t leading = 0;          // the value lies in [10^(leading-1), 10^leading) when it is not zero
};

DecimalText ScanDecimal(std::u16string_view token) {
    DecimalText d;
    size_t i = 0, n = token.size();
    while (i < n && token[i] <= 32) ++i;
    d.begin = i;
    if (i < n && (token[i] == u'+' || token[i] == u'-')) {
        d.negative = token[i] == u'-';
        d.positiveSign = !d.negative;
        ++i;
    }
    int64_t pointShift = 0;  // how far the decimal point moves the digits taken into the mantissa
    auto digit = [&](int value, bool fraction) {
        if (d.significant == 0 && value == 0) {
            // A zero before the first significant digit adds nothing but, after the point, a place.
            if (fraction) {
                --d.leading;
                --pointShift;
            }
            return;
        }
        if (d.significant < 19) {
            d.mantissa = d.mantissa * 10 + static_cast<uint64_t>(value);
            if (fraction) --pointShift;
        } else if (!fraction) {
            ++pointShift;
        }
        ++d.significant;
        if (!fraction) ++d.leading;
    };
    while (i < n && IsDigit(token[i])) digit(token[i++] - u'0', false);
    if (i < n && token[i] == u'.') {
        ++i;
        while (i < n && IsDigit(token[i])) digit(token[i++] - u'0', true);
    }
    d.end = i;
    if (i < n && (token[i] == u'e' || token[i] == u'E')) {
        size_t k = i + 1;
        bool down = false;
        if (k < n && (token[k] == u'+' || token[k] == u'-')) down = token[k++] == u'-';
        if (k < n && IsDigit(token[k])) {
            // Capped far beyond any double, so that no number of exponent digits overflows.
            int64_t e = 0;
            for (; k < n && IsDigit(token[k]); ++k) e = std::min<int64_t>(e * 10 + (token[k] - u'0'), 1'000'000'000);
            if (down) e = -e;
            pointShift += e;
            d.leading += e;
            d.end = k;
        }
    }
    d.exponent = pointShift;
    return d;
}

// The powers of ten that are exact doubles.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

double ParseRealToken(std::u16string_view token) {
    const DecimalText d = ScanDecimal(token);
    const double sign = d.negative ? -1.0 : 1.0;
    if (d.significant == 0) return sign * 0.0;
    // The common case: a mantissa and a power of ten that are both exact doubles, so one multiplication or
    // division gives the correctly rounded value.
    if (d.significant <= 19 && d.mantissa <= (uint64_t{1} << 53) && d.exponent >= -22 && d.exponent <= 22) {
        double m = static_cast<double>(d.mantissa);
        double value = d.exponent < 0 ? m / kExactPowers[-d.exponent] : m * kExactPowers[d.exponent];
        return sign * value;
    }
    // Everything else goes through the standard library's correctly rounded conversion, on an ASCII copy of
    // what was read (on the stack unless the number is very long).
    const size_t from = d.begin + (d.positiveSign ? 1 : 0), length = d.end - from;
    char small[96];
    std::string large;
    char* ascii = small;
    if (length > sizeof small) {
        large.resize(length);
        ascii = large.data();
    }
    for (size_t k = 0; k < length; ++k) ascii[k] = static_cast<char>(token[from + k]);
    double value = 0;
    const std::errc ec = std::from_chars(ascii, ascii + length, value).ec;
    if (ec == std::errc::result_out_of_range) {
        // Beyond the doubles: infinity above, zero below.
        value = d.leading > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        return sign * value;
    }
    return ec == std::errc() ? value : sign * 0.0;
}

int64_t ParseIntegerToken(std::u16string_view token) {
    size_t i = 0, n = token.size();
    while (i < n && token[i] <= 32) ++i;
    bool negative = false;
    if (i < n && (token[i] == u'+' || token[i] == u'-')) negative = token[i++] == u'-';
    // Exact up to 2^63; beyond the range of a 64-bit integer the value saturates to its nearest end.
    constexpr uint64_t kMagnitudeLimit = uint64_t{1} << 63;
    uint64_t magnitude = 0;
    for (; i < n && IsDigit(token[i]); ++i) {
        if (magnitude > kMagnitudeLimit / 10) {
            magnitude = kMagnitudeLimit;  // the next digit takes it past 2^63 whatever it is
            break;
        }
        magnitude = magnitude * 10 + static_cast<uint64_t>(token[i] - u'0');
    }
    if (negative) return magnitude >= kMagnitudeLimit ? std::numeric_limits<int64_t>::min()
                                                      : -static_cast<int64_t>(magnitude);
    return magnitude >= kMagnitudeLimit ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(magnitude);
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
