#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/text.h"

// The game's own settings file, options.txt: one "key:value" line per setting. The launcher reads the
// settings it knows into a record and writes back only the ones a caller has set, into the lines that are
// already there; it never adds, removes or reorders a line, and a line it does not change keeps every byte.
// The file is replaced whole and keeps its permissions; one the player has made read-only (a common way to
// keep the game from changing it) is not replaced at all: the write gives false and says why.
namespace tavlok {

// One field per options.txt key; the field's name is the key as the game spells it. A default-made record
// has every field unset (see IsSet below), which is what ResetGameOptions hands out for a caller to fill
// with only the values it wants to change.
//
// Texts hold the file's bytes as they stand, which the game writes in UTF-8: they are never converted to
// or from GBK, so a pack name or a server address outside GBK survives a read and a write unchanged. A
// caller that shows a value, or puts in one typed in the window, converts it itself (Utf8ToGbk, GbkToUtf8).
//
// Booleans of the game ("true"/"false") and names (lang, mainHand) are texts as the file holds them. The
// game keeps mouseSensitivity and gamma as fractions (0.5), so they are reals here: an integer would turn
// a sensitivity of 0.5 into 0, the lowest, on the first write.
struct GameOptions {
    Text version;
    Text invertYMouse;
    float mouseSensitivity = -1.0f;
    float fov = -1.0f;
    float gamma = -1.0f;
    float saturation = -1.0f;
    std::int32_t renderDistance = -1;
    std::int32_t guiScale = -1;
    std::int32_t particles = -1;
    Text bobView;
    std::int32_t maxFps = -1;
    Text fboEnable;
    std::int32_t difficulty = -1;
    Text fancyGraphics;  // read, never written
    Text ao;
    float biomeBlendRadius = -1.0f;
    Text renderClouds;
    std::vector<Text> resourcePacks{"NULL"};
    std::vector<Text> incompatibleResourcePacks{"NULL"};
    Text lastServer;
    Text lang;
    std::int32_t chatVisibility = -1;
    Text chatColors;
    Text chatLinks;
    Text chatLinksPrompt;
    float chatOpacity = -1.0f;
    Text snooperEnabled;
    Text fullscreen;
    Text fullscreenResolution;
    Text enableVsync;
    Text useVbo;
    Text hideServerAddress;
    Text advancedItemTooltips;
    Text pauseOnLostFocus;
    Text touchscreen;
    std::int32_t overrideWidth = -1;
    std::int32_t overrideHeight = -1;
    Text heldItemTooltips;
    float chatHeightFocused = -1.0f;
    float chatHeightUnfocused = -1.0f;
    float chatScale = -1.0f;
    float chatWidth = -1.0f;
    std::int32_t mipmapLevels = -1;
    Text forceUnicodeFont;
    Text reducedDebugInfo;
    Text useNativeTransport;
    Text entityShadows;
    Text mainHand;
    std::int32_t attackIndicator = -1;
    Text showSubtitles;
    Text realmsNotifications;
    Text enableWeakAttacks;
    Text autoJump;
    std::int32_t narrator = -1;
    Text tutorialStep;
    Text autoSuggestions;
    float mouseWheelSensitivity = -1.0f;
    Text glDebugVerbosity;

    bool operator==(const GameOptions&) const = default;
};

// A field is set, and so written, when: a text is not empty; an integer is 0 or more; a real is a number
// above -1 by more than 0.0000001; a list is empty or its first element is not exactly "NULL". A record
// read from a file holds 0, 0.0 and empty lists for the keys the file lacks, and those count as set.
//
// Lines end in LF, CR LF or a lone CR (the three the game's own reader accepts), and each line keeps its
// own ending, the last one included. A line's key is the text before its first ":" (none for a line without
// a colon or beginning with one), its value everything after that colon, further colons included. Keys
// are matched without regard to ASCII case and written back as the game spells them.
//
// Numbers are read as the C library's atof reads them in the "C" locale, whatever locale the window has
// set: leading white space, a sign, decimal or hexadecimal digits, "inf" and "nan"; 0 when the value does
// not begin with a number. An integer drops its fraction; a value beyond its type's range is held at the
// range's end, and one that is not a number reads as 0, except a real that reads as NaN: that one stays unset,
// so its line is written back as it was. Reals are written with six significant digits ("%.6g": 0.5, 70,
// 1.23457e+06), integers in decimal.
//
// A list is read as JsonToTextList reads it, but only a value that is an array of strings in UTF-8 is taken
// into the record: anything else (not JSON, an object, numbers or bare words among the strings) stays unset, so
// that writing the record back keeps the player's line instead of putting a list with holes, or "[]", in it.

// The record a file's text gives: every field its line names, the rest 0, 0.0, empty texts and empty lists.
// A later line with the same key wins.
GameOptions ParseGameOptions(std::string_view fileText);

// `fileText` with the line of every set field (fancyGraphics aside) rewritten from `record`; every other
// byte as it was.
Text RewriteGameOptions(std::string_view fileText, const GameOptions& record);

// A list's file value: a compact JSON array of strings, ["a","b"], with " \ and control characters escaped
// and every other byte as it stands. "[]" for an empty list.
Text TextListToJson(const std::vector<Text>& list);

// A file value's list, read by the JSON document (which takes single quotes and blanks anywhere): the strings
// of an array in order, an empty text for each element that is not a string (an object gives one entry per
// member, filled where the member is a string). Escapes are resolved (\u to UTF-8). A value that does not
// parse, or that is neither array nor object, gives an empty list.
std::vector<Text> JsonToTextList(std::string_view value);

}  // namespace tavlok
