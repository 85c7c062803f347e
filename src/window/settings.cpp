#include "window/settings.h"

#include <optional>
#include <utility>
#include <vector>

#include "launch/text_ops.h"
#include "platform/dialogs.h"
#include "platform/diagnostics.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/keyring.h"
#include "platform/url_scheme.h"
#include "window/progress_window.h"

namespace tavlok {
namespace {

using kit::Ctl;

constexpr char kAccount[] = "账户设置";
constexpr char kGame[] = "游戏设置";
constexpr char kLooks[] = "个性化";
constexpr char kPasswordKeySetting[] = "密码密钥";
constexpr std::size_t kTagLength = 9;

// Where the password shown at start-up came from, for the closing writer. One main window per process reads
// and writes the settings, both on the user-interface thread; the read sets it afresh.
struct PasswordOrigin {
    // It came from the keyring, which therefore holds a secret to erase when the user clears the field.
    bool fromKeyring = false;
    // The file says the keyring holds it, but the keyring did not answer: the empty field says nothing about
    // the password, and closing must not overwrite it with "".
    bool unknown = false;
};
PasswordOrigin g_passwordOrigin;

// Whether the player has been told, in this run of the window, that the settings file cannot be read. The read
// at start-up clears it.
bool g_toldUnreadable = false;

// A file that cannot be read is never replaced (it may hold what the player wants kept), so nothing the player
// sets is saved: said once, with the file's place, so that it can be mended or moved away.
void TellUnreadable(std::string_view path) {
    if (std::exchange(g_toldUnreadable, true)) return;
    ShowWindowBox("设置文件无法读取，本次的设置不会保存。请检查这个文件：它应是不超过 1 MB 的普通文件，可以读写，"
                  "内容是 UTF-8 或 GBK 文本。\n" +
                  Text(path));
}

Text PasswordKey(const ini::IniDocument& document) {
    Text key = document.Get(kAccount, kPasswordKeySetting);
    return key.empty() ? Text(kDefaultPasswordKey) : key;
}

// The text as a number the way the file's "离线/正版" was always read: blanks, a sign, then digits; anything
// else ends it, and no digit gives 0.
long long LeadingInteger(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && value < 1'000'000'000; ++at)
        value = value * 10 + (text[at] - '0');
    return negative ? -value : value;
}

// The field holds one line; a line break pasted into it would split the file's line, so each run of CR and LF
// becomes one blank.
Text OneLine(std::string_view text) {
    Text line;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\r' && text[at] != '\n') {
            line += text[at];
            continue;
        }
        line += ' ';
        while (at + 1 < text.size() && (text[at + 1] == '\r' || text[at + 1] == '\n')) ++at;
    }
    return line;
}

// The picture file's bytes; the empty bytes (no picture) when it is missing, unreadable or too large.
Bytes ReadPictureFile(std::string_view path) {
    if (path.empty()) return {};
    const auto size = fs::FileSize(path);
    if (!size) return {};
    if (*size > kMaxBackgroundBytes) {
        ReportProblem(Text("背景图片超过 50 MB，未读取：") + Text(path));
        return {};
    }
    return fs::ReadWholeFile(path).value_or(Bytes());
}

// The saved password at start-up, and where it came from.
Text LoadPassword(std::string_view stored, std::string_view key) {
    g_passwordOrigin = {};
    const Text tag = PasswordTag(key);
    // Scrambled digits in the file: the last close found no keyring, so they are the newest password.
    if (stored.size() > kTagLength) return UnscramblePassword(stored, key);
    if (tag.empty() || stored != tag) return {};
    // The tag alone: an empty password, or one the keyring holds.
    const KeyringRead read = Keyring()->ReadSecret(kPasswordSecretName);
    switch (read.status) {
        case KeyringStatus::Found: g_passwordOrigin.fromKeyring = true; return read.secret;
        case KeyringStatus::NotFound: return {};
        case KeyringStatus::NoKeyring: g_passwordOrigin.unknown = true; return {};
    }
    return {};
}

// What [账户设置] 正版密码 becomes at close, or nullopt to leave it (and the keyring) as it is.
std::optional<Text> StorePassword(const std::optional<Text>& typed, std::string_view key) {
    if (!typed) return std::nullopt;  // no GBK form: keep what was saved rather than save another password
    const Text tagAlone = ScramblePassword("", key);
    if (typed->empty()) {
        if (g_passwordOrigin.unknown) return std::nullopt;
        if (g_passwordOrigin.fromKeyring) (void)Keyring()->EraseSecret(kPasswordSecretName);
        // Not the tag alone, which would send the next start to the keyring: a secret it still holds (an
        // erase that failed, one saved before the keyring went silent) would come back after the user cleared
        // the field. The empty value reads as the empty password without asking anyone.
        return Text();
    }
    if (Keyring()->WriteSecret(kPasswordSecretName, *typed) == KeyringStatus::Found) return tagAlone;
    return ScramblePassword(*typed, key);
}

void Write(std::string_view path, const std::vector<ini::IniEntry>& entries) {
    // Failures are reported by the file layer; the window goes on as the user left it.
    if (ini::WriteIniValues(path, entries) == ini::WriteResult::Unreadable) TellUnreadable(path);
}

}  // namespace

Text SettingsFilePath(const WindowSetup& setup) {
    if (!setup.settingsFile.empty()) return setup.settingsFile;
    const Text config = UserXdgFolders().configHome;
    return config.empty() ? Text() : config + "/TavlokConfig/Main.ini";
}

void ReadSettings(WindowContext& context) {
    const Text path = SettingsFilePath(context.setup);
    const ini::IniRead file = ini::ReadIniFile(path);
    g_toldUnreadable = false;
    // Told before the controls fill: every one of them starts empty.
    if (file.state == ini::FileState::Unreadable) TellUnreadable(path);
    const ini::IniDocument& ini = file.document;
    kit::ControlKit& kit = context.kit;
    kit.SetText(Ctl::账号, ini.Get(kAccount, "正版账户"));
    kit.SetText(Ctl::密码, LoadPassword(ini.Get(kAccount, "正版密码"), PasswordKey(ini)));
    kit.SetText(Ctl::用户名, ini.Get(kAccount, "离线游戏名"));
    kit.SetText(Ctl::内存大小, ini.Get(kGame, "内存"));
    kit.SetText(Ctl::组合框_Java, ini.Get(kGame, "Java"));
    kit.SetText(Ctl::JVM参数, ini.Get(kGame, "Jvm"));
    kit.SetText(Ctl::额外参数, ini.Get(kGame, "额外参数"));
    // Only the two pages exist; anything else (nothing saved included) opens the first. The tabs above keep
    // the look the form gave them.
    const long long page = LeadingInteger(ini.Get(kAccount, "离线/正版"));
    kit.SetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage, page == 2 ? 2 : 1);
    kit.SetText(Ctl::组合框_版本, ini.Get(kGame, "游戏版本"));
    if (TextToBool(ini.Get(kLooks, "是否有背景")))
        kit.SetPicture(Ctl::图片框_背景, ReadPictureFile(ini.Get(kLooks, "背景")));
}

void OnMainWindowClosing(WindowContext& context) {
    kit::ControlKit& kit = context.kit;
    const Text path = SettingsFilePath(context.setup);
    std::vector<ini::IniEntry> entries;
    // A field whose text has no GBK form is left out: the file keeps the value saved before.
    auto add = [&entries](const char* section, const char* key, const std::optional<Text>& value) {
        if (value) entries.push_back({section, key, OneLine(*value)});
    };
    add(kAccount, "正版账户", kit.GetText(Ctl::账号));
    const Text key = PasswordKey(ini::ReadIniFile(path).document);
    if (auto stored = StorePassword(kit.GetText(Ctl::密码), key)) entries.push_back({kAccount, "正版密码", *stored});
    add(kAccount, "离线游戏名", kit.GetText(Ctl::用户名));
    add(kGame, "内存", kit.GetText(Ctl::内存大小));
    add(kGame, "Java", kit.GetText(Ctl::组合框_Java));
    add(kGame, "Jvm", kit.GetText(Ctl::JVM参数));
    add(kGame, "额外参数", kit.GetText(Ctl::额外参数));
    add(kAccount, "离线/正版", std::to_string(kit.GetInt(Ctl::选择夹_登陆, kit::Prop::CurrentPage)));
    add(kGame, "游戏版本", kit.GetText(Ctl::组合框_版本));
    Write(path, entries);
}

void OnChooseBackgroundClick(WindowContext& context) {
    const std::optional<Text> file =
        Dialogs()->ChooseFileToOpen({.title = "选择背景图片", .filter = "图片文件|*.png;*.jpg;*.jpeg;*.bmp;*.gif"});
    if (file) {
        context.kit.SetPicture(Ctl::图片框_背景, ReadPictureFile(*file));
        Write(SettingsFilePath(context.setup), {{kLooks, "是否有背景", "真"}, {kLooks, "背景", *file}});
    } else {
        // The picture shown stays until the next start.
        Write(SettingsFilePath(context.setup), {{kLooks, "是否有背景", "假"}, {kLooks, "背景", ""}});
    }
}

Text ScramblePassword(std::string_view plain, std::string_view key) {
    Bytes bytes(plain);
    for (char& byte : bytes) byte = static_cast<char>(static_cast<std::uint8_t>(byte) ^ kPasswordXor);
    return BytesToHexText(bytes) + PasswordTag(key);
}

Text UnscramblePassword(std::string_view stored, std::string_view key) {
    const Text tag = PasswordTag(key);
    if (tag.size() != kTagLength || stored.size() < kTagLength || stored.substr(stored.size() - kTagLength) != tag)
        return {};
    Bytes bytes = HexTextToBytes(stored.substr(0, stored.size() - kTagLength));
    for (char& byte : bytes) byte = static_cast<char>(static_cast<std::uint8_t>(byte) ^ kPasswordXor);
    return bytes;
}

Text PasswordTag(std::string_view key) {
    Text digest = Md5Hex(key);
    if (digest.size() < 2 + kTagLength) return {};
    Text tag = digest.substr(2, kTagLength);
    for (char& c : tag)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return tag;
}

// The hex routines run straight through: a password is a few bytes, and letting the window's events run
// between them would let a click or a timer act in the middle of a save.
Text BytesToHexText(std::string_view bytes) {
    Text hex;
    hex.reserve(bytes.size() * 2);
    for (char byte : bytes) hex += ByteToHexPair(static_cast<std::uint8_t>(byte));
    return hex;
}

Text ByteToHexPair(std::uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    return {kDigits[byte >> 4], kDigits[byte & 0xF]};
}

Bytes HexTextToBytes(std::string_view text) {
    Bytes bytes;
    bytes.reserve((text.size() + 1) / 2);
    for (std::size_t at = 0; at < text.size(); at += 2)
        bytes += static_cast<char>(static_cast<std::uint64_t>(ParseHex64(text.substr(at, 2))) & 0xFF);
    return bytes;
}

std::int64_t ParseHex64(std::string_view text) {
    std::uint64_t value = 0;
    int digits = 0;
    for (std::size_t at = text.size(); at > 0 && digits < 16; --at) {
        const char c = text[at - 1];
        int nibble = -1;
        if (c >= '0' && c <= '9') nibble = c - '0';
        else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
        if (nibble < 0) continue;
        value |= static_cast<std::uint64_t>(nibble) << (4 * digits++);
    }
    return static_cast<std::int64_t>(value);
}

bool TextToBool(std::string_view text) { return text == "真"; }

}  // namespace tavlok
