#include "data/json_writer.h"

#include <cstdint>
#include <vector>

namespace tavlok {
namespace {

inline bool NeedsEscape(char16_t c, bool escapeSlash) {
    return c < 0x20 || c == u'"' || c == u'\\' || (escapeSlash && c == u'/');
}

// Appends `text` with what JSON requires escaped, plus '/' when asked. Runs of plain characters go in with one
// append each.
void AppendEscaped(std::u16string& out, std::u16string_view text, bool escapeSlash) {
    static constexpr char16_t kHexDigits[] = u"0123456789abcdef";
    size_t runStart = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!NeedsEscape(c, escapeSlash)) continue;
        out.append(text.data() + runStart, i - runStart);
        runStart = i + 1;
        out.push_back(u'\\');
        switch (c) {
            case u'\b':
                out.push_back(u'b');
                break;
            case u'\t':
                out.push_back(u't');
                break;
            case u'\n':
                out.push_back(u'n');
                break;
            case u'\r':
                out.push_back(u'r');
                break;
            case u'\f':
                out.push_back(u'f');
                break;
            case u'"':
            case u'\\':
            case u'/':
                out.push_back(c);
                break;
            default: {
                // The other control characters have no short form.
                const char16_t escape[] = {u'u', u'0', u'0', kHexDigits[c >> 4], kHexDigits[c & 0xF]};
                out.append(escape, 5);
            }
        }
    }
    out.append(text.data() + runStart, text.size() - runStart);
}

inline void AppendString(std::u16string& out, std::u16string_view text, bool escape) {
    out.push_back(u'"');
    AppendEscaped(out, text, escape);
    out.push_back(u'"');
}

// Depths are 64-bit so that no caller's starting depth can overflow on the way down.
inline void AppendTabs(std::u16string& out, int64_t depth) {
    if (depth > 0) out.append(static_cast<size_t>(depth), u'\t');
}

// A container being written: the next child to write and the depth of its children.
struct Frame {
    const JsonNode* node;
    size_t next;
    int64_t depth;
};

}  // namespace

// Written with an explicit stack instead of recursion: trees built through the path API have no nesting limit.
void SerializeNode(const JsonNode* node, std::u16string& out, bool pretty, int depth, bool escape) {
    if (!node) return;
    std::vector<Frame> open;

    // Writes a scalar whole, or the opening of a container (pushed when it has children to write).
    auto begin = [&](const JsonNode* n, int64_t d) {
        switch (n->type()) {
            case JsonTypeNull:
                out.append(u"null", 4);
                break;
            case JsonTypeBoolean:
                out.append(n->booleanValue() ? std::u16string_view(u"true") : u"false");
                break;
            case JsonTypeReal:
            case JsonTypeInteger:
            case JsonTypeRaw:
                out.append(n->text());
                break;
            case JsonTypeString:
                AppendString(out, n->stringValue(), escape);
                break;
            case JsonTypeArray:
                out.push_back(u'[');
                if (n->children().empty())
                    out.push_back(u']');
                else
                    open.push_back({n, 0, d + 1});
                break;
            case JsonTypeObject:
                out.push_back(u'{');
                if (pretty) out.append(u"\r\n", 2);
                if (n->children().empty()) {
                    if (pretty) AppendTabs(out, d);
                    out.push_back(u'}');
                } else {
                    open.push_back({n, 0, d + 1});
                }
                break;
        }
    };

    begin(node, depth);
    while (!open.empty()) {
        Frame& frame = open.back();
        const std::vector<JsonNode*>& children = frame.node->children();
        const bool isArray = frame.node->type() == JsonTypeArray;
        if (frame.next == children.size()) {
            if (isArray) {
                out.push_back(u']');
            } else {
                if (pretty) {
                    out.append(u"\r\n", 2);
                    AppendTabs(out, frame.depth - 1);
                }
                out.push_back(u'}');
            }
            open.pop_back();
            continue;
        }
        const JsonNode* child = children[frame.next];
        if (isArray) {
            if (frame.next > 0) out.push_back(u',');
        } else {
            if (frame.next > 0) out.append(pretty ? std::u16string_view(u",\r\n") : u",");
            if (pretty) AppendTabs(out, frame.depth);
            AppendString(out, child->key(), escape);
            out.push_back(u':');
        }
        ++frame.next;
        begin(child, frame.depth);  // may push: `frame` is not used after this
    }
}

std::u16string NodeToWideText(const JsonNode* node, bool pretty, bool escape) {
    std::u16string out;
    if (!node) return out;
    // Room for a small document up front; larger ones grow by doubling.
    out.reserve(256);
    SerializeNode(node, out, pretty, 0, escape);
    return out;
}

Text NodeToGbkText(const JsonNode* node, bool pretty, bool escape) {
    if (!node) return Text();
    return GbkFromWide(NodeToWideText(node, pretty, escape));
}

std::u16string EscapeWideText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 8 + 8);
    AppendEscaped(out, text, true);
    return out;
}

}  // namespace tavlok
