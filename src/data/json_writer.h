#pragma once

#include <string>
#include <string_view>

#include "data/json_node.h"
#include "platform/text.h"

// Writing a subtree back as JSON text, compact or pretty (CR LF line ends, TAB indentation, arrays on one line).
namespace tavlok {

// Appends the text of the subtree to `out`. With `escape` off, strings and keys are written as stored except
// for what would break the JSON: '"', '\' and control characters are still escaped.
void SerializeNode(const JsonNode* node, std::u16string& out, bool pretty, int depth, bool escape);

std::u16string NodeToWideText(const JsonNode* node, bool pretty, bool escape);  // "" for no node
Text NodeToGbkText(const JsonNode* node, bool pretty, bool escape);              // "" for no node

// '\', '/' and '"' get a backslash; BS, TAB, LF, CR and FF become \b \t \n \r \f; other control characters
// \u00XX; everything else is copied unchanged.
std::u16string EscapeWideText(std::u16string_view text);

}  // namespace tavlok
