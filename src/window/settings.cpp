#include "window/settings.h"

namespace tavlok {

void ReadSettings(WindowContext&) {}
void OnMainWindowClosing(WindowContext&) {}
void OnChooseBackgroundClick(WindowContext&) {}
Text ScramblePassword(std::string_view, std::string_view) { return {}; }
Text UnscramblePassword(std::string_view, std::string_view) { return {}; }
Text PasswordTag(std::string_view) { return {}; }
Text BytesToHexText(std::string_view) { return {}; }
Text ByteToHexPair(std::uint8_t) { return {}; }
Bytes HexTextToBytes(std::string_view) { return {}; }
std::int64_t ParseHex64(std::string_view) { return 0; }
bool TextToBool(std::string_view) { return false; }

}  // namespace tavlok
