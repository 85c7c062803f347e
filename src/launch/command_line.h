#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

// The Java command line of the game: JVM options, natives folder, class path with the client jar, main
// class, the extra game arguments and the version's game-argument template with its ${...} placeholders
// filled in.
//
// The command is built as a list of arguments from the start and handed to the process layer as such: no
// shell and no command-line parser ever sees it. Every placeholder value (a player name, a path, a title)
// is one argument, or part of one, whatever blanks, quotes or "--" it holds, so it cannot add or remove
// options. Only the texts the user types as lists of options (the JVM options, the extra game arguments)
// are split, with the rules the game's own launcher applied to such texts (see SplitCommandLineArguments).
// The text forms (CommandLineText, BatchScript) are made from that list for display and for scripts.
//
// The command holds the access token: it is never logged or reported here.
namespace tavlok {

// What the game is started with; the first sixteen arguments of a launch.
struct CommandLineOptions {
    Text version;   // the version id: folder and file names under versions/
    Text javaPath;  // the Java runtime's launcher (bin/java)
    Text playerName;
    Text accessToken;    // empty: a random token is made (offline play)
    Text uuid;           // empty: the offline player id
    Text memoryMb;       // the maximum heap in MB as the user typed it
    Text jvmArgs;        // JVM options placed first
    Text extraJvmArgs;   // further JVM options after them
    Text extraGameArgs;  // game arguments placed ahead of the template
    Text jvmTailArgs;    // options placed after the class path, before the main class
    Text height;
    Text width;
    Text server;                     // "host" or "host:port": a server to join at start
    int isolated = 0;                // non-zero: versions/<version> is the game directory
    int ignoreMissingLibraries = 0;  // 1: only the libraries that exist go on the class path
    Text title;                      // makes the version label shown by the game
};

// The texts a check gives in place of a command.
inline constexpr std::string_view kEmptyPlayerNameText = "游戏昵称为空，请检查设置后重试";
inline constexpr std::string_view kBadMemoryText = "游戏内存分配错误，请检查设置是否正确";
inline constexpr std::string_view kJavaMissingText = "Java虚拟机不存在，请检查路径是否正常";
inline constexpr std::string_view kColonInGameFolderText = "游戏文件夹的路径含有冒号，Java无法使用，请换一个文件夹";
inline constexpr std::string_view kUnofficialFormatText = "启动核心不支持非官方体启动，若启动则需要转换格式";
inline constexpr std::string_view kNoGameArgumentsText = "取minecraftArguments失败";

// The text that follows the title in the version label the game shows.
inline constexpr std::string_view kVersionLabelSuffix = "KX 2.6.910";

// The heap must be larger than this many MB.
inline constexpr int kMinimumHeapMb = 512;

struct JavaCommand {
    Text error;                   // one of the check texts above; nothing else is set then
    std::vector<Text> arguments;  // the Java runtime's arguments after its own path, one element each
    Text accessToken;             // the token the arguments carry (a random one for offline play), to be masked
};

// Builds the command of `options` from the version files below `gameDir`. The checks come in this order,
// and the first that fails gives its text: an empty player name; a heap that reads as kMinimumHeapMb or
// less, or as more than a 32-bit count can hold; a Java path that is not an executable file; a game folder
// whose path holds ":" (the class-path separator, which Java cannot escape); a version file of the chain in
// the patches layout ("root"); then kNoGameArgumentsText when the version has no game-argument template,
// when a file of its chain is missing or no JSON object, when its inheritance is cut short (a cycle, a
// parent name that cannot be a folder name, too many levels), or when no file of the chain names a main
// class.
JavaCommand BuildJavaCommand(std::string_view gameDir, const CommandLineOptions& options);

// The command as text: BuildJavaCommand's error text when a check fails; otherwise with `batch` 1 a shell
// script that runs the Java runtime with it (BatchScript), else the arguments as CommandLineText shows them.
Text BuildCommandLine(std::string_view gameDir, const CommandLineOptions& options, int batch = 0);

// The arguments joined with one blank, each one that holds anything but letters, digits and _@%+=:,./- in
// single quotes (a "'" inside as '\''), so the text reads as the shell would take it.
Text CommandLineText(const std::vector<Text>& arguments);

// "#!/bin/sh", then a line that execs the Java runtime with the arguments, every element single-quoted.
Text BatchScript(std::string_view javaPath, const std::vector<Text>& arguments);

// Splits a typed list of options into arguments: blanks (space, tab) separate outside double quotes;
// double quotes group and are dropped; inside quotes "" is one literal quote; backslashes are literal
// unless a run of them comes before a double quote, where each pair gives one backslash and an odd one
// left over makes the quote literal. Two-byte GBK characters are taken whole.
std::vector<Text> SplitCommandLineArguments(std::string_view text);

// The heap in MB as the user typed it is read: full-width characters as their ASCII forms, leading blanks
// skipped, an optional sign, then the digits up to the first other character (0 when there are none). A
// value beyond the 32-bit range stops at 2147483648 (or its negative), one past what a heap check passes.
std::int64_t ReadMemoryMb(std::string_view memoryMb);

// The major version of the Java runtime whose launcher `javaPath` is, from JAVA_VERSION in the runtime's
// `release` file (links resolved; "1.8.0_392" is 8, "17.0.15" is 17); 0 when it cannot be told.
int JavaMajorVersion(std::string_view javaPath);

// The bitness of the runtime ("64" or "32") that decides library rules and natives; "" when unknown.
Text JavaArch(std::string_view javaPath);

// A number from low to high (high 0 counts as 2147483647), every one equally likely, from the system's random
// source. Without one (getrandom and /dev/urandom both refused) the number comes from a generator seeded by
// the clock's readings and a count of the calls, and that is reported: such a number can be guessed.
std::uint32_t RandomInRange(int low, int high, const Clock& clock = SystemClock());

// n characters, each a digit, an upper-case or a lower-case letter (each kind one time in three), drawn as
// RandomInRange draws; the offline access token. Reported once per text when it had to come from the clock.
Text RandomAlnumText(int n, const Clock& clock = SystemClock());

// The offline player id: the MD5 digest of the GBK bytes of "OFFLinePlayer:" + name as 32 upper-case
// hexadecimal digits; "" when no MD5 is available.
Text OfflinePlayerId(std::string_view playerName);

// Removes the later repeats of an option, each with its value, so the first one wins. An option is a
// word that begins with "--" (at the start of the text or after a blank, outside double quotes); its
// name is the rest of the word, and its value runs up to the next option. Blanks before a removed option
// stay.
Text RemoveRepeatedOptions(std::string_view text);

}  // namespace tavlok
