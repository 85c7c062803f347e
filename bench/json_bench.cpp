// The JSON document against nlohmann-json and RapidJSON: parsing and writing an asset index of 4000 objects
// and a version file of about 50 KB, both generated in the shape of the real ones, and parsing 12000 reals.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <string>

#include "data/json_document.h"
#include "support/ratio_reporter.h"

namespace {

// A linear congruential step for each character, taking bits 16 to 19 of the new state. The output
// depends only on the seed, so a given seed always yields the same 40-digit text.
std::string Hex40(unsigned seed) {
    static const char digits[] = "0123456789abcdef";
    std::string hex(40, '0');
    for (char& c : hex) {
        seed = seed * 1103515245u + 12345u;
        c = digits[(seed >> 16) & 15];
    }
    return hex;
}

std::string AssetIndex() {
    std::string text = "{\"objects\": {";
    // Each entry has a distinct path and size: for example, i=2 gives sound name cave2.ogg with
    // size 1000+2*37=1074.
    for (unsigned i = 0; i < 4000; ++i) {
        if (i) text += ", ";
        text += "\"minecraft/sounds/ambient/cave/cave" + std::to_string(i) + ".ogg\": {\"hash\": \"" + Hex40(i) +
                "\", \"size\": " + std::to_string(1000 + i * 37) + "}";
    }
    return text + "}}";
}

std::string VersionFile() {
    std::string text =
        "{\"arguments\": {\"game\": [\"--username\", \"${auth_player_name}\", \"--version\", \"${version_name}\", "
        "{\"rules\": [{\"action\": \"allow\", \"features\": {\"is_demo_user\": true}}], \"value\": \"--demo\"}], "
        "\"jvm\": [{\"rules\": [{\"action\": \"allow\", \"os\": {\"name\": \"osx\"}}], \"value\": "
        "[\"-XstartOnFirstThread\"]}, \"-Djava.library.path=${natives_directory}\", \"-cp\", \"${classpath}\"]}, "
        "\"assetIndex\": {\"id\": \"5\", \"sha1\": \"" +
        Hex40(1) + "\", \"size\": 413192, \"totalSize\": 625181010, \"url\": \"https://example.invalid/5.json\"}, "
                   "\"assets\": \"5\", \"id\": \"1.20.1\", \"libraries\": [";
    // The size is checked before each entry is added, so the text passes 50*1024 bytes by at most
    // one library entry before the closing part is appended.
    for (unsigned i = 0; text.size() < 50 * 1024; ++i) {
        if (i) text += ", ";
        std::string name = "org.lwjgl:lwjgl-part" + std::to_string(i) + ":3.3.1";
        text += "{\"downloads\": {\"artifact\": {\"path\": \"org/lwjgl/lwjgl/3.3.1/lwjgl-part" + std::to_string(i) +
                "-3.3.1.jar\", \"sha1\": \"" + Hex40(i + 7) + "\", \"size\": " + std::to_string(700000 + i) +
                ", \"url\": \"https://libraries.example.invalid/org/lwjgl/lwjgl-part" + std::to_string(i) +
                ".jar\"}}, \"name\": \"" + name +
                "\", \"rules\": [{\"action\": \"allow\", \"os\": {\"name\": \"linux\"}}]}";
    }
    return text + "], \"mainClass\": \"net.minecraft.client.main.Main\", \"type\": \"release\"}";
}

// Reals of every kind a file holds: short ones that convert on the quick path, and long mantissas and large
// exponents that need the exact conversion.
std::string Numbers() {
    std::string text = "{\"points\": [";
    unsigned seed = 7;
    // The comma expression first advances the seed and then yields bits 8 to 31 of it, so each
    // value lies between 0 and 16,777,215.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFFFF; };
    for (unsigned i = 0; i < 4000; ++i) {
        if (i) text += ", ";
        // x is a short decimal such as 523.41. y joins three numbers of up to 8 digits each into a
        // mantissa of up to 24 digits. z takes an exponent from next()%600-300, so it ranges from
        // -300 to 299; for example, "87e-250".
        text += "{\"x\": " + std::to_string(next() % 100000) + "." + std::to_string(next() % 1000) +
                ", \"y\": -0." + std::to_string(next()) + std::to_string(next()) + std::to_string(next()) +
                ", \"z\": " + std::to_string(next() % 1000) + "e" + std::to_string(static_cast<int>(next() % 600) - 300) +
                "}";
    }
    return text + "]}";
}

const std::string kAssetIndex = AssetIndex();
const std::string kVersionFile = VersionFile();
const std::string kNumbers = Numbers();

// A fresh document is built and destroyed in every iteration, so allocation and teardown are timed
// along with parsing. The other two parsers are measured the same way.
void ParseOurs(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        tavlok::JsonDocument doc;
        bool ok = doc.Parse(text);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseNlohmann(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        auto doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseRapid(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str(), text.size());
        benchmark::DoNotOptimize(doc.HasParseError());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The text is parsed once, outside the loop, so only serialisation is timed. No byte count is set
// for the write benchmarks, so they are compared on time alone.
void WriteOurs(benchmark::State& state, const std::string& text) {
    tavlok::JsonDocument doc;
    doc.Parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(doc.ToText());
}

void WriteNlohmann(benchmark::State& state, const std::string& text) {
    auto doc = nlohmann::json::parse(text);
    for (auto _ : state) benchmark::DoNotOptimize(doc.dump());
}

// The buffer and writer are rebuilt each iteration, so the output buffer's growth is timed here as
// it is in the other writers.
void WriteRapid(benchmark::State& state, const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
}

BENCHMARK_CAPTURE(ParseOurs, asset_index, kAssetIndex)->Name("parse_asset_index/ours");
BENCHMARK_CAPTURE(ParseNlohmann, asset_index, kAssetIndex)->Name("parse_asset_index/nlohmann");
BENCHMARK_CAPTURE(ParseRapid, asset_index, kAssetIndex)->Name("parse_asset_index/rapidjson");
BENCHMARK_CAPTURE(ParseOurs, version, kVersionFile)->Name("parse_version_file/ours");
BENCHMARK_CAPTURE(ParseNlohmann, version, kVersionFile)->Name("parse_version_file/nlohmann");
BENCHMARK_CAPTURE(ParseRapid, version, kVersionFile)->Name("parse_version_file/rapidjson");
BENCHMARK_CAPTURE(ParseOurs, numbers, kNumbers)->Name("parse_numbers/ours");
BENCHMARK_CAPTURE(ParseNlohmann, numbers, kNumbers)->Name("parse_numbers/nlohmann");
BENCHMARK_CAPTURE(ParseRapid, numbers, kNumbers)->Name("parse_numbers/rapidjson");
BENCHMARK_CAPTURE(WriteOurs, asset_index, kAssetIndex)->Name("write_asset_index/ours");
BENCHMARK_CAPTURE(WriteNlohmann, asset_index, kAssetIndex)->Name("write_asset_index/nlohmann");
BENCHMARK_CAPTURE(WriteRapid, asset_index, kAssetIndex)->Name("write_asset_index/rapidjson");
BENCHMARK_CAPTURE(WriteOurs, version, kVersionFile)->Name("write_version_file/ours");
BENCHMARK_CAPTURE(WriteNlohmann, version, kVersionFile)->Name("write_version_file/nlohmann");
BENCHMARK_CAPTURE(WriteRapid, version, kVersionFile)->Name("write_version_file/rapidjson");

}  // namespace

// The checks run in order, and each GetCount reads the document right after the Parse it belongs
// to. Short-circuiting stops at the first failure. The version file is only required to parse,
// while the other two must also hold 4,000 entries.
int main(int argc, char** argv) {
    // The generated inputs must parse, or the figures mean nothing.
    tavlok::JsonDocument check;
    if (!check.Parse(kAssetIndex) || check.GetCount("objects") != 4000 || !check.Parse(kVersionFile) ||
        !check.Parse(kNumbers) || check.GetCount("points") != 4000) {
        std::fprintf(stderr, "json_bench: generated input did not parse\n");
        return 1;
    }
    return tavlok::bench::RunWithRatios(argc, argv);
}
