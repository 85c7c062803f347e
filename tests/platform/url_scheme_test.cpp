/*
 * Tests IsValidUrlScheme and UserXdgFolders, and also RegisterUrlSchemeHandler, which writes a
 * desktop entry under the data folder and an x-scheme-handler line in mimeapps.list under the
 * config folder. Each test passes the folders of a TempFolder as XdgFolders, so the files it
 * writes stay inside that temporary folder. The last test changes HOME and the XDG variables and
 * then restores them. KeyValue and ParseExec read the written entry back the way a launcher would,
 * so the program path is checked for coming back whole through every quoting layer rather than
 * against one spelling.
 */
#include "platform/url_scheme.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/codec.h"
#include "platform/files.h"
#include "support/gbk_assert.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

// The value of a key in a desktop entry.
std::string KeyValue(const std::string& entry, const std::string& key) {
    // Putting a newline before the key means only a key at the start of a line matches, so looking
    // up Exec cannot match a key such as TryExec.
    size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return "<none>";
    // Skips the newline, the key and '='. For key Type found at position p, the value starts at p
    // + 4 + 2.
    at += key.size() + 2;
    // When no newline follows, find gives npos and the subtraction wraps to a huge count, which
    // substr clamps to the end of the text.
    return entry.substr(at, entry.find('\n', at) - at);
}

// Reads an Exec value as the Desktop Entry format tells a launcher to: the string escapes first,
// then the arguments (blank-separated, or in double quotes with \ escaping the next character), then "%%".
std::vector<std::string> ParseExec(const std::string& value) {
    std::string text;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char c = value[++i];
            text += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == '\\' ? '\\' : '?';
        } else {
            text += value[i];
        }
    }
    std::vector<std::string> args;
    size_t i = 0;
    while (i < text.size()) {
        // Only blanks separate arguments here; a tab stays inside an argument.
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string arg;
        if (text[i] == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size()) ++i;
                arg += text[i];
            }
            // Steps over the closing quote.
            ++i;
        } else {
            while (i < text.size() && text[i] != ' ') arg += text[i++];
        }
        std::string expanded;
        // Last layer: each '%%' becomes one '%'. Other codes such as %u are left as they are,
        // which is why the expected arguments end with a literal %u.
        for (size_t k = 0; k < arg.size(); ++k) {
            expanded += arg[k];
            if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
        }
        args.push_back(expanded);
    }
    return args;
}

TEST(UrlScheme, SchemeNamesFollowRfc3986) {
    for (const char* good : {"tavlok", "a", "web+tavlok", "x-y.z9", "TAVLOK"})
        EXPECT_TRUE(IsValidUrlScheme(good)) << good;
    for (const char* bad : {"", "1abc", "-a", "a b", "a/b", "../x", "a:b", "a\n", "a_b", "中文", "a%20"})
        EXPECT_FALSE(IsValidUrlScheme(bad)) << bad;
    // The bound is inclusive: exactly kMaxUrlSchemeLength letters pass and one more fails.
    EXPECT_TRUE(IsValidUrlScheme(std::string(kMaxUrlSchemeLength, 'a')));
    EXPECT_FALSE(IsValidUrlScheme(std::string(kMaxUrlSchemeLength + 1, 'a')));
}

TEST(UrlScheme, DesktopEntryQuotesTheProgramSoItComesBackWhole) {
    test::TempFolder t;
    XdgFolders folders{t / "data", t / "config"};
    // The second path holds a blank, a double quote, '$', a backtick, a backslash, a single quote,
    // '%1' and a fake ' %u'. The third is non-ASCII and reaches the register call as GBK.
    const std::string programs[] = {
        "/opt/tavlok/tavlok",
        "/home/me/My Games/t\"a$v`l\\o'k%1 %u.sh",
        tavlok::test::Utf8(u8"/home/我/启动器/tavlok"),
    };
    for (const std::string& utf8Program : programs) {
        Text program = codec::Utf8ToGbk(utf8Program);
        // The scheme is given as TavLok; the file name and MimeType use it lowercased, while Name
        // keeps the case as given.
        ASSERT_TRUE(RegisterUrlSchemeHandler(folders, "TavLok", "/icons/t\\x.png", program)) << utf8Program;
        std::string entry = fs::ReadWholeFile(t / "data/applications/tavlok-tavlok-handler.desktop").value_or("");
        ASSERT_TRUE(entry.starts_with("[Desktop Entry]\n")) << entry;
        EXPECT_EQ("Application", KeyValue(entry, "Type"));
        EXPECT_EQ("TavLokProtocol", KeyValue(entry, "Name"));
        EXPECT_EQ("x-scheme-handler/tavlok;", KeyValue(entry, "MimeType"));
        // The single backslash of the icon is doubled by the string-escape layer, so the raw value
        // holds two.
        EXPECT_EQ("/icons/t\\\\x.png", KeyValue(entry, "Icon"));
        EXPECT_EQ("true", KeyValue(entry, "NoDisplay"));
        // The program was passed in GBK, yet the parsed Exec must equal the UTF-8 path followed by
        // %u, so the entry is written in UTF-8.
        EXPECT_EQ((std::vector<std::string>{utf8Program, "%u"}), ParseExec(KeyValue(entry, "Exec"))) << entry;
    }
    // One exact line, as a check on the escaping layers themselves.
    ASSERT_TRUE(RegisterUrlSchemeHandler(folders, "tavlok", "", "/a b/\"$x\\%.sh"));
    std::string entry = fs::ReadWholeFile(t / "data/applications/tavlok-tavlok-handler.desktop").value_or("");
    EXPECT_EQ(R"("/a b/\\"\\$x\\\\%%.sh" %u)", KeyValue(entry, "Exec"));
    // With an empty icon, no Icon key is written at all.
    EXPECT_EQ("<none>", KeyValue(entry, "Icon"));
}

TEST(UrlScheme, MimeappsListKeepsEveryOtherLine) {
    test::TempFolder t;
    XdgFolders folders{t / "data", t / "config"};
    t.WriteFile("config/mimeapps.list",
                "[Added Associations]\n"
                "x-scheme-handler/tavlok=other.desktop;\n"
                "\n"
                "[Default Applications]\n"
                "text/html=firefox.desktop\n"
                "X-Scheme-Handler/Tavlok = old.desktop;\n"
                "x-scheme-handler/tavlok=older.desktop;\n"
                "\n"
                "[Removed Associations]\n"
                "image/png=gimp.desktop;\n");
    // Both stale tavlok lines in Default Applications are replaced by one line at the place of the
    // first, including the one that differs only in case and spacing. The line in Added
    // Associations and every other line stay as they were.
    ASSERT_TRUE(RegisterUrlSchemeHandler(folders, "tavlok", "", "/p"));
    EXPECT_EQ(
        "[Added Associations]\n"
        "x-scheme-handler/tavlok=other.desktop;\n"
        "\n"
        "[Default Applications]\n"
        "text/html=firefox.desktop\n"
        "x-scheme-handler/tavlok=tavlok-tavlok-handler.desktop;\n"
        "\n"
        "[Removed Associations]\n"
        "image/png=gimp.desktop;\n",
        fs::ReadWholeFile(t / "config/mimeapps.list").value_or(""));

    // A new scheme goes to the end of the group, before the blank line that closes it.
    ASSERT_TRUE(RegisterUrlSchemeHandler(folders, "web+x", "", "/p"));
    std::string list = fs::ReadWholeFile(t / "config/mimeapps.list").value_or("");
    // The new line follows the tavlok line and comes before the blank line and the next group
    // header.
    EXPECT_NE(std::string::npos,
              list.find("handler.desktop;\nx-scheme-handler/web+x=tavlok-web+x-handler.desktop;\n\n["))
        << list;

    // Without a list, or without the group, one is made.
    test::TempFolder fresh;
    // The config folder c did not exist; the list is created holding only the group and its line.
    ASSERT_TRUE(RegisterUrlSchemeHandler({fresh / "d", fresh / "c"}, "tavlok", "", "/p"));
    EXPECT_EQ("[Default Applications]\nx-scheme-handler/tavlok=tavlok-tavlok-handler.desktop;\n",
              fs::ReadWholeFile(fresh / "c/mimeapps.list").value_or(""));
    fresh.WriteFile("c2/mimeapps.list", "[Added Associations]\na/b=c.desktop;");
    ASSERT_TRUE(RegisterUrlSchemeHandler({fresh / "d", fresh / "c2"}, "tavlok", "", "/p"));
    // The old text had no final newline, so one is added and a blank line separates it from the
    // new group.
    EXPECT_EQ(
        "[Added Associations]\na/b=c.desktop;\n\n[Default Applications]\n"
        "x-scheme-handler/tavlok=tavlok-tavlok-handler.desktop;\n",
        fs::ReadWholeFile(fresh / "c2/mimeapps.list").value_or(""));
}

TEST(UrlScheme, RefusalsWriteNothing) {
    test::TempFolder t;
    XdgFolders folders{t / "data", t / "config"};
    struct Case {
        std::string scheme, icon, program;
    };
    const Case cases[] = {
        {"../evil", "", "/p"},
        {"a b", "", "/p"},
        {"tavlok", "", "relative/p"},
        {"tavlok", "", ""},
        {"tavlok", "x\nExec=/bin/sh", "/p"},
        {"tavlok", "", "/p\nExec=/x"},
        {"tavlok", "", "/p\x81"},  // not GBK
    };
    // Each case is refused: two invalid schemes, a relative or empty program, a newline in the
    // icon or the program that would add an Exec key, and bytes that are not valid GBK.
    for (const Case& c : cases)
        EXPECT_FALSE(RegisterUrlSchemeHandler(folders, c.scheme, c.icon, c.program)) << c.program;
    // An empty data folder is refused too.
    EXPECT_FALSE(RegisterUrlSchemeHandler({"", t / "config"}, "tavlok", "", "/p"));
    // Refusals happen before anything is created: neither folder exists afterwards.
    EXPECT_FALSE(t.Exists("data"));
    EXPECT_FALSE(t.Exists("config"));

    // A mimeapps.list that cannot be read stays, and no entry is left pointing nowhere.
    t.MakeFolder("config/mimeapps.list/inside");
    EXPECT_FALSE(RegisterUrlSchemeHandler(folders, "tavlok", "", "/p"));
    // The list check fails after the data folder was usable, yet no desktop entry remains.
    EXPECT_FALSE(t.Exists("data/applications/tavlok-tavlok-handler.desktop"));
    EXPECT_TRUE(t.Exists("config/mimeapps.list/inside"));
}

TEST(UrlScheme, UserFoldersFollowTheBaseDirectoryRules) {
    struct Saved {
        const char* name;
        std::optional<std::string> value;
    };
    // The three variables are saved so they can be restored at the end, because setenv affects
    // every later test in the process. The test uses only EXPECT, which does not return early, so
    // the restore loop always runs.
    std::vector<Saved> saved;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
        const char* v = std::getenv(name);
        saved.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
    }
    ::setenv("HOME", "/home/someone/", 1);
    ::setenv("XDG_DATA_HOME", "/data/here/", 1);
    ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ignored
    XdgFolders folders = UserXdgFolders();
    // The trailing slash of XDG_DATA_HOME is dropped.
    EXPECT_EQ("/data/here", folders.dataHome);
    // The relative XDG_CONFIG_HOME is ignored, so the value falls back to HOME plus .config, with
    // the trailing slash of HOME dropped.
    EXPECT_EQ("/home/someone/.config", folders.configHome);
    ::unsetenv("XDG_DATA_HOME");
    // Without XDG_DATA_HOME, dataHome falls back to HOME plus .local/share.
    EXPECT_EQ("/home/someone/.local/share", UserXdgFolders().dataHome);
    for (const Saved& s : saved) {
        if (s.value)
            ::setenv(s.name, s.value->c_str(), 1);
        else
            ::unsetenv(s.name);
    }
}

}  // namespace
}  // namespace tavlok
