// The GBK-aware search against std::string_view::find, which knows nothing of two-byte characters.
#include <benchmark/benchmark.h>

#include <string>

#include "data/gbk_search.h"
#include "support/ratio_reporter.h"

namespace {

// About 256 KB of version-file-like ASCII text, with the needle only at the very end.
std::string AsciiText() {
    // Whole lines are appended until the text first exceeds 256 KB, so it ends up slightly over
    // 256*1024 bytes. The needle is added after that, so both searches must walk nearly the whole
    // text before they match.
    std::string line =
        "{\"name\": \"org.lwjgl:lwjgl:3.3.1\", \"downloads\": {\"artifact\": {\"path\": "
        "\"org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar\", \"sha1\": \"ae58664f88e18a9bb2c77b063833ca7aaec484cb\"}}},\n";
    std::string text;
    while (text.size() < 256 * 1024) text += line;
    // No capital "M" occurs in the repeated line, so the one-byte needle "M" is first found in
    // "Main" of this tail. The one-byte benchmarks therefore also scan to the end.
    return text + "\"mainClass\": \"net.minecraft.client.main.Main\"";
}

// About 256 KB of Chinese text (GBK, two bytes a character, with ASCII punctuation between).
std::string ChineseText() {
    // Nothing in this line contains the needle "日志结束". That needle appears only in the appended
    // tail, so the Chinese search also runs the full length before it finds a match.
    std::string line = "正在下载游戏资源文件，请稍候。下载完成后将自动启动游戏：版本列表、运行库与资源索引。\n";
    std::string text;
    while (text.size() < 256 * 1024) text += line;
    return text + "启动器日志结束";
}

// Each iteration does one search over the whole text, and `ours` picks which search runs. The
// returned offset goes to DoNotOptimize so the call cannot be dropped. Bytes processed counts the
// whole text for every iteration, which matches the work done because the match sits at the very
// end.
void Run(benchmark::State& state, const std::string& text, std::string_view needle, bool ours) {
    std::string_view view = text;
    for (auto _ : state) {
        size_t at = ours ? tavlok::gbk::Find(view, needle) : view.find(needle);
        benchmark::DoNotOptimize(at);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// These are built during static initialisation, before main runs the benchmarks, so generating the
// text never falls inside a timed loop.
const std::string kAscii = AsciiText();
const std::string kChinese = ChineseText();

void AsciiOurs(benchmark::State& s) { Run(s, kAscii, "\"mainClass\"", true); }
void AsciiReference(benchmark::State& s) { Run(s, kAscii, "\"mainClass\"", false); }
void AsciiSingleByteOurs(benchmark::State& s) { Run(s, kAscii, "M", true); }
void AsciiSingleByteReference(benchmark::State& s) { Run(s, kAscii, "M", false); }
void ChineseOurs(benchmark::State& s) { Run(s, kChinese, "日志结束", true); }
void ChineseReference(benchmark::State& s) { Run(s, kChinese, "日志结束", false); }

BENCHMARK(AsciiOurs)->Name("find_ascii/ours");
BENCHMARK(AsciiReference)->Name("find_ascii/string_view");
BENCHMARK(AsciiSingleByteOurs)->Name("find_ascii_one_byte/ours");
BENCHMARK(AsciiSingleByteReference)->Name("find_ascii_one_byte/string_view");
BENCHMARK(ChineseOurs)->Name("find_chinese/ours");
BENCHMARK(ChineseReference)->Name("find_chinese/string_view");

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
