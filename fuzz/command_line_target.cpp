// The command-line builder over a game folder made from the input: the input is the version file of the
// version "fuzz" in a fresh game folder that also holds two parents it may inherit from (the test fixtures
// 1.12.2 and 1.20.1), beside a Java runtime whose launcher is a file that may be run (it never is). The
// builder must come back with a command or one of its error texts, in both text forms.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "launch/command_line.h"
#include "platform/diagnostics.h"
#include "support/temp_folder.h"

namespace {

namespace stdfs = std::filesystem;

std::string ReadFixture(const char* relative) {
    std::ifstream in(std::string(TAVLOK_FIXTURES_DIR) + "/" + relative, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "command-line fuzz: missing fixture %s\n", relative);
        std::abort();
    }
    return bytes;
}

const std::string kParent1122 = ReadFixture("versions/1.12.2/1.12.2.json");
const std::string kParent1201 = ReadFixture("versions/1.20.1/1.20.1.json");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlok;
    // What the builder reports about the files (a skipped log configuration) is expected here.
    ProblemSink previous = SetProblemSink([](std::string_view) {});

    test::TempFolder temp;
    temp.WriteFile("jdk/bin/java", "#!/bin/sh\n");
    stdfs::permissions(temp / "jdk/bin/java", stdfs::perms::owner_all);
    temp.WriteFile("jdk/release", "JAVA_VERSION=\"17.0.15\"\nOS_ARCH=\"x86_64\"\n");
    temp.WriteFile("game/versions/1.12.2/1.12.2.json", kParent1122);
    temp.WriteFile("game/versions/1.20.1/1.20.1.json", kParent1201);
    temp.WriteFile("game/versions/fuzz/fuzz.json", std::string_view(reinterpret_cast<const char*>(data), size));

    CommandLineOptions options;
    options.version = "fuzz";
    options.javaPath = temp / "jdk/bin/java";
    options.playerName = "Steve";
    options.accessToken = "token";
    options.uuid = "id";
    options.memoryMb = "1024";
    options.title = "fuzz";
    for (int ignoreMissing : {0, 1}) {
        options.ignoreMissingLibraries = ignoreMissing;
        for (int batch : {0, 1}) {
            if (BuildCommandLine(temp / "game", options, batch).empty()) {
                std::fprintf(stderr, "command-line fuzz: neither a command nor an error text\n");
                std::abort();
            }
        }
    }
    SetProblemSink(previous);
    return 0;
}
