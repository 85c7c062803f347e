// The two costs a player waits for when pressing the launch button: building the Java command of a
// 1.20-shaped version with 80 libraries below a loader version that inherits from it, and the whole launch
// up to the moment the Java runtime has been exec'd (posix_spawn returns only then), with every library
// present and the natives already unpacked. The launch is compared with a bare spawn of the same program
// with the same arguments; the command line has no outside reference and is reported on its own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "launch/command_line.h"
#include "launch/launch_game.h"
#include "platform/process.h"
#include "support/ratio_reporter.h"
#include "support/zip_fixture.h"

namespace {

namespace stdfs = std::filesystem;

// This counts entries in the version file, native jars included. The 7 LWJGL modules each add 1
// plain jar and 6 per-system jars, giving 49 entries. The loop at the end then adds 31 ordinary
// libraries, library0 to library30, to reach 80.
constexpr int kLibraries = 80;
// Any program that exists and exits at once stands in for the Java runtime.
constexpr const char* kStandInJava = "/bin/true";

// Every artifact gets the same fixed sha1, size and host. Only the path differs between entries.
std::string Artifact(const std::string& path) {
    return R"({"artifact": {"path": ")" + path +
           R"(", "sha1": "0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838", )"
           R"("size": 123456, "url": "https://libraries.minecraft.net/)" +
           path + R"("}})";
}

// A game folder holding "1.20.1" with 80 libraries (LWJGL modules with their per-system natives jars, as
// 1.19+ lists them, then ordinary ones), every library file present (natives jars hold one .so), and the
// loader version "loader-1.20.1" that inherits from it, with three libraries of its own.
class GameFolder {
public:
    GameFolder() {
        // mkdtemp replaces the XXXXXX in the buffer itself, so `pattern` holds the created
        // directory afterwards. A failure throws, which stops the benchmark program.
        std::string pattern = (stdfs::temp_directory_path() / "tavlok-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;

        static const char* kSystems[][2] = {{"natives-linux", "linux"},           {"natives-macos", "osx"},
                                            {"natives-macos-arm64", "osx"},       {"natives-windows", "windows"},
                                            {"natives-windows-arm64", "windows"}, {"natives-windows-x86", "windows"}};
        std::string libraries;
        int count = 0;
        // Each entry appends its JSON and creates its file at the same time, so the version file
        // and the disk always agree. Natives jars become zips holding one 4 KB liblwjgl.so, and
        // every other file is the three bytes "jar".
        auto add = [&](const std::string& library, const std::string& path, bool natives) {
            libraries += (count++ ? ",\n" : "") + library;
            std::string file = root_ + "/libraries/" + path;
            stdfs::create_directories(stdfs::path(file).parent_path());
            if (natives)
                tavlok::test::WriteZip(file, {tavlok::test::ZipItem("liblwjgl.so", std::string(4096, 'x'))});
            else
                std::ofstream(file) << "jar";
        };
        for (const char* module :
             {"lwjgl", "lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl", "lwjgl-stb", "lwjgl-tinyfd"}) {
            std::string base = std::string("org/lwjgl/") + module + "/3.3.1/" + module + "-3.3.1";
            add(R"({"downloads": )" + Artifact(base + ".jar") + R"(, "name": "org.lwjgl:)" + module + R"(:3.3.1"})",
                base + ".jar", false);
            for (const auto& system : kSystems)
                add(R"({"downloads": )" + Artifact(base + "-" + system[0] + ".jar") + R"(, "name": "org.lwjgl:)" +
                        module + ":3.3.1:" + system[0] + R"(", "rules": [{"action": "allow", "os": {"name": ")" +
                        system[1] + R"("}}]})",
                    base + "-" + system[0] + ".jar", std::string(system[1]) == "linux");
        }
        for (int i = 0; count < kLibraries; ++i) {
            std::string name = "library" + std::to_string(i);
            std::string version = "1.0." + std::to_string(i);
            std::string path = "com/example/" + name + "/" + version + "/" + name + "-" + version + ".jar";
            add(R"({"downloads": )" + Artifact(path) + R"(, "name": "com.example:)" + name + ":" + version + R"("})",
                path, false);
        }
        // The game arguments use a ${...} placeholder for each launch value and include one
        // rule-guarded "--demo" argument, so the substitution and rule paths of the command
        // builder are all exercised.
        Write("1.20.1", R"({"id": "1.20.1", "assets": "5", "mainClass": "net.minecraft.client.main.Main",
            "arguments": {"game": ["--username", "${auth_player_name}", "--version", "${version_name}",
                "--gameDir", "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex",
                "${assets_index_name}", "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}",
                "--clientId", "${clientid}", "--xuid", "${auth_xuid}", "--userType", "${user_type}",
                "--versionType", "${version_type}",
                {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}]},
            "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}",
                "file": {"id": "client-1.12.xml"}, "type": "log4j2-xml"}},
            "downloads": {"client": {"url": "https://piston-data.mojang.com/v1/objects/0c3e/client.jar"}},
            "libraries": [)" +
                            libraries + "]}\n");
        // The loader version names its libraries only by Maven coordinate and repository URL, with
        // no downloads block. Its mainClass and empty game arguments sit on top of what it
        // inherits from "1.20.1".
        Write("loader-1.20.1", R"({"id": "loader-1.20.1", "inheritsFrom": "1.20.1",
            "mainClass": "net.fabricmc.loader.impl.launch.knot.KnotClient", "arguments": {"game": []},
            "libraries": [{"name": "org.ow2.asm:asm:9.7.1", "url": "https://maven.fabricmc.net/"},
                          {"name": "net.fabricmc:intermediary:1.20.1", "url": "https://maven.fabricmc.net/"},
                          {"name": "net.fabricmc:fabric-loader:0.16.10", "url": "https://maven.fabricmc.net/"}]})");
        // These paths follow the Maven layout of the coordinates above: for example,
        // "org.ow2.asm:asm:9.7.1" becomes org/ow2/asm/asm/9.7.1/asm-9.7.1.jar.
        for (const char* path :
             {"org/ow2/asm/asm/9.7.1/asm-9.7.1.jar", "net/fabricmc/intermediary/1.20.1/intermediary-1.20.1.jar",
              "net/fabricmc/fabric-loader/0.16.10/fabric-loader-0.16.10.jar"}) {
            stdfs::create_directories(stdfs::path(root_ + "/libraries/" + path).parent_path());
            std::ofstream(root_ + "/libraries/" + path) << "jar";
        }
        stdfs::create_directories(root_ + "/assets/log_configs");
        std::ofstream(root_ + "/assets/log_configs/client-1.12.xml") << "<Configuration/>";
        // This relies on Write("1.20.1", ...) having already created versions/1.20.1, because an
        // ofstream does not create directories.
        std::ofstream(root_ + "/versions/1.20.1/1.20.1.jar") << "jar";
    }
    ~GameFolder() {
        // The error_code overload keeps the destructor from throwing if the folder cannot be fully
        // removed.
        std::error_code ec;
        stdfs::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

    // This launches the inheriting loader version, so both the command build and the launch
    // resolve the parent version as well. /bin/true stands in for Java, so the spawned child exits
    // at once.
    tavlok::LaunchOptions Options() const {
        tavlok::LaunchOptions options;
        options.version = "loader-1.20.1";
        options.javaPath = kStandInJava;
        options.playerName = "Steve";
        options.memoryMb = "4096";
        return options;
    }

private:
    void Write(const std::string& id, const std::string& json) const {
        stdfs::create_directories(root_ + "/versions/" + id);
        std::ofstream(root_ + "/versions/" + id + "/" + id + ".json") << json;
    }

    std::string root_;
};

GameFolder& Game() {
    static GameFolder game;
    return game;
}

void BuildCommand(benchmark::State& state) {
    const tavlok::LaunchOptions options = Game().Options();
    for (auto _ : state) {
        // The whole command is rebuilt from the files on disk in every iteration. A non-empty
        // error marks the run skipped instead of timing a refused build.
        tavlok::JavaCommand command = tavlok::BuildJavaCommand(Game().root(), options);
        if (!command.error.empty()) state.SkipWithError("the command was refused");
        benchmark::DoNotOptimize(command.arguments.data());
    }
}

void LaunchToExec(benchmark::State& state) {
    tavlok::ChildProcess child;
    tavlok::LogFile log;
    tavlok::GameLauncher launcher(Game().root(), child, log);
    const tavlok::LaunchOptions options = Game().Options();
    // A return of zero or less counts as a failed launch, both in this warm-up and inside the
    // loop.
    if (launcher.LaunchGame(options) <= 0) state.SkipWithError("the launch failed");  // unpacks the natives once
    for (auto _ : state) {
        if (launcher.LaunchGame(options) <= 0) state.SkipWithError("the launch failed");
    }
}

void SpawnToExec(benchmark::State& state) {
    // The command is built once, outside the loop, so only the spawn itself is timed. It uses the
    // same arguments, working folder, discarded streams and new session as the launch, which makes
    // the two directly comparable.
    const tavlok::JavaCommand command = tavlok::BuildJavaCommand(Game().root(), Game().Options());
    tavlok::process::SpawnRequest request;
    request.program = kStandInJava;
    request.arguments = command.arguments;
    request.workDir = Game().root();
    request.streams = tavlok::process::ChildStreams::Discard;
    request.newSession = true;
    for (auto _ : state) {
        if (tavlok::process::Spawn(request).status != tavlok::process::SpawnStatus::Started)
            state.SkipWithError("the spawn failed");
    }
}

BENCHMARK(BuildCommand)->Name("command_line_1.20_80_child/ours")->Unit(benchmark::kMicrosecond);
// Both launch benchmarks run a fixed 300 iterations, so each spawns the same number of child
// processes and their times are compared over equal work.
BENCHMARK(LaunchToExec)->Name("launch_to_exec_1.20_80_child/ours")->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(SpawnToExec)
    ->Name("launch_to_exec_1.20_80_child/posix_spawn")
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
