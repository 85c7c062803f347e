// Reading mcmod.info from a 20 MB mod jar, against the unzip command line printing that one entry, in the
// same run. The jar is shaped like a large mod: 2000 compiled classes, then its resources, mcmod.info last
// among them, so the whole directory is walked before the entry is found.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "launch/launch_core.h"
#include "support/ratio_reporter.h"
#include "support/zip_fixture.h"

namespace {

namespace stdfs = std::filesystem;

constexpr int kClasses = 2000;
constexpr std::size_t kClassBytes = 11500;  // deflated by about an eighth: a 20 MB jar

const char* const kModInfo = R"([{
  "modid": "examplemod",
  "name": "Example Mod",
  "description": "A mod of the usual size, with a description of a few lines that says what it adds to the game.",
  "version": "1.4.2",
  "mcversion": "1.12.2",
  "url": "https://example.test/examplemod",
  "authorList": ["someone"],
  "credits": "everyone",
  "logoFile": "",
  "dependencies": []
}])";

// A scratch folder with the jar, removed at exit.
class Scratch {
public:
    Scratch() {
        std::string pattern = (stdfs::temp_directory_path() / "tavlok-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        jar_ = root_ + "/examplemod-1.4.2.jar";
        std::vector<tavlok::test::ZipItem> items;
        for (int i = 0; i < kClasses; ++i)
            items.emplace_back(
                "com/example/mod/part" + std::to_string(i / 100) + "/Class" + std::to_string(i) + ".class",
                tavlok::test::CodeLikeBytes(kClassBytes, static_cast<std::uint32_t>(i)));
        items.emplace_back("assets/examplemod/lang/en_us.lang", "item.example.name=Example\n");
        items.emplace_back("mcmod.info", kModInfo);
        tavlok::test::WriteZip(jar_, items);
    }
    ~Scratch() {
        std::error_code ec;
        stdfs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    const std::string& jar() const { return jar_; }

private:
    std::string root_;
    std::string jar_;
};

const Scratch& Files() {
    static Scratch scratch;
    return scratch;
}

void Ours(benchmark::State& state) {
    tavlok::LaunchCoreEnvironment environment;
    environment.gameDir = Files().root();
    const tavlok::LaunchCore core(environment);
    for (auto _ : state) {
        tavlok::ModInfo info;
        tavlok::Text message;
        if (!core.ReadModInfo(Files().jar(), info, message) || info.modid != "examplemod")
            state.SkipWithError("mcmod.info was not read");
        benchmark::DoNotOptimize(info);
    }
    state.counters["jar_MB"] = static_cast<double>(stdfs::file_size(Files().jar())) / 1e6;
}

void Unzip(benchmark::State& state) {
    const std::string command = "unzip -p '" + Files().jar() + "' mcmod.info > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
}

// unzip works in a child process, whose CPU time this process never sees: both sides are timed by the clock.
BENCHMARK(Ours)->Name("mcmod_info_20MB_jar/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Unzip)->Name("mcmod_info_20MB_jar/unzip")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
