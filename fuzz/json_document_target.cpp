// The JSON document on arbitrary text (the input as UTF-8). Whatever parses is written in the three layouts
// (compact, pretty, compact without the optional escapes) and each is read again, with \u escapes decoded:
// it must parse and give the same tree. The input is also used as a path, read-only and creating, on the
// parsed document: the creating walk stays within its bound. Any difference aborts.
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
        // A text of blanks reads as an empty raw token, which writes as nothing, and nothing reads as no change.
        if (written.empty()) return;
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

    for (bool unescape : {false, true}) {
        JsonRef root = NewObjectNode();
        const JsonParseResult code = ParseJsonText(root.get(), text, unescape);
        if (code == ParseOk) {
            CheckWritesReadBack(root.get(), text);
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
