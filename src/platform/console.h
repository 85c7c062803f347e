#pragma once

#include <string_view>

namespace tavlok {

// Terminal output: the GBK text is written as UTF-8 with a line end.
void WriteConsoleLine(std::string_view gbkText);
void WriteErrorLine(std::string_view gbkText);

}  // namespace tavlok
