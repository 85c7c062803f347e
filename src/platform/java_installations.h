#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/text.h"

// A read-only view of the Java runtimes installed on this machine, answering the questions Java detection
// asks of the Windows registry. There is no registry here: the runtime the user gets when typing `java` (the
// first one on PATH, followed through its symbolic links, e.g. /usr/bin/java -> /etc/alternatives/java ->
// /usr/lib/jvm/java-17-openjdk-amd64/bin/java) stands for the registered one, and when PATH has none, the
// first runtime in the system's JVM folder does. Each runtime is described by the `release` file in its
// home folder. All paths are GBK.
namespace tavlok {

// The registry root that holds the Java keys (HKEY_LOCAL_MACHINE); no other root has any.
inline constexpr int kRegistryLocalMachine = 4;
// The key of the installed runtimes; its value "CurrentVersion" names the default one, whose subkey holds
// "JavaHome".
inline constexpr std::string_view kJavaRegistryKey = "SOFTWARE\\JavaSoft\\Java Runtime Environment";
inline constexpr std::string_view kCurrentVersionValue = "CurrentVersion";
inline constexpr std::string_view kJavaHomeValue = "JavaHome";
// What "CurrentVersion" answers for a default runtime whose `release` file names no version.
inline constexpr std::string_view kUnversionedRuntime = "default";

// Where runtimes are looked for. The defaults are this machine's; tests point both at trees of their own.
struct JavaInstallationRoots {
    // The program search path as PATH spells it (folders separated by ":"); nullopt: the process's PATH.
    std::optional<std::string> searchPath;
    // The folder in which the system's packages install their runtimes.
    Text jvmFolder = "/usr/lib/jvm";
};

class JavaInstallations {
public:
    JavaInstallations() = default;
    explicit JavaInstallations(JavaInstallationRoots roots) : roots_(std::move(roots)) {}

    // Registry paths name a key and a value: the text after the last "\" is the value's name. Under root
    // kRegistryLocalMachine, kJavaRegistryKey + "\CurrentVersion" gives the default runtime's JAVA_VERSION
    // (kUnversionedRuntime when its `release` file has none), and kJavaRegistryKey + "\" + that text +
    // "\JavaHome" its home folder, without a closing "/". Key names ignore letter case, as the registry's
    // do. Every other path, and both when no runtime is found, give "".
    Text ReadRegistryText(int root, std::string_view path) const;

    // The default runtime's home folder; "" when there is none. A `java` on PATH counts when it resolves
    // to <home>/bin/java below a folder other than "/" (a /usr/bin/java that is itself a launcher script
    // names no runtime home); a Java 8 <home>/jre/bin/java gives <home>. Otherwise the first folder of the
    // JVM folder, in name order and through its links, that holds bin/java or jre/bin/java.
    Text DefaultJavaHome() const;

    // Every executable `java` of the search path, in search order, as folder + "/java" (links not
    // resolved). Empty and relative folders of the path are skipped: they would mean the current folder,
    // which a launcher started from a desktop does not choose.
    std::vector<Text> JavaOnSearchPath() const;

private:
    std::vector<std::string> SearchFolders() const;

    JavaInstallationRoots roots_;
};

// The path with every symbolic link, "." and ".." resolved; "" when it does not lead anywhere.
Text ResolveLinks(std::string_view path);

// True for a symbolic link itself (not what it leads to).
bool IsSymbolicLink(std::string_view path);

// True for a regular file (links followed) that this user may run.
bool IsExecutableFile(std::string_view path);

}  // namespace tavlok
