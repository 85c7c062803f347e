#pragma once

#include <cstdint>
#include <string_view>

#include "platform/text.h"
#include "window/window_context.h"

// The user's choices in Main.ini: read into the controls at start-up, written from them when the main window
// closes, and the background picture chosen on the settings page. The saved password is scrambled.
namespace tavlok {

// Start-up: every saved value into its control (the background picture included).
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
