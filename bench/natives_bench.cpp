// Unpacking a natives archive against the unzip command line, which does the same job in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <zip.h>
#include <zlib.h>

#include "launch/libraries.h"
#include "support/ratio_reporter.h"

namespace {

constexpr int kEntries = 200;
// 200 entries of 100 KiB each: 20,480,000 bytes unpacked, the figure every SetBytesProcessed uses
// per iteration.
constexpr std::size_t kEntryBytes = 100 * 1024;  // 200 entries, 20 MB unpacked

// Bytes that deflate about as well as shared libraries do (roughly to half).
std::string CodeLikeBytes(std::size_t size, std::uint32_t seed) {
    // A linear congruential generator seeded from the entry index, so every entry gets its own
    // reproducible bytes.
    std::string bytes(size, '\0');
    // Scrambles the seed and adds one, so seed 0 still starts from a nonzero state.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        // When bit 24 is set, a byte is taken from a small fixed table by bits 16 to 18, otherwise
        // the state's bits 8 to 15 are used; the repeated table bytes are what let deflate shrink
        // the data.
        bytes[i] = static_cast<char>((state >> 24) & 1 ? "\x00\x48\x89\x8b\xe8\xff\x0f\x01"[(state >> 16) & 7]
                                                       : static_cast<char>(state >> 8));
    }
    return bytes;
}

// A scratch folder with the archive, removed at exit.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavlok-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        archive_ = root_ + "/natives.jar";
        // APPEND_STATUS_CREATE starts a new archive at this path.
        zipFile zf = zipOpen64(archive_.c_str(), APPEND_STATUS_CREATE);
        if (!zf) throw std::runtime_error("cannot write the archive");
        // Zero-initialized, so every entry gets the same empty date and attributes.
        zip_fileinfo info{};
        for (int i = 0; i < kEntries; ++i) {
            std::string name = "linux/x64/org/lwjgl/lib" + std::to_string(i) + ".so";
            std::string data = CodeLikeBytes(kEntryBytes, static_cast<std::uint32_t>(i));
            zipOpenNewFileInZip(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION);
            zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
            zipCloseFileInZip(zf);
        }
        // Closing writes the central directory; the archive is complete only after this.
        zipClose(zf, nullptr);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    const std::string& root() const { return root_; }
    const std::string& archive() const { return archive_; }

private:
    std::string root_;
    std::string archive_;
};

// Built on the first call by any benchmark and shared by all four; the folder is removed at
// program exit.
const Scratch& Files() {
    static Scratch scratch;
    return scratch;
}

// First unpacking: the folder is emptied (untimed) before every run.
void FirstOurs(benchmark::State& state) {
    // Each benchmark unpacks into its own subfolder, so neither sees the other's files.
    const std::string folder = Files().root() + "/first-ours";
    for (auto _ : state) {
        // Removing the folder is left out of the timing, so each timed run starts with no unpacked
        // files.
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
        if (tavlok::ExtractArchive(Files().archive(), folder, true).written != kEntries)
            state.SkipWithError("not every entry was written");
    }
    // For example 10 iterations report 10 × 200 × 102,400 = 204,800,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntries * kEntryBytes);
}

void FirstUnzip(benchmark::State& state) {
    const std::string folder = Files().root() + "/first-unzip";
    // -o overwrites without asking and -q silences the listing; the quotes keep each path as one
    // shell word.
    const std::string command = "unzip -o -q '" + Files().archive() + "' -d '" + folder + "'";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntries * kEntryBytes);
}

// Unpacking again over the files of the previous run, as every launch does.
void AgainOurs(benchmark::State& state) {
    const std::string folder = Files().root() + "/again-ours";
    // An untimed first unpacking, so every timed run finds all 200 files already there and must
    // still report each as written.
    tavlok::ExtractArchive(Files().archive(), folder, true);
    for (auto _ : state)
        if (tavlok::ExtractArchive(Files().archive(), folder, true).written != kEntries)
            state.SkipWithError("not every entry was written");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntries * kEntryBytes);
}

void AgainUnzip(benchmark::State& state) {
    const std::string command = "unzip -o -q '" + Files().archive() + "' -d '" + Files().root() + "/again-unzip'";
    // The same untimed first unpacking for unzip; its exit status is not checked.
    std::system(command.c_str());
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("unzip failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kEntries * kEntryBytes);
}

// unzip works in a child process, whose CPU time this process never sees: both sides are timed by the clock.
BENCHMARK(FirstOurs)->Name("natives_first_200x100KiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstUnzip)->Name("natives_first_200x100KiB/unzip")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AgainOurs)->Name("natives_again_200x100KiB/ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AgainUnzip)->Name("natives_again_200x100KiB/unzip")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return tavlok::bench::RunWithRatios(argc, argv); }
