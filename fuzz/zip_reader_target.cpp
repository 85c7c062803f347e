// The zip reader on arbitrary bytes: the input is written as an archive file into a fresh temporary folder,
// opened, its entries listed and each read to its end; then every entry is extracted below a folder of that
// temporary folder, and nothing may land anywhere else. Only the reading calls of ZipReader are used.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/diagnostics.h"
#include "support/temp_folder.h"
#include "system/zip_reader.h"

namespace {

namespace stdfs = std::filesystem;

// Small caps keep a run fast: an archive that inflates a few bytes into many megabytes is read only so far.
constexpr std::uint64_t kEntryLimit = 1 << 20;
constexpr std::int64_t kReadLimit = 8 << 20;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "zip fuzz: %s: %s\n", what, detail.c_str());
    std::abort();
}

// The calls only have to come back whole; what each one answers about hostile bytes does not matter here.
void ReadEverything(const std::string& archive) {
    tavlok::ZipReader reader;
    if (!reader.Open(archive)) return;
    std::int32_t count = 0;
    (void)reader.GetEntryCount(count);
    std::int64_t total = 0;
    do {
        tavlok::Text name;
        bool whole = true;
        (void)reader.GetCurrentEntryName(name, &whole);
        if (!reader.OpenCurrentEntry()) continue;
        tavlok::Bytes bytes;
        std::int32_t got = 0;
        while (total < kReadLimit && (got = reader.ReadCurrentEntry(bytes, 65536)) > 0) total += got;
        (void)reader.CloseCurrentEntry();
    } while (total < kReadLimit && reader.GoToNextEntry());
    (void)reader.Close();
}

void ExtractEverything(const std::string& archive, const std::string& folder) {
    tavlok::ZipReader reader;
    if (!reader.Open(archive)) return;
    reader.SetEntrySizeLimit(kEntryLimit);
    do {
        tavlok::Text name;
        bool whole = true;
        if (!reader.GetCurrentEntryName(name, &whole) || !whole) continue;
        // Entry names reach the file system only through the extraction below a folder, as every caller's do;
        // a refusal is an answer like any other.
        (void)reader.ExtractCurrentEntryBelow(folder, name);
    } while (reader.GoToNextEntry());
    (void)reader.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Refused names are reported; here they are expected.
    tavlok::ProblemSink previous = tavlok::SetProblemSink([](std::string_view) {});
    tavlok::test::TempFolder temp;
    temp.WriteFile("input.zip", std::string_view(reinterpret_cast<const char*>(data), size));
    // Extraction goes a few levels down, so that a name that climbs out of its folder is seen here.
    const std::string out = temp / "a/b/c/out";
    temp.MakeFolder("a/b/c/out");

    ReadEverything(temp / "input.zip");
    ExtractEverything(temp / "input.zip", out);

    std::error_code ec;
    for (auto it = stdfs::recursive_directory_iterator(temp.path(), ec); !ec && it != stdfs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string();
        const bool inside = path == temp / "input.zip" || path == temp / "a" || path == temp / "a/b" ||
                            path == temp / "a/b/c" || path == out || path.starts_with(out + "/");
        if (!inside) Fail("a file landed outside the extraction folder", path);
        if (it->is_symlink(ec)) Fail("extraction made a symbolic link", path);
    }
    if (ec) Fail("the temporary folder cannot be listed", ec.message());
    tavlok::SetProblemSink(previous);
    return 0;
}
