#pragma once

#include <string_view>

// How this host spells the things that differ between operating systems. Everything that builds a
// path, a class path or a Java location uses these names instead of writing the characters itself.
namespace tavlok::host {

inline constexpr char kPathSeparatorChar = '/';
inline constexpr std::string_view kPathSeparator = "/";
inline constexpr std::string_view kClassPathSeparator = ":";
inline constexpr std::string_view kJavaExecutable = "java";
inline constexpr std::string_view kJavaInRuntime = "bin/java";
inline constexpr std::string_view kOsName = "linux";
inline constexpr std::string_view kNativeLibraryExtension = ".so";
inline constexpr std::string_view kShellScriptExtension = ".sh";
inline constexpr std::string_view kGameFolderName = ".minecraft";

}  // namespace tavlok::host
