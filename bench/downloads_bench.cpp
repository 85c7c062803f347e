// The two costs of completing a game's files, each against a reference in the same run:
// - the missing-file list of a 1.20-shaped version (80 libraries, natives, client jar, an asset index of 4,000
//   objects) with every file present, as the launch button asks before each start, against a minimal
//   reference that parses the index and the version file with nlohmann-json and stats every path;
// - DownloadFile of 100 MB from a loopback server against the curl command line writing the same file;
// - the completion of 200 missing files of 16 KB from a loopback HTTPS mirror, one after another (with their
//   sizes and SHA-1s, as the version data gives them), against one curl process fetching the same 200 URLs
//   over one kept-alive connection. Each round of ours runs on a thread of its own, so, like curl, it starts
//   with no connection and pays for one handshake; the per_file column is the time of one file.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "launch/download_source.h"
#include "launch/file_download.h"
#include "platform/digest.h"
#include "support/loopback_server.h"
#include "support/ratio_reporter.h"

extern char** environ;

namespace {

constexpr int kLibraries = 80;
constexpr int kAssets = 4000;
constexpr size_t kBigBody = 100u * 1000 * 1000;

// A made-up but well-formed SHA-1 text for item i of a kind.
std::string FakeSha1(int kind, int i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex(40, '0');
    unsigned value = static_cast<unsigned>(kind * 7919 + i) * 2654435761u;
    for (int k = 0; k < 40; ++k) {
        hex[k] = kDigits[(value >> ((k % 8) * 4)) & 0xF];
        if (k % 8 == 7) value = value * 1103515245u + 12345u;
    }
    return hex;
}

std::string Artifact(const std::string& path, int i) {
    return R"({"artifact": {"path": ")" + path + R"(", "sha1": ")" + FakeSha1(1, i) +
           R"(", "size": 123456, "url": "https://libraries.minecraft.net/)" + path + R"("}})";
}

// 1.20's layout: LWJGL modules as a plain jar and one jar per system with an "os" rule, filled up with
// ordinary libraries; the paths of every library file this host uses go to `files`.
std::string VersionFile(std::vector<std::string>& files) {
    static const char* kSystems[][2] = {
        {"natives-linux", "linux"}, {"natives-macos", "osx"}, {"natives-windows", "windows"}};
    std::string libraries;
    int count = 0;
    auto add = [&](const std::string& library) { libraries += (count++ ? ",\n" : "") + library; };
    for (const char* module : {"lwjgl", "lwjgl-glfw", "lwjgl-jemalloc", "lwjgl-openal", "lwjgl-opengl", "lwjgl-stb"}) {
        const std::string base = std::string("org/lwjgl/") + module + "/3.3.1/" + module + "-3.3.1";
        add(R"({"downloads": )" + Artifact(base + ".jar", count) + R"(, "name": "org.lwjgl:)" + module + R"(:3.3.1"})");
        files.push_back("libraries/" + base + ".jar");
        for (const auto& system : kSystems) {
            add(R"({"downloads": )" + Artifact(base + "-" + system[0] + ".jar", count) + R"(, "name": "org.lwjgl:)" +
                module + ":3.3.1:" + system[0] + R"(", "rules": [{"action": "allow", "os": {"name": ")" + system[1] +
                R"("}}]})");
            if (std::string(system[1]) == "linux") files.push_back("libraries/" + base + "-" + system[0] + ".jar");
        }
    }
    for (int i = 0; count < kLibraries; ++i) {
        const std::string name = "library" + std::to_string(i), version = "1.0." + std::to_string(i);
        const std::string path = "com/example/" + name + "/" + version + "/" + name + "-" + version + ".jar";
        add(R"({"downloads": )" + Artifact(path, count) + R"(, "name": "com.example:)" + name + ":" + version +
            R"("})");
        files.push_back("libraries/" + path);
    }
    files.push_back("versions/1.20.1/1.20.1.jar");
    return R"({"id": "1.20.1", "mainClass": "net.minecraft.client.main.Main",
  "assetIndex": {"id": "5", "sha1": ")" +
           FakeSha1(2, 0) + R"(", "url": "https://piston-meta.mojang.com/v1/packages/x/5.json"},
  "logging": {"client": {"file": {"id": "client-1.12.xml", "url": "https://piston-data.mojang.com/v1/objects/x/client-1.12.xml"}}},
  "downloads": {"client": {"sha1": ")" +
           FakeSha1(3, 0) + R"(", "url": "https://piston-data.mojang.com/v1/objects/x/client.jar"}},
  "libraries": [
)" + libraries +
           "]}\n";
}

std::string IndexFile(std::vector<std::string>& files) {
    std::string json = "{\"objects\": {";
    for (int i = 0; i < kAssets; ++i) {
        const std::string hash = FakeSha1(4, i);
        json += (i ? ",\n" : "\n") + std::string("\"minecraft/sounds/block/sound") + std::to_string(i) +
                ".ogg\": {\"hash\": \"" + hash + "\", \"size\": " + std::to_string(1000 + i) + "}";
        files.push_back("assets/objects/" + hash.substr(0, 2) + "/" + hash);
    }
    return json + "\n}}\n";
}

// A game folder in which every file of the version is present.
class GameFolder {
public:
    GameFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlok-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        std::vector<std::string> files;
        Write("versions/1.20.1/1.20.1.json", VersionFile(files));
        Write("assets/indexes/5.json", IndexFile(files));
        Write("assets/log_configs/client-1.12.xml", "<Configuration/>");
        for (const std::string& file : files) Write(file, "");
    }
    ~GameFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }

private:
    void Write(const std::string& relative, const std::string& bytes) {
        const std::filesystem::path path = std::filesystem::path(root_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string root_;
};

GameFolder& TheGame() {
    static GameFolder game;
    return game;
}

void MissingFilesOurs(benchmark::State& state) {
    tavlok::DownloadSource source;
    source.Initialize();
    source.SelectSource(tavlok::SourceSecondMirror);
    std::vector<tavlok::DownloadItem> items;
    for (auto _ : state) {
        if (source.ListMissingFiles(TheGame().root(), "1.20.1", items) != 0) state.SkipWithError("files missing");
    }
}

// The least a launcher must do: parse both files, stat every library, native, client jar and object path.
void MissingFilesReference(benchmark::State& state) {
    const std::string& root = TheGame().root();
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    for (auto _ : state) {
        int missing = 0;
        struct stat st;
        auto check = [&](const std::string& path) { missing += ::stat(path.c_str(), &st) != 0; };
        const auto version = nlohmann::json::parse(slurp(root + "/versions/1.20.1/1.20.1.json"));
        for (const auto& library : version["libraries"]) {
            bool allowed = true;
            if (library.contains("rules"))
                for (const auto& rule : library["rules"])
                    if (rule.contains("os")) allowed = rule["os"].value("name", "") == "linux";
            if (allowed) check(root + "/libraries/" + library["downloads"]["artifact"]["path"].get<std::string>());
        }
        check(root + "/versions/1.20.1/1.20.1.jar");
        const auto index = nlohmann::json::parse(slurp(root + "/assets/indexes/5.json"));
        for (const auto& [name, object] : index["objects"].items()) {
            const std::string hash = object["hash"].get<std::string>();
            check(root + "/assets/objects/" + hash.substr(0, 2) + "/" + hash);
        }
        if (missing != 0) state.SkipWithError("files missing");
    }
}

struct Download {
    tavlok::test::LoopbackServer server;
    std::string folder;
    Download() {
        server.ServeBytes("/big", kBigBody);
        server.Start();
        folder = TheGame().root() + "/downloads";
        std::filesystem::create_directories(folder);
    }
};

Download& TheDownload() {
    static Download download;
    return download;
}

bool RunCurl(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"curl", "--silent", "--show-error", "--fail", "--http1.1"});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void DownloadOurs(benchmark::State& state) {
    const std::string url = TheDownload().server.Url("/big"), path = TheDownload().folder + "/ours.bin";
    for (auto _ : state) {
        if (tavlok::DownloadFile(url, path) != tavlok::DownloadOk) state.SkipWithError("download failed");
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBigBody));
}

void DownloadCurl(benchmark::State& state) {
    const std::string url = TheDownload().server.Url("/big"), path = TheDownload().folder + "/curl.bin";
    for (auto _ : state) {
        if (!RunCurl({"--output", path, url})) state.SkipWithError("curl failed");
        state.PauseTiming();
        std::filesystem::remove(path);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBigBody));
}

constexpr int kSmallFiles = 200;
constexpr size_t kSmallFileBytes = 16 * 1024;

std::string SmallFileBody(int i) { return std::string(kSmallFileBytes, static_cast<char>('a' + i % 26)) + std::to_string(i); }

std::string HexOf(const tavlok::Sha1Value& value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : value) hex.append({kDigits[byte >> 4], kDigits[byte & 0xF]});
    return hex;
}

// A mirror on loopback HTTPS serving objects/<n>; it keeps a connection for as many requests as a real
// mirror would (its library's default of five would make every client reconnect all the time).
struct SmallFiles {
    tavlok::test::TestTransport transport;
    tavlok::test::LoopbackServer server{tavlok::test::LoopbackServer::Security::TrustedTls};
    std::vector<std::string> urls, sha1s;
    std::vector<std::int64_t> sizes;
    std::string folder;
    SmallFiles() {
        server.server().set_keep_alive_max_count(1000);
        server.server().Get(R"(/objects/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(SmallFileBody(std::stoi(request.matches[1].str())), "application/octet-stream");
        });
        server.Start();
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string body = SmallFileBody(i);
            urls.push_back(server.Url("/objects/" + std::to_string(i)));
            sha1s.push_back(HexOf(tavlok::Sha1Digest(body).value()));
            sizes.push_back(static_cast<std::int64_t>(body.size()));
        }
        folder = TheGame().root() + "/small";
        std::filesystem::create_directories(folder);
    }
    std::string Path(const char* who, int i) const { return folder + "/" + who + "-" + std::to_string(i) + ".bin"; }
    void RemoveAll() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path());
    }
};

SmallFiles& TheSmallFiles() {
    static SmallFiles files;
    return files;
}

void PerFile(benchmark::State& state) {
    state.counters["per_file"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSmallFiles,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void SmallFilesOurs(benchmark::State& state) {
    const SmallFiles& files = TheSmallFiles();
    for (auto _ : state) {
        bool ok = true;
        std::thread worker([&] {
            for (int i = 0; i < kSmallFiles && ok; ++i) {
                tavlok::DownloadChecks checks;
                checks.sha1 = files.sha1s[i];
                checks.size = files.sizes[i];
                ok = tavlok::DownloadFile(files.urls[i], files.Path("ours", i), {}, std::nullopt, {}, 0, checks) ==
                     tavlok::DownloadOk;
            }
        });
        worker.join();
        if (!ok) state.SkipWithError("download failed");
        state.PauseTiming();
        files.RemoveAll();
        state.ResumeTiming();
    }
    PerFile(state);
}

void SmallFilesCurl(benchmark::State& state) {
    const SmallFiles& files = TheSmallFiles();
    std::vector<std::string> arguments = {"--cacert", tavlok::test::TestCaFile()};
    for (int i = 0; i < kSmallFiles; ++i) arguments.insert(arguments.end(), {"--output", files.Path("curl", i), files.urls[i]});
    for (auto _ : state) {
        if (!RunCurl(arguments)) state.SkipWithError("curl failed");
        state.PauseTiming();
        files.RemoveAll();
        state.ResumeTiming();
    }
    PerFile(state);
}

BENCHMARK(MissingFilesOurs)->Name("missing_files_1.20/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MissingFilesReference)
    ->Name("missing_files_1.20/nlohmann_stat")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(DownloadOurs)->Name("download_100mb/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DownloadCurl)->Name("download_100mb/curl")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SmallFilesOurs)->Name("files_200x16k_https/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SmallFilesCurl)->Name("files_200x16k_https/curl")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
