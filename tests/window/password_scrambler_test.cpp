#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "support/gbk_assert.h"
#include "window/settings.h"

namespace tavlok {
namespace {

constexpr std::string_view kKey = "123456789";
// MD5("123456789") = 25f9e794323b453885f5181f1b624d0b: its 3rd to 11th digits, upper-cased.
constexpr std::string_view kTag = "F9E794323";

// The scrambled hex of one byte, worked out here rather than by the code under test.
std::string HexOf(unsigned char byte) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", byte ^ kPasswordXor);
    return hex;
}

TEST(PasswordScrambler, TheTagIsTheKeysDigestFromItsThirdDigit) {
    EXPECT_EQ(kTag, PasswordTag(kKey));
    EXPECT_EQ(9u, PasswordTag(kDefaultPasswordKey).size());
}

TEST(PasswordScrambler, RoundTrips) {
    const std::string xorByte(1, static_cast<char>(kPasswordXor));
    const struct {
        std::string plain;
        std::string stored;
    } cases[] = {
        {"", std::string(kTag)},  // the tag alone
        {"ab", HexOf('a') + HexOf('b') + std::string(kTag)},
        {"密码", HexOf(0xC3) + HexOf(0xDC) + HexOf(0xC2) + HexOf(0xEB) + std::string(kTag)},
        {xorByte, "00" + std::string(kTag)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.stored, ScramblePassword(c.plain, kKey)) << test::Describe(c.plain);
        EXPECT_GBK_EQ(c.plain, UnscramblePassword(c.stored, kKey));
    }
}

TEST(PasswordScrambler, UnscramblingTakesPairsByPositionAndRefusesAnotherKeysTag) {
    auto plain = [](unsigned char byte) { return std::string(1, static_cast<char>(byte ^ kPasswordXor)); };
    std::string lower = HexOf('a') + HexOf('z');
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const struct {
        std::string stored;
        std::string plain;
    } cases[] = {
        {lower + std::string(kTag), "az"},                      // either case
        {"C6C" + std::string(kTag), plain(0xC6) + plain(0x0C)},  // an odd last digit is a byte of its own
        {"zA" + std::string(kTag), plain(0x0A)},                 // a non-digit inside a pair is skipped
        {"zz" + std::string(kTag), plain(0x00)},
        {ScramblePassword("ab", "987654321"), ""},  // another key's tag
        {HexOf('a') + "f9e794323", ""},              // the tag compares case-sensitively
        {"F9E79432", ""},                           // shorter than a tag
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_GBK_EQ(c.plain, UnscramblePassword(c.stored, kKey)) << c.stored;
}

TEST(PasswordScrambler, HexRoutines) {
    EXPECT_EQ("00", ByteToHexPair(0));
    EXPECT_EQ("05", ByteToHexPair(5));
    EXPECT_EQ("AB", ByteToHexPair(0xAB));
    EXPECT_EQ("00FF10", BytesToHexText(std::string("\x00\xFF\x10", 3)));
    EXPECT_EQ(std::string("\x00\xFF\x01", 3), HexTextToBytes("00ff1"));

    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"", 0},
        {"xyz", 0},
        {"1g2", 0x12},  // non-digits skipped
        {"ff", 0xFF},
        {"FFFFFFFFFFFFFFFF", -1},
        {"123456789abcdef01", 0x23456789ABCDEF01},  // the rightmost 16 digits
    };
    for (const auto& c : cases) EXPECT_EQ(c.value, ParseHex64(c.text)) << c.text;
}

TEST(PasswordScrambler, OnlyTrueIsTrue) {
    EXPECT_TRUE(TextToBool("真"));
    for (const char* text : {"假", "", " 真", "真 ", "1", "true"}) EXPECT_FALSE(TextToBool(text)) << text;
}

}  // namespace
}  // namespace tavlok
