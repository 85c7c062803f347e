#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "window/window_context.h"

// The user's choices in Main.ini: read into the controls at start-up, written from them when the main window
// closes, and the background picture chosen on the settings page. The saved password goes to the desktop's
// keyring when one answers; otherwise it is kept scrambled in the file.
namespace tavlok {

// The scrambler's key when the file names none ([账户设置] 密码密钥), and the byte every password byte is
// XORed with. Changing either makes every password saved before read back as "".
inline constexpr std::string_view kDefaultPasswordKey = "730914268";
inline constexpr std::uint8_t kPasswordXor = 0xA7;
// The name of the saved password in the keyring.
inline constexpr std::string_view kPasswordSecretName = "official-account-password";
// A background picture larger than this is not read (it shows as no picture).
inline constexpr std::int64_t kMaxBackgroundBytes = 50 * 1024 * 1024;

// The settings file: setup.settingsFile, or "$XDG_CONFIG_HOME/TavlokConfig/Main.ini" when that is "" ("" when
// the user has no configuration folder either).
Text SettingsFilePath(const WindowSetup& setup);

// Start-up: every saved value into its control (the background picture included). A file that is there but
// cannot be read is never replaced, so nothing set in this run could be saved: the player is told so once a
// run, in a box naming the file (here, or at the first save refused when the file went bad later).
void ReadSettings(WindowContext& context);
// The main window's closing event: the controls' values into the file.
void OnMainWindowClosing(WindowContext& context);
// 打开背景图片文件夹.
void OnChooseBackgroundClick(WindowContext& context);

Text ScramblePassword(std::string_view plain, std::string_view key);
Text UnscramblePassword(std::string_view stored, std::string_view key);
Text PasswordTag(std::string_view key);
Text BytesToHexText(std::string_view bytes);
Text ByteToHexPair(std::uint8_t byte);
Bytes HexTextToBytes(std::string_view text);
std::int64_t ParseHex64(std::string_view text);
bool TextToBool(std::string_view text);

}  // namespace tavlok
