#pragma once

#include <string>

namespace tavlok {

// A text of the program: GBK bytes (code page 936), any length, the empty text standing for "not given".
using Text = std::string;

// A counted run of raw bytes: file contents, answers of servers, pictures. Never converted.
using Bytes = std::string;

}  // namespace tavlok
