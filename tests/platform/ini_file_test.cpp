/*
 * Tests ReadIniFile and WriteIniValues on files in a fresh temporary folder, starting from the
 * hand-written kFixture that SetUp writes to Main.ini. Each lookup parses the file again, and each
 * write is checked against the exact bytes left on disk, including line endings, modes and created
 * folders. Beyond plain lookups, the cases cover GBK files, refusals that must leave the file
 * untouched, and length limits. ReportedProblems collects any problem texts, so a test can check
 * whether one was raised.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "support/gbk_assert.h"
#include "support/os_files.h"
#include "support/reported_problems.h"
#include "support/temp_folder.h"

namespace tavlok::ini {
namespace {

using test::Utf8;

// Written by hand: a comment, LF and CR LF lines, blanks, quotes, an unrelated section, no final line break.
const std::string kFixture = Utf8(
    u8"; written by hand\r\n"
    u8"[Other]\n"
    u8"Name=elsewhere\n"
    u8"\n"
    u8"[账户设置]\r\n"
    u8"  正版账户 =  someone@example.com  \r\n"
    u8"离线游戏名=\"  史蒂夫  \"\n"
    u8"Single='x'\n"
    u8"Mismatched=\"x'\n"
    u8"[游戏设置]\n"
    u8"JAVA=/usr/bin/java");

class IniFileTest : public ::testing::Test {
protected:
    // Runs before every test, so a test that overwrites the file with WriteRaw still starts from
    // the fixture; tmp and path are already built when it runs.
    void SetUp() override { WriteRaw(kFixture); }
    void WriteRaw(const std::string& bytes) const {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Raw() const { return test::ReadOsFile(path); }
    // Parses the file again on each call, so every lookup sees what is on disk at that moment.
    Text Get(std::string_view section, std::string_view key) const {
        return ReadIniFile(path).document.Get(section, key);
    }
    mode_t Mode(const std::string& osPath) const {
        struct stat st {};
        EXPECT_EQ(0, ::stat(osPath.c_str(), &st)) << osPath;
        // Masking with 07777 drops the file-type bits and keeps only permission bits, so the
        // result compares directly with 0600 or 0700.
        return st.st_mode & 07777;
    }

    test::ReportedProblems reported;
    test::TempFolder tmp;
    std::string path = tmp / "Main.ini";
};

TEST_F(IniFileTest, ValuesReadByThePrivateProfileRules) {
    EXPECT_EQ(FileState::Read, ReadIniFile(path).state);
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"账户设置", "正版账户", "someone@example.com"},  // blanks around name and value
        {"账户设置", "离线游戏名", "  史蒂夫  "},          // quotes keep the blanks inside
        {"账户设置", "Single", "x"},
        {"账户设置", "Mismatched", "\"x'"},
        {"游戏设置", "java", "/usr/bin/java"},  // names in any letter case; the last line has no line break
        {"OTHER", "name", "elsewhere"},
        {"账户设置", "Name", ""},  // another section's key
        {"账户设置", "missing", ""},
        {"missing", "Name", ""},
    };
    for (const auto& c : cases) EXPECT_GBK_EQ(c.value, Get(c.section, c.key)) << c.section << " " << c.key;
    EXPECT_TRUE(reported.texts().empty());
}

TEST_F(IniFileTest, AMissingFileReadsEmptyAndAWriteMakesItPrivateWithItsFolders) {
    const std::string nested = tmp / "config/TavlokConfig/Main.ini";
    // Neither config nor TavlokConfig exists yet; a missing file reads as Missing with an empty
    // document, not as Unreadable.
    EXPECT_EQ(FileState::Missing, ReadIniFile(nested).state);
    EXPECT_EQ("", ReadIniFile(nested).document.Get("账户设置", "正版账户"));
    const IniEntry entries[] = {{"账户设置", "正版账户", "a@b.c"}, {"游戏设置", "内存", "2048"}};
    // The write creates both missing folders and writes each section header once, followed by its
    // keys, with LF endings since there was no file to follow.
    ASSERT_EQ(WriteResult::Written, WriteIniValues(nested, entries));
    EXPECT_EQ(Utf8(u8"[账户设置]\n正版账户=a@b.c\n[游戏设置]\n内存=2048\n"), test::ReadOsFile(nested));
    EXPECT_EQ(0600u, Mode(nested));
    EXPECT_EQ(0700u, Mode(tmp / "config/TavlokConfig"));
    EXPECT_EQ(0700u, Mode(tmp / "config"));
    EXPECT_EQ((std::vector<std::string>{"Main.ini"}), test::NamesIn(tmp / "config/TavlokConfig"));  // no temporary left
}

TEST_F(IniFileTest, AWriteChangesOnlyTheLinesOfItsKeys) {
    ::chmod(path.c_str(), 0644);
    const IniEntry entries[] = {
        {"账户设置", "正版账户", "new@example.com"},  // replaced in place, keeping its CR LF
        {"other", "Added", "1"},                     // at the end of its section, before the blank line
        {"新节", "键", "值"},                           // a new section at the end of the file
    };
    ASSERT_EQ(WriteResult::Written, WriteIniValues(path, entries));
    // New lines take the CR LF that ends the file's first line; the JAVA line gains one because
    // the file had no final break, and the replaced line loses its surrounding blanks.
    EXPECT_EQ(Utf8(u8"; written by hand\r\n"
                   u8"[Other]\n"
                   u8"Name=elsewhere\n"
                   u8"Added=1\r\n"
                   u8"\n"
                   u8"[账户设置]\r\n"
                   u8"正版账户=new@example.com\r\n"
                   u8"离线游戏名=\"  史蒂夫  \"\n"
                   u8"Single='x'\n"
                   u8"Mismatched=\"x'\n"
                   u8"[游戏设置]\n"
                   u8"JAVA=/usr/bin/java\r\n"
                   u8"[新节]\r\n"
                   u8"键=值\r\n"),
              Raw());
    // The file was 0644 before the write, so the write does not keep the old mode.
    EXPECT_EQ(0600u, Mode(path));
}

TEST_F(IniFileTest, ValuesThatReadingWouldChangeComeBackAsWritten) {
    // Each value is one a plain read would alter by trimming blanks or stripping quotes; written
    // and read back, it must come out unchanged.
    for (const char* value : {"  blanks  ", "\"-Da=1\" \"-Db=2\"", "'x'", "\"", "史蒂夫"}) {
        const IniEntry entry[] = {{"游戏设置", "Jvm", value}};
        ASSERT_EQ(WriteResult::Written, WriteIniValues(path, entry)) << value;
        EXPECT_GBK_EQ(value, Get("游戏设置", "Jvm"));
    }
}

TEST_F(IniFileTest, ALineBreakInAValueWritesNothing) {
    for (const char* value : {"a\nb", "a\rb", "a\r\n"}) {
        const IniEntry entries[] = {{"账户设置", "正版账户", "fine"}, {"游戏设置", "Jvm", value}};
        // The first entry is valid, yet the whole write is refused and the fixture bytes stay
        // exactly as they were.
        EXPECT_EQ(WriteResult::Refused, WriteIniValues(path, entries));
        EXPECT_EQ(kFixture, Raw());
    }
    EXPECT_FALSE(reported.texts().empty());
}

TEST_F(IniFileTest, AGbkFileIsReadAndWrittenBackAsUtf8WithEveryOtherLineKept) {
    // Ordinary literals are GBK bytes: the file as a GBK editor saves it.
    WriteRaw("; 旧的设置\r\n[账户设置]\r\n离线游戏名=史蒂夫\r\n正版账户=someone\r\n[其他]\r\n键=值");
    EXPECT_EQ(FileState::Read, ReadIniFile(path).state);
    EXPECT_GBK_EQ("史蒂夫", Get("账户设置", "离线游戏名"));
    EXPECT_GBK_EQ("值", Get("其他", "键"));
    const IniEntry entry[] = {{"账户设置", "正版账户", "新账户"}};
    ASSERT_EQ(WriteResult::Written, WriteIniValues(path, entry));
    // Every line is converted to UTF-8 while keeping its CR LF and the missing final break; only
    // the changed value differs.
    EXPECT_EQ(Utf8(u8"; 旧的设置\r\n[账户设置]\r\n离线游戏名=史蒂夫\r\n正版账户=新账户\r\n[其他]\r\n键=值"), Raw());
    EXPECT_TRUE(reported.texts().empty());
}

TEST_F(IniFileTest, AFileThatCannotBeReadReadsEmptyAndIsNeverReplaced) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"neither UTF-8 nor GBK", "[账户设置]\n正版账户=\x81\x20\n"},
        {"a UTF-8 mark over GBK", "\xEF\xBB\xBF[账户设置]\n正版账户=someone\n"},
        {"over the size limit", "[s]\nk=" + std::string(kMaxFileBytes, 'a') + "\n"},
    };
    const IniEntry entry[] = {{"账户设置", "正版账户", "new"}};
    for (const auto& c : cases) {
        WriteRaw(c.bytes);
        EXPECT_EQ(FileState::Unreadable, ReadIniFile(path).state) << c.what;
        EXPECT_EQ("", Get("账户设置", "正版账户")) << c.what;
        // A write refuses a file it could not parse rather than replace it; the byte comparison
        // below confirms nothing changed.
        EXPECT_EQ(WriteResult::Unreadable, WriteIniValues(path, entry)) << c.what;
        EXPECT_TRUE(c.bytes == Raw()) << c.what;
    }
    EXPECT_FALSE(reported.texts().empty());
}

TEST_F(IniFileTest, ALineEndsAtLfCrLfOrALoneCrAndKeepsItsEndingOnWrite) {
    const struct {
        std::string first, second, last;
    } cases[] = {
        {"\n", "\n", "\n"}, {"\r\n", "\r\n", "\r\n"}, {"\r", "\r", "\r"}, {"\r", "\n", "\r\n"}, {"\r", "\r\n", ""},
    };
    // For the case with a lone CR, then CR LF, then no ending, the file is [s] CR a=1 CR LF b=2
    // with no final break, and after the write it is [s] CR a=x CR LF b=2 CR c=3 CR.
    for (const auto& [first, second, last] : cases) {
        const std::string shown = test::Describe(first + "|" + second + "|" + last);
        WriteRaw("[s]" + first + "a=1" + second + "b=2" + last);
        EXPECT_EQ("1", Get("s", "a")) << shown;
        EXPECT_EQ("2", Get("s", "b")) << shown;
        const IniEntry entries[] = {{"s", "a", "x"}, {"s", "c", "3"}};
        ASSERT_EQ(WriteResult::Written, WriteIniValues(path, entries)) << shown;
        // A new line ends as the file's first line does.
        EXPECT_EQ("[s]" + first + "a=x" + second + "b=2" + (last.empty() ? first : last) + "c=3" + first, Raw())
            << shown;
    }
}

TEST_F(IniFileTest, LongValuesAreCutAtTheLimitInGbkBytesNeverInsideACharacter) {
    const std::string ascii(kMaxValueBytes + 5, 'a');
    const std::string straddling = std::string(kMaxValueBytes - 1, 'a') + "中";  // its second byte is over the limit
    const IniEntry entries[] = {{"s", "ascii", ascii}, {"s", "wide", straddling}};
    ASSERT_EQ(WriteResult::Written, WriteIniValues(path, entries));
    EXPECT_EQ(ascii.substr(0, kMaxValueBytes), Get("s", "ascii"));
    // The two-byte character would straddle the limit, so it is dropped whole and the value stops
    // one byte short of kMaxValueBytes.
    EXPECT_EQ(std::string(kMaxValueBytes - 1, 'a'), Get("s", "wide"));
}

}  // namespace
}  // namespace tavlok::ini
