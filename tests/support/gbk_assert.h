#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavlok::test {

// UTF-8 bytes from a u8"" literal (plain literals are GBK in this project).
inline std::string Utf8(std::u8string_view s) { return std::string(s.begin(), s.end()); }

// A GBK text as readable UTF-8 followed by its bytes in hex, for failure messages.
std::string Describe(std::string_view gbk);

::testing::AssertionResult GbkTextsEqual(const char* expectedExpr, const char* actualExpr,
                                         std::string_view expected, std::string_view actual);

}  // namespace tavlok::test

// Compares two GBK texts and prints both readably when they differ.
#define EXPECT_GBK_EQ(expected, actual) EXPECT_PRED_FORMAT2(::tavlok::test::GbkTextsEqual, expected, actual)
#define ASSERT_GBK_EQ(expected, actual) ASSERT_PRED_FORMAT2(::tavlok::test::GbkTextsEqual, expected, actual)
