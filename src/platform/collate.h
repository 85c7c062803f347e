#pragma once

#include <string_view>

namespace tavlok {

// Compares two texts the way the user's locale sorts them (LC_COLLATE), case-sensitively: negative, zero or
// positive. Under the C locale this is code-point order.
int CollateTexts(std::u16string_view a, std::u16string_view b);

}  // namespace tavlok
