/*
 * Builds readable gtest failure messages for GBK byte strings. GbkTextsEqual compares the bytes
 * exactly and calls Describe only on a mismatch; Describe shows each text converted to UTF-8,
 * followed by its raw bytes in hex.
 */
#include "support/gbk_assert.h"

#include <cstdio>

#include "platform/codec.h"

namespace tavlok::test {

std::string Describe(std::string_view gbk) {
    std::string out = "\"" + codec::GbkToUtf8(gbk) + "\" [";
    char hex[4];
    for (size_t i = 0; i < gbk.size(); ++i) {
        // The first byte has no leading space, so "AB" gives [41 42]; " %02X" needs three
        // characters plus the terminator, which fits `hex`.
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", static_cast<unsigned char>(gbk[i]));
        out += hex;
    }
    return out + "]";
}

::testing::AssertionResult GbkTextsEqual(const char* expectedExpr, const char* actualExpr,
                                         std::string_view expected, std::string_view actual) {
    if (expected == actual) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "Expected equality of these texts:\n  " << expectedExpr << "\n    is "
                                         << Describe(expected) << "\n  " << actualExpr << "\n    is "
                                         << Describe(actual);
}

}  // namespace tavlok::test
