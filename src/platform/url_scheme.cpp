/*
 * Registers a program as the handler for a URL scheme in the user's XDG folders.
 * RegisterUrlSchemeHandler first checks the scheme, program path and icon, converting the GBK
 * texts to UTF-8, and then writes a desktop entry file under dataHome/applications. It then
 * rewrites configHome/mimeapps.list so that the scheme's x-scheme-handler type points at that
 * file. Every refusal goes through Refuse, which reports a problem and returns false. The base
 * folders come from UserXdgFolders, which uses the XDG variables and falls back to the home
 * folder.
 */
#include "platform/url_scheme.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/files.h"

namespace tavlok {
namespace {

constexpr std::string_view kDefaultApplications = "[Default Applications]";
constexpr std::string_view kSchemeMimePrefix = "x-scheme-handler/";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return lower;
}

bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// A variable that is unset, empty or relative is treated as absent, so a relative value never
// leads to a path based in the current folder.
std::optional<std::string> AbsoluteVariable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::string(value);
}

// Uses $HOME when it is absolute, and otherwise the password database entry of the effective user.
// An empty result means neither source gave an absolute folder.
std::string HomeFolder() {
    if (auto home = AbsoluteVariable("HOME")) return *home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may report no limit (-1), in which case a 16384-byte buffer is used.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return {};
    return found->pw_dir;
}

// Takes the variable's value, or home plus underHome, with trailing slashes cut. For example, with
// XDG_DATA_HOME unset and HOME="/home/u/" the result is "/home/u/.local/share". The result is
// empty when there is no home or the path has no GBK form.
Text BaseFolder(const char* variable, std::string_view underHome) {
    std::string folder;
    if (auto value = AbsoluteVariable(variable)) {
        folder = *value;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return {};
        if (home.size() > 1 && home.back() == '/') home.pop_back();
        folder = home + std::string(underHome);
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return fs::FromOsPath(folder).value_or(Text());
}

// The Exec form of one argument under the desktop entry rules: in double quotes, with the double quote,
// backtick, dollar sign and backslash escaped by a backslash; then "%" doubled so it is no field code;
// then, because Exec is a string value whose own escapes are undone first, every backslash doubled again
// (a literal backslash ends up as four).
std::string ExecArgument(std::string_view utf8) {
    std::string quoted = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (char c : quoted) {
        if (c == '%')
            value += "%%";
        else if (c == '\\')
            value += "\\\\";
        else
            value += c;
    }
    return value;
}

// A string value of a desktop entry: the backslash is its escape character.
std::string StringValue(std::string_view utf8) {
    std::string value;
    for (char c : utf8) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

// The error from create_directories is ignored, and success is judged by whether the folder exists
// afterwards, so a folder that was already there also counts.
bool MakeFolders(const Text& folder) {
    auto os = fs::ToOsPath(folder);
    if (!os) return false;
    std::error_code ec;
    std::filesystem::create_directories(*os, ec);
    return fs::IsFolder(folder);
}

// A final newline yields no empty last line, so "a\nb\n" gives two lines and "" gives none.
// Joining the lines back adds "\n" after each one.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::string_view Trimmed(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return {};
    size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// The key is compared lowercased and trimmed, so "  X-Scheme-Handler/foo = a;" matches the key
// x-scheme-handler/foo. The callers pass keys that are already lowercase.
bool IsKeyLine(std::string_view line, std::string_view key) {
    size_t equals = line.find('=');
    return equals != std::string_view::npos && AsciiLower(Trimmed(line.substr(0, equals))) == key;
}

// mimeapps.list with the key set under [Default Applications]; every other line stays as it was.
std::string WithDefaultApplication(std::string_view list, const std::string& key, const std::string& desktopFile) {
    const std::string entry = key + "=" + desktopFile + ";";
    std::vector<std::string> lines = SplitLines(list);
    std::vector<std::string> result;
    // Only the first [Default Applications] group is edited, because groupSeen keeps any later
    // group of that name from counting as inGroup. The written flag makes sure the entry goes in
    // once.
    bool inGroup = false, groupSeen = false, written = false;
    for (std::string& line : lines) {
        std::string_view trimmed = Trimmed(line);
        if (trimmed.starts_with('[')) {
            if (inGroup && !written) {
                // After the group's last key, not after the blank lines that part it from the next group.
                auto at = result.end();
                while (at != result.begin() && Trimmed(*(at - 1)).empty()) --at;
                result.insert(at, entry);
                written = true;
            }
            inGroup = !groupSeen && trimmed == kDefaultApplications;
            groupSeen = groupSeen || inGroup;
        } else if (inGroup && IsKeyLine(line, key)) {
            if (!written) result.push_back(entry);
            written = true;
            continue;  // an older line for the same scheme, or a duplicate of it
        }
        result.push_back(std::move(line));
    }
    // When the list has no such group, a new group is appended after a blank separator line. The
    // same happens for an empty list, where the result is "[Default Applications]\nkey=file;\n".
    if (!written) {
        if (!groupSeen) {
            if (!result.empty() && !Trimmed(result.back()).empty()) result.emplace_back();
            result.emplace_back(kDefaultApplications);
        }
        result.push_back(entry);
    }
    std::string text;
    for (const std::string& line : result) text += line + "\n";
    return text;
}

// Returns false so that each check can report and refuse in a single return statement.
bool Refuse(std::string_view why) {
    ReportProblem(Text("未注册网址协议：") + Text(why));
    return false;
}

}  // namespace

XdgFolders UserXdgFolders() {
    return XdgFolders{BaseFolder("XDG_DATA_HOME", "/.local/share"), BaseFolder("XDG_CONFIG_HOME", "/.config")};
}

bool IsValidUrlScheme(std::string_view scheme) {
    // A scheme is valid when it starts with an ASCII letter and all its other characters are
    // letters, digits, '+', '-' or '.'.
    if (scheme.empty() || scheme.size() > kMaxUrlSchemeLength || !IsAsciiLetter(scheme.front())) return false;
    for (char c : scheme)
        if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// The name is lowercased, so "Foo" and "foo" share a file name.
Text UrlSchemeDesktopFileName(std::string_view scheme) { return "tavlok-" + AsciiLower(scheme) + "-handler.desktop"; }

bool RegisterUrlSchemeHandler(const XdgFolders& folders, std::string_view scheme, std::string_view icon,
                              std::string_view program) {
    if (!IsValidUrlScheme(scheme)) return Refuse("协议名不合规则");
    if (program.empty() || program.front() != '/') return Refuse("程序路径不是绝对路径");
    // A newline in the program path or icon would end the value early and start a new line in the
    // entry or the list. Bytes of 0x80 and above, as used in GBK, pass this check.
    if (HasControlCharacter(program) || HasControlCharacter(icon)) return Refuse("程序路径或图标含有控制字符");
    if (folders.dataHome.empty() || folders.configHome.empty()) return Refuse("找不到用户的数据文件夹");
    auto programUtf8 = codec::GbkToUtf8Strict(program);
    auto iconUtf8 = codec::GbkToUtf8Strict(icon);
    if (!programUtf8 || !iconUtf8) return Refuse("程序路径或图标不是有效的 GBK 文本");

    const std::string lowerScheme = AsciiLower(scheme);
    const Text fileName = UrlSchemeDesktopFileName(scheme);
    std::string entry = "[Desktop Entry]\nType=Application\n";
    // The scheme keeps its case here, while MimeType uses the lowercased form.
    entry += "Name=" + std::string(scheme) + "Protocol\n";
    // The trailing %u stays a field code, so the launcher passes the URL as the last argument.
    entry += "Exec=" + ExecArgument(*programUtf8) + " %u\n";
    if (!iconUtf8->empty()) entry += "Icon=" + StringValue(*iconUtf8) + "\n";
    entry += "NoDisplay=true\n";
    entry += "MimeType=" + std::string(kSchemeMimePrefix) + lowerScheme + ";\n";

    const Text applications = folders.dataHome + "/applications";
    if (!MakeFolders(applications)) return Refuse("无法建立应用程序文件夹");
    const Text listPath = folders.configHome + "/mimeapps.list";
    std::string list;
    // The list is read before anything is written, so a list that cannot be read stops the
    // registration with no desktop file left behind.
    if (fs::Exists(listPath)) {
        // A list that is there but cannot be read is left alone rather than replaced by one entry.
        auto existing = fs::IsRegularFile(listPath) ? fs::ReadWholeFile(listPath) : std::nullopt;
        if (!existing) return Refuse("无法读取 mimeapps.list");
        list = std::move(*existing);
    }
    if (!fs::WriteWholeFile(applications + "/" + fileName, entry)) return Refuse("无法写入桌面文件");
    if (!MakeFolders(folders.configHome)) return Refuse("无法建立配置文件夹");
    // The key and MimeType both use the lowercased scheme, so the list entry matches the type that
    // the desktop file declares.
    if (!fs::WriteWholeFile(listPath,
                            WithDefaultApplication(list, std::string(kSchemeMimePrefix) + lowerScheme, fileName)))
        return Refuse("无法写入 mimeapps.list");
    return true;
}

}  // namespace tavlok
