// The JSON document on arbitrary text (the input as UTF-8). Whatever parses is written in the three layouts
// (compact, pretty, compact without the optional escapes); when the input is valid JSON, each is read again,
// with \u escapes decoded, and must give the same tree. (The lenient readings of other input need not survive
// a write: an element of control characters only is a number whose text is no number, for one.) The input is
// also used as a path, read-only and creating, on the parsed document: the creating walk stays within its
// bound. Any difference aborts.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data/json_document.h"
#include "data/json_parser.h"
#include "data/json_path.h"
#include "data/json_writer.h"
#include "platform/codec.h"

namespace tavlok {
namespace {

// Strict JSON (RFC 8259): one value between optional blanks.
class StrictJson {
public:
    explicit StrictJson(std::u16string_view text) : s_(text) {}

    bool Valid() {
        Blanks();
        if (!Value(0)) return false;
        Blanks();
        return i_ == s_.size();
    }
    // The most containers open at once.
    int nesting() const { return nesting_; }

private:
    static constexpr int kMaxDepth = 1000;  // the parser itself stops at kMaxJsonNesting

    bool At(char16_t c) const { return i_ < s_.size() && s_[i_] == c; }
    bool Digit() const { return i_ < s_.size() && s_[i_] >= u'0' && s_[i_] <= u'9'; }
    void Blanks() {
        while (At(u' ') || At(u'\t') || At(u'\n') || At(u'\r')) ++i_;
    }
    bool Word(std::u16string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    bool String() {
        ++i_;  // the opening quote
        while (i_ < s_.size()) {
            const char16_t c = s_[i_++];
            if (c == u'"') return true;
            if (c < 0x20) return false;
            if (c != u'\\') continue;
            if (i_ >= s_.size()) return false;
            const char16_t e = s_[i_++];
            if (e == u'u') {
                for (int k = 0; k < 4; ++k, ++i_) {
                    if (i_ >= s_.size()) return false;
                    const char16_t h = s_[i_];
                    if (!((h >= u'0' && h <= u'9') || (h >= u'a' && h <= u'f') || (h >= u'A' && h <= u'F'))) return false;
                }
            } else if (std::u16string_view(u"\"\\/bfnrt").find(e) == std::u16string_view::npos) {
                return false;
            }
        }
        return false;
    }
    bool Number() {
        if (At(u'-')) ++i_;
        if (At(u'0')) {
            ++i_;
        } else if (Digit()) {
            while (Digit()) ++i_;
        } else {
            return false;
        }
        if (At(u'.')) {
            ++i_;
            if (!Digit()) return false;
            while (Digit()) ++i_;
        }
        if (At(u'e') || At(u'E')) {
            ++i_;
            if (At(u'+') || At(u'-')) ++i_;
            if (!Digit()) return false;
            while (Digit()) ++i_;
        }
        return true;
    }
    bool Value(int depth) {
        if (depth > kMaxDepth || i_ >= s_.size()) return false;
        switch (s_[i_]) {
            case u'"':
                return String();
            case u't':
                return Word(u"true");
            case u'f':
                return Word(u"false");
            case u'n':
                return Word(u"null");
            case u'[':
            case u'{': {
                const bool object = s_[i_++] == u'{';
                nesting_ = std::max(nesting_, depth + 1);
                const char16_t close = object ? u'}' : u']';
                Blanks();
                if (At(close)) return ++i_, true;
                for (;;) {
                    if (object) {
                        if (!At(u'"') || !String()) return false;
                        Blanks();
                        if (!At(u':')) return false;
                        ++i_;
                        Blanks();
                    }
                    if (!Value(depth + 1)) return false;
                    Blanks();
                    if (At(close)) return ++i_, true;
                    if (!At(u',')) return false;
                    ++i_;
                    Blanks();
                }
            }
            default:
                return Number();
        }
    }

    std::u16string_view s_;
    size_t i_ = 0;
    int nesting_ = 0;
};

[[noreturn]] void Fail(const char* what, std::u16string_view text) {
    std::string shown = codec::Utf16ToUtf8(text.substr(0, 2000));
    std::fprintf(stderr, "json fuzz: %s\ntext: %s\n", what, shown.c_str());
    std::abort();
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

bool IsNumber(const JsonNode* node) { return node->type() == JsonTypeReal || node->type() == JsonTypeInteger; }

double NumberValue(const JsonNode* node) {
    return node->type() == JsonTypeReal ? node->realValue() : static_cast<double>(node->integerValue());
}

// The same tree: types, keys, values and text forms. A number at the top level takes a formatted text form
// when read, so there only its value must be kept (a real such as 2.0 may come back as the integer 2).
bool Same(const JsonNode* a, const JsonNode* b, bool top) {
    if (top && IsNumber(a) && IsNumber(b)) return NumberValue(a) == NumberValue(b);
    if (a->type() != b->type()) return false;
    switch (a->type()) {
        case JsonTypeNull:
            return true;
        case JsonTypeBoolean:
            return a->booleanValue() == b->booleanValue();
        case JsonTypeString:
            return a->stringValue() == b->stringValue();
        case JsonTypeRaw:
            return a->text() == b->text();
        case JsonTypeInteger:
            return a->integerValue() == b->integerValue() && (top || a->text() == b->text());
        case JsonTypeReal:
            return SameBits(a->realValue(), b->realValue()) && (top || a->text() == b->text());
        case JsonTypeArray:
        case JsonTypeObject: {
            const auto& x = a->children();
            const auto& y = b->children();
            if (x.size() != y.size()) return false;
            for (size_t k = 0; k < x.size(); ++k)
                if (x[k]->key() != y[k]->key() || !Same(x[k], y[k], false)) return false;
            return true;
        }
    }
    return false;
}

void CheckWritesReadBack(const JsonNode* tree, std::u16string_view input) {
    struct Layout {
        bool pretty, escape;
    };
    for (Layout layout : {Layout{false, true}, Layout{true, true}, Layout{false, false}}) {
        const std::u16string written = NodeToWideText(tree, layout.pretty, layout.escape);
        JsonRef again = NewObjectNode();
        if (ParseJsonText(again.get(), written, true) != ParseOk) Fail("a written text does not parse", input);
        if (!Same(tree, again.get(), true)) Fail("a written text reads as another tree", input);
    }
}

}  // namespace
}  // namespace tavlok

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlok;
    const std::u16string text = codec::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));

    StrictJson strict(text);
    const bool valid = strict.Valid();
    for (bool unescape : {false, true}) {
        JsonRef root = NewObjectNode();
        const JsonParseResult code = ParseJsonText(root.get(), text, unescape);
        if (valid && strict.nesting() <= kMaxJsonNesting && code != ParseOk) Fail("valid JSON does not parse", text);
        if (code == ParseOk) {
            if (valid) {
                CheckWritesReadBack(root.get(), text);
            } else {
                for (bool pretty : {false, true}) NodeToWideText(root.get(), pretty, true);
            }
        } else if (ChildCount(root.get()) != 0) {
            Fail("a failed parse left children", text);
        }
        JsonRef merged = NewObjectNode();
        if (ParseJsonTextForMerge(merged.get(), text, unescape) == ParseOk) NodeToWideText(merged.get(), true, true);
    }

    // The input as a path on the document it parses to.
    JsonDocument doc;
    doc.LoadW(text, true);
    doc.ExistsW(text);
    doc.GetTypeW(text);
    // What a creating walk made, the read-only walk finds.
    if (doc.SetIntegerW(text, 1) && doc.GetTypeW(text) != JsonTypeInteger) Fail("a value set is not found", text);
    return 0;
}
