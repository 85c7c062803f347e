// Listing the libraries of a 1.20-shaped version with 80 libraries, as the launch and the missing-file list
// do before every start. There is no outside reference for this; the figure is reported on its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "launch/libraries.h"
#include "support/ratio_reporter.h"

namespace {

// Libraries in the generated file; the expected count in ListAll derives from it.
constexpr int kLibraries = 80;

// Builds an artifact object whose path also ends the url; every library gets the same fixed sha1
// and size.
std::string Artifact(const std::string& path) {
    return R"({"artifact": {"path": ")" + path +
           R"(", "sha1": "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838", )"
           R"("size": 123456, "url": "https://libraries.minecraft.net/)" +
           path + R"("}})";
}

// LWJGL modules as 1.19+ lists them (plain jar, then one jar per system with an "os" rule), filled up with
// ordinary libraries to 80.
std::string VersionFile() {
    // Each row pairs a natives classifier, which goes into the jar name and the library name, with
    // the os name written into that jar's allow rule.
    static const char* kSystems[][2] = {{"natives-linux", "linux"},           {"natives-macos", "osx"},
                                        {"natives-macos-arm64", "osx"},       {"natives-windows", "windows"},
                                        {"natives-windows-arm64", "windows"}, {"natives-windows-x86", "windows"}};
    std::string libraries;
    int count = 0;
    // Joins libraries with a comma and newline between them and counts each one, which the filler
    // loop checks.
    auto add = [&](const std::string& library) { libraries += (count++ ? ",\n" : "") + library; };
    // Seven modules, each adding its plain jar and six natives jars: 7 × 7 = 49 libraries before
    // the filler.
    for (const char* module :
         {"lwjgl", "lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl", "lwjgl-stb", "lwjgl-tinyfd"}) {
        std::string base = std::string("org/lwjgl/") + module + "/3.3.1/" + module + "-3.3.1";
        add(R"({"downloads": )" + Artifact(base + ".jar") + R"(, "name": "org.lwjgl:)" + module + R"(:3.3.1"})");
        for (const auto& system : kSystems)
            add(R"({"downloads": )" + Artifact(base + "-" + system[0] + ".jar") + R"(, "name": "org.lwjgl:)" + module +
                ":3.3.1:" + system[0] + R"(", "rules": [{"action": "allow", "os": {"name": ")" + system[1] +
                R"("}}]})");
    }
    // Fills up with plain libraries until there are 80: with 49 already added, this adds library0
    // to library30, 31 in all.
    for (int i = 0; count < kLibraries; ++i) {
        std::string name = "library" + std::to_string(i);
        add(R"({"downloads": )" +
            Artifact("com/example/" + name + "/1.0." + std::to_string(i) + "/" + name + "-1.0." + std::to_string(i) +
                     ".jar") +
            R"(, "name": "com.example:)" + name + ":1.0." + std::to_string(i) + R"("})");
    }
    return R"({"id": "1.20.1", "mainClass": "net.minecraft.client.main.Main", "downloads": {"client": {"url": )"
           R"("https://piston-data.mojang.com/v1/objects/0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838/client.jar"}},)"
           "\n\"libraries\": [\n" +
           libraries + "]}\n";
}

class GameFolder {
public:
    // mkdtemp rewrites the XXXXXX of the pattern in place, so the buffer then holds the created
    // folder's name.
    GameFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlok-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::filesystem::create_directories(root_ + "/versions/1.20.1");
        // A temporary stream, so the file is closed at the end of this statement, before any
        // listing reads it.
        std::ofstream(root_ + "/versions/1.20.1/1.20.1.json") << VersionFile();
    }
    ~GameFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

void ListAll(benchmark::State& state) {
    // Static: the folder is built once on the first run, kept for later runs, and removed when the
    // program exits.
    static GameFolder game;
    for (auto _ : state) {
        std::vector<tavlok::LibraryEntry> list;
        int count = tavlok::ListAllLibraries(game.root(), "1.20.1", list, tavlok::kWithClientJar, "64");
        // Two entries counted per LWJGL module, the 31 filler libraries and one more: 14 + 31 + 1
        // = 46.
        if (count != 7 * 2 + (kLibraries - 7 * 7) + 1) state.SkipWithError("unexpected count");
        benchmark::DoNotOptimize(list.data());
    }
}

void ListMissing(benchmark::State& state) {
    // Its own folder, holding only the version file, so none of the library files exist on disk.
    static GameFolder game;
    for (auto _ : state) {
        std::vector<tavlok::LibraryEntry> list;
        benchmark::DoNotOptimize(tavlok::ListMissingLibraries(game.root(), "1.20.1", list, "64"));
    }
}

BENCHMARK(ListAll)->Name("libraries_1.20_80/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(ListMissing)->Name("missing_libraries_1.20_80/ours")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
