#include "platform/collate.h"

#include <cwchar>
#include <string>

namespace tavlok {
namespace {

// wchar_t is UTF-32 here; surrogate pairs are joined, a lone surrogate is kept as its code unit.
std::wstring Widen(std::u16string_view s) {
    std::wstring out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

}  // namespace

int CollateTexts(std::u16string_view a, std::u16string_view b) {
    // wcscoll stops at a NUL; a key holding one still sorts consistently by what precedes it, then by length.
    std::wstring x = Widen(a), y = Widen(b);
    int c = std::wcscoll(x.c_str(), y.c_str());
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : a.compare(b);
}

}  // namespace tavlok
