/*
 * Writes GBK text to the terminal as UTF-8, one line per call.
 */
#include "platform/console.h"

#include <cstdio>
#include <string>

#include "platform/codec.h"

namespace tavlok {
namespace {

void WriteLine(std::FILE* stream, std::string_view gbkText) {
    std::string line = codec::GbkToUtf8(gbkText);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stream);
    // Flushed at once, so each line appears as soon as it is written.
    std::fflush(stream);
}

}  // namespace

void WriteConsoleLine(std::string_view gbkText) { WriteLine(stdout, gbkText); }
void WriteErrorLine(std::string_view gbkText) { WriteLine(stderr, gbkText); }

}  // namespace tavlok
