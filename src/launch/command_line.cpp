#include "launch/command_line.h"

#include <array>
#include <atomic>
#include <bit>
#include <limits>
#include <optional>
#include <utility>

#include "data/gbk_search.h"
#include "data/json_document.h"
#include "data/text_codecs.h"
#include "launch/folder_ops.h"
#include "launch/java_detection.h"
#include "launch/libraries.h"
#include "launch/text_ops.h"
#include "launch/version_files.h"
#include "platform/diagnostics.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/java_installations.h"
#include "platform/random.h"
#include "platform/safe_path.h"
#include "system/utilities.h"

namespace tavlok {
namespace {

constexpr std::string_view kHeapDumpOption =
    "-XX:HeapDumpPath=MojangTricksIntelDriversForPerformance_javaw.exe_minecraft.exe.heapdump";
constexpr std::string_view kOfflineIdPrefix = "OFFLinePlayer:";
constexpr std::string_view kDefaultServerPort = "25565";
// Java 15 removed this collector; a runtime that does not know the option refuses to start.
constexpr std::string_view kConcMarkSweepOption = "-XX:+UseConcMarkSweepGC";
constexpr int kLastJavaWithConcMarkSweep = 14;

bool IsOptionBlank(char c) { return c == ' ' || c == '\t'; }

// Where each word of a typed option list begins and ends, with its quotes and backslashes as typed.
struct RawWord {
    std::size_t begin;
    std::size_t end;
};

std::vector<RawWord> RawWords(std::string_view text) {
    std::vector<RawWord> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsOptionBlank(text[i])) ++i;
        if (i == text.size()) break;
        const std::size_t begin = i;
        bool quoted = false;
        while (i < text.size() && (quoted || !IsOptionBlank(text[i]))) {
            if (text[i] == '\\') {
                std::size_t run = 0;
                while (i + run < text.size() && text[i + run] == '\\') ++run;
                // An escaped quote does not open or close a quoted part.
                i += run;
                if (run % 2 == 1 && i < text.size() && text[i] == '"') ++i;
                continue;
            }
            if (text[i] == '"') {
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            i += gbk::CharLength(text, i);
        }
        words.push_back({begin, i});
    }
    return words;
}

// Which words survive: a word beginning with "--" is an option named by the rest of the word; the words
// after it up to the next option are its value. A repeated option goes with its value.
std::vector<bool> KeptWords(const std::vector<std::string_view>& words) {
    std::vector<bool> kept(words.size(), true);
    std::vector<Text> seen;
    bool dropping = false;
    for (std::size_t k = 0; k < words.size(); ++k) {
        if (words[k].starts_with("--")) {
            std::string_view name = words[k].substr(2);
            dropping = FindTextInArray(seen, name) > 0;
            if (!dropping) seen.emplace_back(name);
        }
        kept[k] = !dropping;
    }
    return kept;
}

std::vector<Text> WithoutRepeatedOptions(std::vector<Text> words) {
    std::vector<std::string_view> views(words.begin(), words.end());
    std::vector<bool> kept = KeptWords(views);
    std::vector<Text> result;
    for (std::size_t k = 0; k < words.size(); ++k)
        if (kept[k]) result.push_back(std::move(words[k]));
    return result;
}

bool NeedsQuotes(std::string_view argument) {
    if (argument.empty()) return true;
    for (char c : argument) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     std::string_view("_@%+=:,./-").find(c) != std::string_view::npos;
        if (!plain) return true;
    }
    return false;
}

// "'" is below 0x40, so it is never the second byte of a two-byte character: a byte search is safe.
Text SingleQuoted(std::string_view argument) {
    Text quoted = "'";
    for (char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

bool SameAsciiIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? a[i] + 32 : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? b[i] + 32 : b[i];
        if (x != y) return false;
    }
    return true;
}

struct Placeholder {
    std::string_view name;  // between "${" and "}"
    bool matchCase;
    Text value;
};

// Fills the placeholders of one word in a single pass: an inserted value is never searched again, so a
// player name such as "${auth_access_token}" stays that text. Unknown placeholders stay as they are.
Text FillPlaceholders(std::string_view word, const std::vector<Placeholder>& placeholders) {
    Text filled;
    std::size_t i = 0;
    while (i < word.size()) {
        std::size_t open = gbk::Find(word, "${", i);
        if (open == gbk::npos) break;
        filled.append(word, i, open - i);
        std::size_t close = gbk::Find(word, "}", open + 2);
        const Placeholder* match = nullptr;
        if (close != gbk::npos) {
            std::string_view name = word.substr(open + 2, close - open - 2);
            for (const Placeholder& p : placeholders) {
                if (p.matchCase ? p.name == name : SameAsciiIgnoringCase(p.name, name)) {
                    match = &p;
                    break;
                }
            }
        }
        if (match) {
            filled += match->value;
            i = close + 1;
        } else {
            filled += "${";
            i = open + 2;
        }
    }
    filled.append(word.substr(std::min(i, word.size())));
    return filled;
}

Text FullWidthToAscii(std::string_view text) {
    Text ascii;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = gbk::CharLength(text, i);
        auto lead = static_cast<unsigned char>(text[i]);
        auto trail = length == 2 ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (length == 2 && lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE)
            ascii += static_cast<char>(trail - 0x80);
        else if (length == 2 && lead == 0xA1 && trail == 0xA1)
            ascii += ' ';
        else
            ascii.append(text.substr(i, length));
        i += length;
    }
    return ascii;
}

// A version file of the chain as a document; nullopt when it is missing or not a JSON object.
std::optional<JsonDocument> ReadVersionDocument(std::string_view gameDir, std::string_view id) {
    Text text = ReadVersionFile(gameDir, id);
    JsonDocument document;
    if (text.empty() || !document.Parse(text) || document.GetType() != JsonTypeObject) return std::nullopt;
    return document;
}

// The version's logging option (which keeps log4j from looking up what chat messages name) with "${path}"
// filled by the configuration file the download lists fetched; nothing when that file is not there.
std::vector<Text> LoggingArguments(std::string_view gameDir, const std::vector<JsonDocument>& files) {
    for (const JsonDocument& file : files) {
        Text argument = file.GetText("logging.client.argument");
        Text id = file.GetText("logging.client.file.id");
        if (argument.empty() || id.empty()) continue;
        Text path = SafeJoin(gameDir, {"assets", "log_configs", id});
        if (path.empty()) {
            ReportProblem("日志配置文件的名称不能用作文件名，已跳过：" + id);
            continue;
        }
        if (!fs::IsRegularFile(path)) continue;
        std::vector<Placeholder> placeholders{{"path", true, path}};
        std::vector<Text> arguments;
        for (const Text& word : SplitCommandLineArguments(argument))
            arguments.push_back(FillPlaceholders(word, placeholders));
        return arguments;
    }
    return {};
}

void Append(std::vector<Text>& to, std::vector<Text> words) {
    for (Text& word : words) to.push_back(std::move(word));
}

// 32-bit words for one random number or text. They come from the system's random source; the offline token
// made of them stands in for a session token, so it must not be guessable from the time of the launch. A
// system that refuses its random source (a sandbox's filter) still gets a game: the words then come from a
// generator seeded by the clock and a count of the draws of this run, which is said once, as such a token
// can be guessed.
class RandomWords {
public:
    explicit RandomWords(const Clock& clock) : clock_(clock) {}

    std::uint32_t Next() {
        if (!weak_) {
            std::array<unsigned char, sizeof(std::uint32_t)> bytes{};
            if (SystemRandomBytes(bytes)) return std::bit_cast<std::uint32_t>(bytes);
            weak_ = true;
            ReportProblem("系统的随机数来源不可用，离线令牌改由时钟生成，可能被人猜到");
            static std::atomic<std::uint64_t> draws{0};
            state_ = static_cast<std::uint64_t>(clock_.SteadyNanoseconds()) ^
                     (static_cast<std::uint64_t>(clock_.UnixSeconds()) << 32) ^
                     (draws.fetch_add(1) + 1) * 0x9E3779B97F4A7C15u;
        }
        // SplitMix64: every word of the 64-bit state is mixed well, unlike one step of a congruential
        // generator on the clock, which gave one character again and again.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
        return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
    }

private:
    const Clock& clock_;
    bool weak_ = false;
    std::uint64_t state_ = 0;
};

// low..high (high 0 counts as 2147483647) with every number equally likely: words from the top end that
// would make the remainder favour the small numbers are drawn again.
std::uint32_t NumberInRange(RandomWords& words, int low, int high) {
    if (high == 0) high = std::numeric_limits<std::int32_t>::max();
    const std::uint32_t span = static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low) + 1u;
    if (span == 0) return words.Next();  // the whole 32-bit range
    const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() -
                                (std::numeric_limits<std::uint32_t>::max() % span + 1u) % span;
    std::uint32_t r = words.Next();
    while (r > limit) r = words.Next();
    return static_cast<std::uint32_t>(low) + r % span;
}

}  // namespace

std::vector<Text> SplitCommandLineArguments(std::string_view text) {
    std::vector<Text> arguments;
    for (const RawWord& word : RawWords(text)) {
        std::string_view raw = text.substr(word.begin, word.end - word.begin);
        Text argument;
        bool quoted = false;
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] == '\\') {
                std::size_t run = 0;
                while (i + run < raw.size() && raw[i + run] == '\\') ++run;
                if (i + run < raw.size() && raw[i + run] == '"') {
                    argument.append(run / 2, '\\');
                    i += run;
                    if (run % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                } else {
                    argument.append(run, '\\');
                    i += run;
                }
                continue;
            }
            if (raw[i] == '"') {
                if (quoted && i + 1 < raw.size() && raw[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            std::size_t length = gbk::CharLength(raw, i);
            argument.append(raw.substr(i, length));
            i += length;
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

Text RemoveRepeatedOptions(std::string_view text) {
    std::vector<RawWord> raw = RawWords(text);
    std::vector<std::string_view> words;
    for (const RawWord& word : raw) words.push_back(text.substr(word.begin, word.end - word.begin));
    std::vector<bool> kept = KeptWords(words);
    Text result;
    std::size_t copied = 0;  // bytes of `text` dealt with so far
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (kept[k]) continue;
        // A dropped word goes with the blanks that follow it; the blanks before it stay.
        result.append(text.substr(copied, raw[k].begin - copied));
        copied = k + 1 < raw.size() ? raw[k + 1].begin : text.size();
    }
    result.append(text.substr(copied));
    return result;
}

std::int64_t ReadMemoryMb(std::string_view memoryMb) {
    const Text ascii = FullWidthToAscii(memoryMb);
    std::size_t i = 0;
    while (i < ascii.size() && (ascii[i] == ' ' || (ascii[i] >= '\t' && ascii[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < ascii.size() && (ascii[i] == '+' || ascii[i] == '-')) negative = ascii[i++] == '-';
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t value = 0;
    for (; i < ascii.size() && ascii[i] >= '0' && ascii[i] <= '9'; ++i)
        value = std::min(kLimit, value * 10 + (ascii[i] - '0'));
    return negative ? -value : value;
}

int JavaMajorVersion(std::string_view javaPath) {
    std::vector<Text> homes;
    Text resolved = ResolveLinks(javaPath);
    if (!resolved.empty()) {
        Text home = ParentFolder(ParentFolder(resolved));
        homes.push_back(home);
        // jre/bin/java of a Java 8 runtime: its `release` file is one level up.
        if (home.ends_with("/jre/")) homes.push_back(ParentFolder(home));
    }
    homes.push_back(ParentFolder(ParentFolder(javaPath)));
    for (const Text& home : homes) {
        if (home.empty() || !fs::IsRegularFile(home + "release")) continue;
        auto file = fs::ReadWholeFile(home + "release");
        Text version = file ? TextBetween(Utf8ToGbk(*file), "JAVA_VERSION=#引号", "#引号") : Text();
        // "1.8.0_392" names Java 8; from Java 9 on the first number is the major version.
        std::string_view digits = version;
        if (digits.starts_with("1.")) digits.remove_prefix(2);
        int major = 0;
        for (std::size_t i = 0; i < digits.size() && digits[i] >= '0' && digits[i] <= '9' && major < 1000; ++i)
            major = major * 10 + (digits[i] - '0');
        return major;
    }
    return 0;
}

Text JavaArch(std::string_view javaPath) {
    Text bits = GetJavaBitness(javaPath);
    return bits == "64" || bits == "32" ? bits : Text();
}

std::uint32_t RandomInRange(int low, int high, const Clock& clock) {
    RandomWords words(clock);
    return NumberInRange(words, low, high);
}

Text RandomAlnumText(int n, const Clock& clock) {
    RandomWords words(clock);
    Text text;
    for (int k = 0; k < n; ++k) {
        switch (NumberInRange(words, 1, 3)) {
            case 1:
                text += static_cast<char>(NumberInRange(words, 48, 57));
                break;
            case 2:
                text += static_cast<char>(NumberInRange(words, 65, 90));
                break;
            default:
                text += static_cast<char>(NumberInRange(words, 97, 122));
                break;
        }
    }
    return text;
}

Text OfflinePlayerId(std::string_view playerName) { return Md5Hex(Text(kOfflineIdPrefix) + Text(playerName), true); }

Text CommandLineText(const std::vector<Text>& arguments) {
    Text text;
    for (const Text& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += NeedsQuotes(argument) ? SingleQuoted(argument) : argument;
    }
    return text;
}

Text BatchScript(std::string_view javaPath, const std::vector<Text>& arguments) {
    Text script = "#!/bin/sh\nexec " + SingleQuoted(javaPath);
    for (const Text& argument : arguments) script.append(" ").append(SingleQuoted(argument));
    script += "\n";
    return script;
}

JavaCommand BuildJavaCommand(std::string_view gameDir, const CommandLineOptions& options) {
    JavaCommand command;
    auto refuse = [&command](std::string_view text) {
        command.error = Text(text);
        return command;
    };

    if (options.playerName.empty()) return refuse(kEmptyPlayerNameText);
    // The number checked is the number the JVM gets: "１０２４" and "1024abc" both give -Xmx1024m.
    const std::int64_t memoryMb = ReadMemoryMb(options.memoryMb);
    if (memoryMb <= kMinimumHeapMb || memoryMb > std::numeric_limits<std::int32_t>::max())
        return refuse(kBadMemoryText);
    // A folder or a file nobody may run would only fail later, with no message.
    if (!IsExecutableFile(options.javaPath)) return refuse(kJavaMissingText);
    if (gameDir.find(':') != std::string_view::npos) return refuse(kColonInGameFolderText);

    const Text arch = JavaArch(options.javaPath);
    std::vector<LibraryEntry> classPath;
    if (options.ignoreMissingLibraries == 1)
        ListExistingLibraries(gameDir, options.version, classPath, arch);
    else
        ListClassPathLibraries(gameDir, options.version, classPath, 0, arch);
    std::vector<Text> chain;
    ListVersionChain(gameDir, options.version, chain);

    // Every file of the chain, read once; a missing or broken one makes the chain unusable.
    std::vector<JsonDocument> files;
    bool broken = chain.empty() || gameDir.empty();
    for (const Text& id : chain) {
        auto file = ReadVersionDocument(gameDir, id);
        if (!file) {
            broken = true;
            files.emplace_back();
            continue;
        }
        if (file->Exists("root")) return refuse(kUnofficialFormatText);
        files.push_back(std::move(*file));
    }
    // The walk stopped at a file that still names a parent: a cycle, a name that cannot be a folder, or
    // too many levels. The game would run without its base version.
    if (!broken && !files.back().GetText("inheritsFrom").empty()) broken = true;

    const Text versionLabel =
        options.title.empty() ? Text(kVersionLabelSuffix) : options.title + " - " + Text(kVersionLabelSuffix);
    const Text token = options.accessToken.empty() ? RandomAlnumText(32) : options.accessToken;
    Text upperToken = token;
    if (options.accessToken.empty())
        for (char& c : upperToken) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    const Text playerId = options.uuid.empty() ? OfflinePlayerId(options.playerName) : options.uuid;

    std::vector<Text> extraGame = SplitCommandLineArguments(options.extraGameArgs);
    if (!options.height.empty() && !options.width.empty())
        Append(extraGame, {"--height", options.height, "--width", options.width});
    if (!options.server.empty()) {
        const Text host = TextBeforeSeparator(options.server, ":");
        const Text port = TextAfterLastSeparator(options.server, ":");
        const Text bare = gbk::Replace(options.server, ":", "");
        if (!host.empty() && !port.empty())
            Append(extraGame, {"--server", host, "--port", port});
        else if (!bare.empty())
            Append(extraGame, {"--server", bare, "--port", Text(kDefaultServerPort)});
    }

    const Text templateText = BuildGameArgumentTemplate(gameDir, options.version);
    if (templateText.empty() || broken) return refuse(kNoGameArgumentsText);

    const JsonDocument& own = files.front();
    Text assetIndex = own.GetText("assets");
    if (assetIndex.empty() && files.size() > 1) assetIndex = files[1].GetText("assets");
    // The game's own launcher takes the main class of the nearest file that names one.
    Text mainClass;
    for (const JsonDocument& file : files) {
        mainClass = file.GetText("mainClass");
        if (!mainClass.empty()) break;
    }
    if (mainClass.empty()) return refuse(kNoGameArgumentsText);

    const Text version = options.version;
    const Text gameDirectory = options.isolated != 0 ? SafeJoin(gameDir, {"versions", version}) : Text(gameDir);
    const Text assetsRoot = SafeJoin(gameDir, {"assets"});
    const Text legacyAssets = SafeJoin(gameDir, {"assets", "virtual", "legacy"});
    const Text gameAssets = FolderExists(legacyAssets) ? legacyAssets : assetsRoot;
    const Text nativesFolder = SafeJoin(gameDir, {"versions", version, version + "-natives"});
    const Text base = chain.back();
    const Text clientJar = SafeJoin(gameDir, {"versions", base, base + ".jar"});

    const std::vector<Placeholder> placeholders = {
        {"auth_player_name", true, options.playerName},
        {"version_name", true, versionLabel},
        {"version_type", true, versionLabel},
        {"game_directory", true, gameDirectory},
        {"assets_root", true, assetsRoot},
        {"game_assets", false, gameAssets},
        {"assets_index_name", false, assetIndex},
        {"auth_uuid", false, playerId},
        {"auth_session", false, upperToken},
        {"auth_access_token", false, upperToken},
        {"user_properties", false, "{}"},
        {"user_type", false, "mojang"},
    };

    Text classPathText;
    for (const LibraryEntry& entry : classPath) {
        if (entry.path.empty()) continue;
        classPathText += entry.path;
        classPathText += host::kClassPathSeparator;
    }
    classPathText += clientJar;

    std::vector<Text>& line = command.arguments;
    // The property names the jar on the class path: for a chain of three versions that is the base
    // version's, which is also the only one sure to be installed.
    if (!own.GetText("inheritsFrom").empty()) line.push_back("-Dminecraft.client.jar=" + clientJar);
    Append(line, SplitCommandLineArguments(options.jvmArgs));
    Append(line, SplitCommandLineArguments(options.extraJvmArgs));
    const int javaMajor = JavaMajorVersion(options.javaPath);
    if (javaMajor > 0 && javaMajor <= kLastJavaWithConcMarkSweep) line.emplace_back(kConcMarkSweepOption);
    line.push_back("-Xmx" + std::to_string(memoryMb) + "m");
    line.emplace_back("-Dfml.ignoreInvalidMinecraftCertificates=true");
    line.emplace_back("-Dfml.ignorePatchDiscrepancies=true");
    line.emplace_back(kHeapDumpOption);
    Append(line, LoggingArguments(gameDir, files));
    line.push_back("-Djava.library.path=" + nativesFolder);
    line.emplace_back("-cp");
    line.push_back(classPathText);
    Append(line, SplitCommandLineArguments(options.jvmTailArgs));
    line.push_back(mainClass);
    Append(line, std::move(extraGame));
    // Repeats are found among the template's own words before anything is filled in, so no value can
    // pass for an option.
    for (const Text& word : WithoutRepeatedOptions(SplitCommandLineArguments(templateText)))
        line.push_back(FillPlaceholders(word, placeholders));
    command.accessToken = upperToken;
    return command;
}

Text BuildCommandLine(std::string_view gameDir, const CommandLineOptions& options, int batch) {
    JavaCommand command = BuildJavaCommand(gameDir, options);
    if (!command.error.empty()) return command.error;
    if (batch == 1) return BatchScript(options.javaPath, command.arguments);
    return CommandLineText(command.arguments);
}

}  // namespace tavlok
