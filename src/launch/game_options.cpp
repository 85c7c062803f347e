#include "launch/game_options.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

#include "data/json_document.h"
#include "launch/launch_core.h"
#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/safe_path.h"
#include "system/utilities.h"

namespace tavlok {
namespace {

constexpr std::string_view kOptionsFileName = "options.txt";
constexpr std::string_view kVersionsFolder = "versions";
constexpr std::string_view kUnsetListMark = "NULL";
// The game's file holds a few hundred short lines; anything this large is not one, and reading it whole
// (or rewriting it) would only cost memory.
constexpr std::int64_t kMaxOptionsFileBytes = std::int64_t{4} << 20;

// ---- Fields ----------------------------------------------------------------------------------------------

enum class Kind { Text, Integer, Real, List };

struct Field {
    std::string_view key;
    Kind kind;
    Text GameOptions::*text = nullptr;
    std::int32_t GameOptions::*integer = nullptr;
    float GameOptions::*real = nullptr;
    std::vector<Text> GameOptions::*list = nullptr;
    bool written = true;
};

constexpr Field F(std::string_view key, Text GameOptions::*m, bool written = true) {
    return {key, Kind::Text, m, nullptr, nullptr, nullptr, written};
}
constexpr Field F(std::string_view key, std::int32_t GameOptions::*m) {
    return {key, Kind::Integer, nullptr, m, nullptr, nullptr, true};
}
constexpr Field F(std::string_view key, float GameOptions::*m) {
    return {key, Kind::Real, nullptr, nullptr, m, nullptr, true};
}
constexpr Field F(std::string_view key, std::vector<Text> GameOptions::*m) {
    return {key, Kind::List, nullptr, nullptr, nullptr, m, true};
}

using O = GameOptions;
// In the order the game's own file lists them; a key is matched against this table top down.
constexpr std::array kFields = {
    F("version", &O::version),
    F("invertYMouse", &O::invertYMouse),
    F("mouseSensitivity", &O::mouseSensitivity),
    F("fov", &O::fov),
    F("gamma", &O::gamma),
    F("saturation", &O::saturation),
    F("renderDistance", &O::renderDistance),
    F("guiScale", &O::guiScale),
    F("particles", &O::particles),
    F("bobView", &O::bobView),
    F("maxFps", &O::maxFps),
    F("fboEnable", &O::fboEnable),
    F("difficulty", &O::difficulty),
    // The graphics mode lives in "graphicsMode" since 1.16; rewriting the old key would only confuse it.
    F("fancyGraphics", &O::fancyGraphics, false),
    F("ao", &O::ao),
    F("biomeBlendRadius", &O::biomeBlendRadius),
    F("renderClouds", &O::renderClouds),
    F("resourcePacks", &O::resourcePacks),
    F("incompatibleResourcePacks", &O::incompatibleResourcePacks),
    F("lastServer", &O::lastServer),
    F("lang", &O::lang),
    F("chatVisibility", &O::chatVisibility),
    F("chatColors", &O::chatColors),
    F("chatLinks", &O::chatLinks),
    F("chatLinksPrompt", &O::chatLinksPrompt),
    F("chatOpacity", &O::chatOpacity),
    F("snooperEnabled", &O::snooperEnabled),
    F("fullscreen", &O::fullscreen),
    F("fullscreenResolution", &O::fullscreenResolution),
    F("enableVsync", &O::enableVsync),
    F("useVbo", &O::useVbo),
    F("hideServerAddress", &O::hideServerAddress),
    F("advancedItemTooltips", &O::advancedItemTooltips),
    F("pauseOnLostFocus", &O::pauseOnLostFocus),
    F("touchscreen", &O::touchscreen),
    F("overrideWidth", &O::overrideWidth),
    F("overrideHeight", &O::overrideHeight),
    F("heldItemTooltips", &O::heldItemTooltips),
    F("chatHeightFocused", &O::chatHeightFocused),
    F("chatHeightUnfocused", &O::chatHeightUnfocused),
    F("chatScale", &O::chatScale),
    F("chatWidth", &O::chatWidth),
    F("mipmapLevels", &O::mipmapLevels),
    F("forceUnicodeFont", &O::forceUnicodeFont),
    F("reducedDebugInfo", &O::reducedDebugInfo),
    F("useNativeTransport", &O::useNativeTransport),
    F("entityShadows", &O::entityShadows),
    F("mainHand", &O::mainHand),
    F("attackIndicator", &O::attackIndicator),
    F("showSubtitles", &O::showSubtitles),
    F("realmsNotifications", &O::realmsNotifications),
    F("enableWeakAttacks", &O::enableWeakAttacks),
    F("autoJump", &O::autoJump),
    F("narrator", &O::narrator),
    F("tutorialStep", &O::tutorialStep),
    F("autoSuggestions", &O::autoSuggestions),
    F("mouseWheelSensitivity", &O::mouseWheelSensitivity),
    F("glDebugVerbosity", &O::glDebugVerbosity),
};
static_assert(kFields.size() == 58);

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

// The table's fields in an open-addressed table by a hash of their folded keys, so most lines (key bindings,
// sound levels) are turned away without one comparison. No two keys are equal ignoring case, so the first
// equal one is the only one.
class FieldIndex {
public:
    FieldIndex() {
        for (const Field& field : kFields) {
            maxKeyLength_ = std::max(maxKeyLength_, field.key.size());
            const std::uint32_t hash = FoldedHash(field.key);
            size_t slot = hash & kMask;
            while (slots_[slot].field) slot = (slot + 1) & kMask;
            slots_[slot] = {hash, &field};
        }
    }

    const Field* Find(std::string_view key) const {
        if (key.size() > maxKeyLength_) return nullptr;
        const std::uint32_t hash = FoldedHash(key);
        for (size_t slot = hash & kMask; slots_[slot].field; slot = (slot + 1) & kMask)
            if (slots_[slot].hash == hash && EqualsIgnoringCase(slots_[slot].field->key, key))
                return slots_[slot].field;
        return nullptr;
    }

private:
    static constexpr size_t kSlots = 256;  // over four times the fields: probes stay short
    static constexpr size_t kMask = kSlots - 1;

    // From the length and three folded bytes only: a byte-by-byte hash of every line cost more than the rest of
    // the reading. Keys that share these few bytes are told apart by the comparison.
    static std::uint32_t FoldedHash(std::string_view key) {
        if (key.empty()) return 0;
        const auto byte = [&](size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(LowerAscii(key[i])));
        };
        const std::uint32_t mixed = static_cast<std::uint32_t>(key.size()) << 24 | byte(0) << 16 |
                                    byte(key.size() / 2) << 8 | byte(key.size() - 1);
        return (mixed * 2654435761u) >> 24;
    }

    struct Slot {
        std::uint32_t hash = 0;
        const Field* field = nullptr;
    };
    std::array<Slot, kSlots> slots_{};
    size_t maxKeyLength_ = 0;
};

const FieldIndex& Fields() {
    static const FieldIndex index;
    return index;
}

// ---- Lines -----------------------------------------------------------------------------------------------

struct Line {
    std::string_view content;
    std::string_view ending;  // "\n", "\r\n", "\r", or "" for a last line without one
};

// Calls `visit` for each line in order. An empty text has no lines; a final line end adds no empty line.
template <class Visit>
void ForEachLine(std::string_view text, Visit&& visit) {
    size_t at = 0;
    const size_t size = text.size();
    // The next LF and the next CR are each looked for with a library search, and kept until a line passes
    // them: a file of short lines costs a search or two per line, and every byte is looked at a bounded
    // number of times.
    size_t lineFeed = std::min(text.find('\n'), size);
    size_t carriageReturn = std::min(text.find('\r'), size);
    while (at < size) {
        if (lineFeed < at) lineFeed = std::min(text.find('\n', at), size);
        if (carriageReturn < at) carriageReturn = std::min(text.find('\r', at), size);
        size_t end = lineFeed;
        size_t endingLength = end < size ? 1 : 0;
        if (carriageReturn < lineFeed) {
            end = carriageReturn;
            endingLength = end + 1 < size && text[end + 1] == '\n' ? 2 : 1;
        }
        visit(Line{text.substr(at, end - at), text.substr(end, endingLength)});
        at = end + endingLength;
    }
}

// The key and value of a line; nullopt for a line without a colon or beginning with one.
struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> SplitLine(std::string_view content) {
    const size_t colon = content.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    return KeyValue{content.substr(0, colon), content.substr(colon + 1)};
}

// ---- Numbers ---------------------------------------------------------------------------------------------

constexpr bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// What atof gives for a number a double cannot hold: infinity for one too large, 0 for one too small. The
// number's size is its count of whole digits plus its exponent (hexadecimal digits count four binary places).
double OutOfRange(std::string_view number, bool hex) {
    const char exponentMark = hex ? 'p' : 'e';
    long long places = 0;
    bool seenDigit = false;
    bool afterPoint = false;
    size_t i = 0;
    for (; i < number.size() && LowerAscii(number[i]) != exponentMark; ++i) {
        const char c = number[i];
        if (c == '.') {
            afterPoint = true;
        } else if (!seenDigit && c == '0') {
            if (afterPoint) --places;
        } else {
            seenDigit = true;
            if (!afterPoint) ++places;
        }
    }
    long long exponent = 0;
    if (i + 1 < number.size()) {
        const bool negative = number[i + 1] == '-';
        for (size_t j = i + 1 + (number[i + 1] == '-' || number[i + 1] == '+'); j < number.size(); ++j)
            exponent = std::min<long long>(exponent * 10 + (number[j] - '0'), 1'000'000'000);
        if (negative) exponent = -exponent;
    }
    return places * (hex ? 4 : 1) + exponent > 0 ? HUGE_VAL : 0.0;
}

// The number at the start of `text` read the way atof reads it in the "C" locale (see the header); the
// window's locale, which may write "0,5", plays no part.
double ReadLeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsCSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string_view rest = text.substr(i);
    if (rest.empty() || rest[0] == '+' || rest[0] == '-') return 0;  // from_chars would take a second sign
    const bool hex = rest.size() > 2 && rest[0] == '0' && LowerAscii(rest[1]) == 'x';
    if (hex) rest.remove_prefix(2);
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value,
                                              hex ? std::chars_format::hex : std::chars_format::general);
    if (error == std::errc::invalid_argument) value = 0;  // also "0x" without digits: atof reads the 0
    if (error == std::errc::result_out_of_range)
        value = OutOfRange(rest.substr(0, static_cast<size_t>(end - rest.data())), hex);
    return negative ? -value : value;
}

std::int32_t ToInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(value);  // toward zero
}

float ToReal(double value) {
    if (std::isnan(value)) return -1.0f;  // unset: written back, the line keeps what it holds
    if (value > FLT_MAX) return FLT_MAX;
    if (value < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(value);
}

void AppendInteger(Text& out, std::int32_t value) {
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, end);
}

// "%.6g" of the value, without the locale: std::to_chars's general form with a precision is printf's.
void AppendReal(Text& out, float value) {
    char buffer[32];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 6);
    out.append(buffer, end);
}

// ---- Lists -----------------------------------------------------------------------------------------------

// The characters a JSON string writes as short escapes, and their letters.
constexpr std::string_view kEscapeLetters = "\"\\bfnrt";
constexpr std::string_view kPlainOfEscape = "\"\\\b\f\n\r\t";

// A list value as the JSON document reads it: leniently, so that a list edited by hand counts (single quotes,
// blanks anywhere), with every escape resolved, \u included: the game writes ' and = in a pack's name as \u0027 and
// \u003d, and a name must not come back with a backslash in it.
struct ListValue {
    std::vector<Text> list;
    // True when the list is all the value says: an array of strings, in UTF-8. Anything else (text that is not
    // JSON, an object, a number or a bare word among the strings, bytes that are not UTF-8) would lose part of
    // the value if it were written back from the list.
    bool whole = false;
};

ListValue ReadListValue(std::string_view value) {
    ListValue read;
    std::optional<std::u16string> wide = codec::Utf8ToUtf16Strict(value);
    read.whole = wide.has_value();
    if (!wide) wide = codec::Utf8ToUtf16(value);
    JsonDocument document;
    if (!document.ParseW(*wide, true)) return {};
    read.whole = read.whole && document.GetTypeW() == JsonTypeArray;
    std::vector<JsonDocument> children;
    document.GetChildrenW({}, children);
    read.list.reserve(children.size());
    for (const JsonDocument& child : children) {
        Text& element = read.list.emplace_back();
        if (child.GetTypeW() != JsonTypeString) {
            read.whole = false;
            continue;
        }
        const std::u16string text = child.GetTextW();
        if (std::optional<std::string> utf8 = codec::Utf16ToUtf8Strict(text)) {
            element = std::move(*utf8);
        } else {
            element = codec::Utf16ToUtf8(text);  // half a surrogate pair stands as the replacement character
            read.whole = false;
        }
    }
    return read;
}

void AppendJsonString(Text& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const size_t escape = kPlainOfEscape.find(c);
        if (escape != std::string_view::npos) {
            out += '\\';
            out += kEscapeLetters[escape];
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += "\\u00";
            out += kHex[(c >> 4) & 15];
            out += kHex[c & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendTextList(Text& out, const std::vector<Text>& list) {
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) out += ',';
        AppendJsonString(out, list[i]);
    }
    out += ']';
}

// ---- Records ---------------------------------------------------------------------------------------------

bool IsSet(const Field& field, const GameOptions& record) {
    switch (field.kind) {
        case Kind::Text:
            return !(record.*field.text).empty();
        case Kind::Integer:
            return record.*field.integer >= 0;
        case Kind::Real: {
            // A value that is not a number (only a caller can put one there) is never written: the game
            // could not read it back.
            const float value = record.*field.real;
            return std::isfinite(value) && value + 1.0 > 0.0000001;
        }
        case Kind::List: {
            const std::vector<Text>& list = record.*field.list;
            return list.empty() || list.front() != kUnsetListMark;
        }
    }
    return false;
}

void SetFromValue(const Field& field, GameOptions& record, std::string_view value) {
    switch (field.kind) {
        case Kind::Text:
            record.*field.text = Text(value);
            break;
        case Kind::Integer:
            record.*field.integer = ToInteger(ReadLeadingNumber(value));
            break;
        case Kind::Real:
            record.*field.real = ToReal(ReadLeadingNumber(value));
            break;
        case Kind::List: {
            // A list that cannot be held whole stays unset, so that writing the record back keeps its line.
            ListValue read = ReadListValue(value);
            if (read.whole)
                record.*field.list = std::move(read.list);
            else
                record.*field.list = {Text(kUnsetListMark)};
            break;
        }
    }
}

void AppendValue(const Field& field, const GameOptions& record, Text& out) {
    switch (field.kind) {
        case Kind::Text:
            out += record.*field.text;
            break;
        case Kind::Integer:
            AppendInteger(out, record.*field.integer);
            break;
        case Kind::Real:
            AppendReal(out, record.*field.real);
            break;
        case Kind::List:
            AppendTextList(out, record.*field.list);
            break;
    }
}

// What a file gives for the keys it lacks.
const GameOptions& EmptyRecord() {
    static const GameOptions record = [] {
        GameOptions r;
        for (const Field& field : kFields) {
            switch (field.kind) {
                case Kind::Text:
                    (r.*field.text).clear();
                    break;
                case Kind::Integer:
                    r.*field.integer = 0;
                    break;
                case Kind::Real:
                    r.*field.real = 0.0f;
                    break;
                case Kind::List:
                    (r.*field.list).clear();
                    break;
            }
        }
        return r;
    }();
    return record;
}

// ---- The file --------------------------------------------------------------------------------------------

// <game>/options.txt, or <game>/versions/<version>/options.txt; "" (reported) when there is no game folder
// or the version's name cannot be a folder name.
Text OptionsFilePath(const Text& gameDir, bool perVersion, std::string_view version) {
    if (gameDir.empty()) {
        ReportProblem("游戏选项文件：还没有游戏文件夹");
        return {};
    }
    if (!perVersion) return SafeJoin(gameDir, {kOptionsFileName});
    Text path = SafeJoin(gameDir, {kVersionsFolder, version, kOptionsFileName});
    if (path.empty()) ReportProblem("版本名不能用作文件夹名：" + Text(version));
    return path;
}

enum class FileState { Missing, Unreadable, Read };

struct OptionsFile {
    FileState state = FileState::Missing;
    Bytes text;
};

// A file that is there but cannot be read whole (a folder, a pipe, no permission, far too large) is
// reported, and neither read nor replaced.
OptionsFile LoadOptionsFile(const Text& path) {
    OptionsFile file;
    if (!FileExists(path)) return file;
    file.state = FileState::Unreadable;
    // Only a regular file has a size: a pipe is never opened, so it cannot hold the caller up.
    const std::optional<std::int64_t> size = fs::FileSize(path);
    if (!size) {
        ReportProblem("游戏选项文件无法读取，没有改动：" + path);
        return file;
    }
    if (*size > kMaxOptionsFileBytes) {
        ReportProblem("游戏选项文件过大，不像是游戏的选项文件，没有改动：" + path);
        return file;
    }
    std::optional<Bytes> bytes = fs::ReadWholeFile(path);
    if (!bytes || static_cast<std::int64_t>(bytes->size()) > kMaxOptionsFileBytes) {
        ReportProblem("游戏选项文件无法读取，没有改动：" + path);
        return file;
    }
    file.state = FileState::Read;
    file.text = std::move(*bytes);
    return file;
}

}  // namespace

GameOptions ParseGameOptions(std::string_view fileText) {
    GameOptions record = EmptyRecord();
    const FieldIndex& fields = Fields();
    ForEachLine(fileText, [&](const Line& line) {
        const std::optional<KeyValue> pair = SplitLine(line.content);
        if (!pair) return;
        if (const Field* field = fields.Find(pair->key)) SetFromValue(*field, record, pair->value);
    });
    return record;
}

Text RewriteGameOptions(std::string_view fileText, const GameOptions& record) {
    Text out;
    out.reserve(fileText.size() + 64);
    const FieldIndex& fields = Fields();
    // Unchanged bytes are copied in runs, up to the next line that changes.
    size_t copied = 0;
    ForEachLine(fileText, [&](const Line& line) {
        const std::optional<KeyValue> pair = SplitLine(line.content);
        const Field* field = pair ? fields.Find(pair->key) : nullptr;
        if (!field || !field->written || !IsSet(*field, record)) return;
        const size_t lineStart = static_cast<size_t>(line.content.data() - fileText.data());
        out.append(fileText, copied, lineStart - copied);
        out += field->key;
        out += ':';
        AppendValue(*field, record, out);
        copied = lineStart + line.content.size();  // the line's own ending goes with the next run
    });
    out.append(fileText, copied);
    return out;
}

Text TextListToJson(const std::vector<Text>& list) {
    Text json;
    AppendTextList(json, list);
    return json;
}

std::vector<Text> JsonToTextList(std::string_view value) { return ReadListValue(value).list; }

bool LaunchCore::ReadGameOptions(GameOptions& record, bool perVersion, std::string_view version) const {
    const Text path = OptionsFilePath(environment_.gameDir, perVersion, version);
    if (path.empty()) return false;
    OptionsFile file = LoadOptionsFile(path);
    if (file.state != FileState::Read) return false;
    record = ParseGameOptions(file.text);
    return true;
}

bool LaunchCore::WriteGameOptions(const GameOptions& record, bool perVersion, std::string_view version) const {
    const Text path = OptionsFilePath(environment_.gameDir, perVersion, version);
    if (path.empty()) return false;
    OptionsFile file = LoadOptionsFile(path);
    if (file.state == FileState::Unreadable) return false;
    Text text = RewriteGameOptions(file.text, record);
    // A file whose every line stays as it was is left alone; a missing one is made, empty or not.
    if (file.state == FileState::Read && text == file.text) return true;
    // A read-only file is the player's way of keeping the game's settings as they are: it is not replaced.
    switch (fs::WriteWholeFileUnlessWriteProtected(path, text)) {
        case fs::ReplaceOutcome::Replaced:
            return true;
        case fs::ReplaceOutcome::WriteProtected:
            ReportProblem("游戏选项文件是只读的，没有改动：" + path);
            return false;
        case fs::ReplaceOutcome::Failed:
            break;
    }
    ReportProblem("游戏选项文件无法写入：" + path);
    return false;
}

GameOptions LaunchCore::ResetGameOptions(GameOptions& record) const {
    record = GameOptions();
    return record;
}

}  // namespace tavlok
