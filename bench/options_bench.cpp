// Reading and writing the game's options.txt (120 lines) against a minimal reference that only splits the
// text into lines, keys and values (to read), and splits and joins them again with one value changed (to
// write). Once with the file on disk, both with the same whole-file read and atomic write, and once in memory,
// which shows the parsing and formatting alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "launch/launch_core.h"
#include "platform/files.h"
#include "support/ratio_reporter.h"

namespace {

// 120 lines in the shape of the game's own file on Linux: its settings, key bindings and sound levels.
std::string OptionsText() {
    std::string text =
        "version:3465\nautoJump:false\nautoSuggestions:true\nchatColors:true\nchatLinks:true\nchatLinksPrompt:true\n"
        "enableVsync:true\nentityShadows:true\nforceUnicodeFont:false\ninvertYMouse:false\nrealmsNotifications:true\n"
        "reducedDebugInfo:false\nshowSubtitles:false\ntouchscreen:false\nfullscreen:false\nbobView:true\n"
        "mouseSensitivity:0.5\nfov:0.0\nscreenEffectScale:1.0\ngamma:0.5\nrenderDistance:12\nsimulationDistance:12\n"
        "guiScale:0\nparticles:0\nmaxFps:120\ngraphicsMode:1\nao:true\nbiomeBlendRadius:2\nrenderClouds:\"true\"\n"
        "resourcePacks:[\"vanilla\",\"file/Faithful 32x.zip\"]\nincompatibleResourcePacks:[]\n"
        "lastServer:mc.example.net:25565\nlang:zh_cn\nsoundDevice:\"\"\nchatVisibility:0\nchatOpacity:1.0\n"
        "textBackgroundOpacity:0.5\nhideServerAddress:false\nadvancedItemTooltips:false\npauseOnLostFocus:true\n"
        "overrideWidth:0\noverrideHeight:0\nchatHeightFocused:1.0\nchatHeightUnfocused:0.4375\nchatScale:1.0\n"
        "chatWidth:1.0\nmipmapLevels:4\nuseNativeTransport:true\nmainHand:\"right\"\nattackIndicator:1\nnarrator:0\n"
        "tutorialStep:none\nmouseWheelSensitivity:1.0\nrawMouseInput:true\nglDebugVerbosity:1\n";
    const char* keys[] = {"attack", "use",  "forward",   "left", "back",       "right",    "jump",    "sneak",
                          "sprint", "drop", "inventory", "chat", "playerlist", "pickItem", "command", "screenshot"};
    for (const char* key : keys) text += std::string("key_key.") + key + ":key.keyboard.unknown\n";
    int line = 0;
    for (char c : text) line += c == '\n';
    for (int i = 0; line < 120; ++i, ++line) text += "soundCategory_" + std::to_string(i) + ":1.0\n";
    return text;
}

const std::string kText = OptionsText();

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// The reference reader: lines split at LF into key and value.
Pairs ReferenceRead(std::string_view text) {
    Pairs lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        const size_t colon = line.find(':');
        lines.emplace_back(line.substr(0, colon), colon == std::string_view::npos ? "" : line.substr(colon + 1));
        at = end + 1;
    }
    return lines;
}

// The reference writer: like ours, it starts again from the file's text, then joins the lines with one value
// changed.
std::string ReferenceWrite(std::string_view text, std::string_view value) {
    std::string out;
    out.reserve(text.size() + 16);
    for (auto& [key, old] : ReferenceRead(text)) {
        out += key;
        out += ':';
        out += key == "renderDistance" ? value : old;
        out += '\n';
    }
    return out;
}

class Folder {
public:
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlok-options-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void FileOurs(benchmark::State& state) {
    Folder game;
    tavlok::LaunchCore core;
    core.SetGameFolder(game.path());
    if (!tavlok::fs::WriteWholeFile(game.path() + "/options.txt", kText)) state.SkipWithError("no file");
    int i = 0;
    for (auto _ : state) {
        tavlok::GameOptions record;
        if (!core.ReadGameOptions(record)) state.SkipWithError("not read");
        record.renderDistance = ++i % 2 ? 8 : 12;  // a changed line, so the file is written every time
        if (!core.WriteGameOptions(record)) state.SkipWithError("not written");
    }
}

void FileReference(benchmark::State& state) {
    Folder game;
    const std::string path = game.path() + "/options.txt";
    if (!tavlok::fs::WriteWholeFile(path, kText)) state.SkipWithError("no file");
    int i = 0;
    for (auto _ : state) {
        std::optional<std::string> text = tavlok::fs::ReadWholeFile(path);
        if (!text) state.SkipWithError("not read");
        benchmark::DoNotOptimize(ReferenceRead(*text));
        text = tavlok::fs::ReadWholeFile(path);
        if (!text || !tavlok::fs::WriteWholeFile(path, ReferenceWrite(*text, ++i % 2 ? "8" : "12")))
            state.SkipWithError("not written");
    }
}

void TextOurs(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        tavlok::GameOptions record = tavlok::ParseGameOptions(kText);
        record.renderDistance = ++i % 2 ? 8 : 12;
        std::string out = tavlok::RewriteGameOptions(kText, record);
        benchmark::DoNotOptimize(out);
    }
}

void TextReference(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReferenceRead(kText));
        std::string out = ReferenceWrite(kText, ++i % 2 ? "8" : "12");
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(FileOurs)->Name("options_file/ours");
BENCHMARK(FileReference)->Name("options_file/split_lines");
BENCHMARK(TextOurs)->Name("options_text/ours");
BENCHMARK(TextReference)->Name("options_text/split_lines");

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
