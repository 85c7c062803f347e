#pragma once

#include <string_view>
#include <vector>

#include "platform/java_installations.h"
#include "platform/text.h"

// Finding the installed Java runtimes and telling their bitness. The runtime that `java` on PATH starts
// (see platform/java_installations.h) stands for the registered one; the runtimes beside it in its parent
// folder (on most systems /usr/lib/jvm) are the ones listed.
namespace tavlok {

struct JavaEntry {
    Text javaVersion;  // JAVA_VERSION of the runtime's `release` file; "" when absent
    Text path;         // the runtime's bin/java
    Text bits;         // "64" or "32" from OS_ARCH, carried over from the entry before when it is unknown
};

// The runtimes the window offers in its Java selection box. Used from the window's thread only.
extern std::vector<JavaEntry> g_javaList;

// "64" for the OS_ARCH of a 64-bit machine ("amd64", "x86_64", "aarch64", ...), "32" for a 32-bit one
// ("i386", "i586", "i686", "x86", "arm"), "" for anything else.
Text BitsFromOsArch(std::string_view osArch);

// Appends the runtimes found beside the default runtime's home, one per subfolder that holds bin/java (or,
// in the Java 8 layout without it, jre/bin/java), in name order; hidden and empty folders are skipped.
// A runtime reached through several names (a symbolic link beside its folder, such as
// java-1.17.0-openjdk-amd64 -> java-17-openjdk-amd64) is listed once, under its folder's own name. Returns
// -1 (nothing appended) when there is no default runtime, otherwise 0. The list is not emptied first.
int FindJavaRuntimes(const JavaInstallations& installations, std::vector<JavaEntry>& list);

// "64", "32" or "-1" from OS_ARCH of the `release` file of the runtime whose launcher `javaPath` is; the
// path may be a link (/usr/bin/java) or the Java 8 jre/bin/java.
Text GetJavaBitness(std::string_view javaPath);

// Replaces `list` with the executable `java` files of the search path, in search order, each once (a folder
// reached twice through links counts once). Returns the count.
int FindJavaOnPath(const JavaInstallations& installations, std::vector<Text>& list);

}  // namespace tavlok
