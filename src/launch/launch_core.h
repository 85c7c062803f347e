#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "launch/community.h"
#include "launch/file_download.h"
#include "launch/game_options.h"
#include "launch/java_detection.h"
#include "launch/mod_loaders.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/java_installations.h"
#include "platform/text.h"
#include "platform/url_scheme.h"

// The launch core's service object for the window: Java detection, the recommended heap, the installed
// versions, and the small services around them. One instance, g_launchCore, lives for the whole program.
namespace tavlok {

struct MemoryFigures {
    std::int64_t totalMb = 0;
    std::int64_t freeMb = 0;  // what the system can give without swapping (MemAvailable)
};

// What the launch core reads from around it. The defaults are this machine's; tests replace each.
struct LaunchCoreEnvironment {
    Text gameDir;                          // the game folder; "" until the program has set it
    std::string procRoot = "/proc";        // where the memory figures are read
    JavaInstallationRoots javaRoots;       // where Java runtimes are looked for
    std::optional<XdgFolders> xdgFolders;  // where URL handlers are registered; nullopt: the user's own
    const Clock* clock = nullptr;          // for the module log's time stamps; null: the machine's clock
    Text programPath;                      // whose embedded text ReadEmbeddedText reads; "": this program
    CommunityHosts community;              // where the community services are; empty: none is asked
};

// Kinds of GetMemoryStatus.
enum MemoryStatusKind {
    kTotalPhysicalMemory = 0,
    kAvailablePhysicalMemory = 1,
    kTotalVirtualMemory = 2,  // the launcher's own address space
    kAvailableVirtualMemory = 3,
    kTotalPageFile = 4,  // memory plus swap
    kAvailablePageFile = 5,
};

// The host of the outside authentication service that is addressed by a server id (kind 1 of
// GetAuthServerUrl and BuildAuthAgentArgument).
inline constexpr std::string_view kServerIdAuthHost = "auth.mc-user.com";

class LaunchCore {
public:
    LaunchCore() = default;
    explicit LaunchCore(LaunchCoreEnvironment environment) : environment_(std::move(environment)) {}
    // Copies are independent (texts and settings; the clock, when one was given, is only referred to).

    const Text& GameFolder() const { return environment_.gameDir; }
    void SetGameFolder(Text gameDir) { environment_.gameDir = std::move(gameDir); }

    // Java detection (see launch/java_detection.h), over this object's view of the installed runtimes.
    int FindJavaRuntimes(std::vector<JavaEntry>& list) const;
    Text GetJavaBitness(std::string_view javaPath) const;
    int FindJavaOnPath(std::vector<Text>& list) const;

    // True when `other` is newer than `current`: identical texts are not; otherwise the dot-separated
    // parts are compared as numbers (a part reads as its leading digits, 0 without any) over the shorter
    // count, and when all those are equal the other counts as newer (1.2 against 1.2.1 and the reverse).
    bool CompareVersions(std::string_view current, std::string_view other) const;

    // The heap in MB for a runtime of `bits` ("64", "32", anything else: the system's own bitness), from
    // the memory available now: 4096, 2048, 1024 or 512 for 64 bits, 1433, 1024 or 512 for 32 bits. The
    // figures read are left in `figures` when given.
    int RecommendHeapSize(std::string_view bits, MemoryFigures* figures = nullptr) const;

    // MB, rounded to the nearest, of a MemoryStatusKind; 0 for any other kind.
    std::int64_t GetMemoryStatus(int kind) const;

    // Sets the caption of one of the program's own windows (nothing before the window kit is up).
    void SetWindowCaption(WindowHandle window, std::string_view text) const;

    // Kind 1: https://<kServerIdAuthHost>:233/<serverId>/authserver (the id percent-encoded); kind 2: the
    // root without one closing "/" + "/api/yggdrasil/authserver". "" for other kinds, an empty server id,
    // and a root that is not an http or https address.
    Text GetAuthServerUrl(int kind, std::string_view serverId, std::string_view root = {}) const;

    // The last version of the inheritance chain of `version`; "" when there is none.
    Text GetBaseVersion(std::string_view version) const;

    // Appends the names of the folders in <game>/versions (empty ones only with `includeEmpty`; hidden
    // ones never), in name order. Returns the number appended.
    int ListInstalledVersions(std::vector<Text>& list, bool includeEmpty) const;

    // Puts `line` at the top of the module log (`file`, by default <game>/Module.log), newest first, with
    // "[date time] " before it when `withTime`; CR LF pairs are removed and the line trimmed. The file is
    // replaced atomically; one that exists but cannot be read is left alone.
    void AppendModuleLog(std::string_view line, std::string_view file = {}, bool withTime = false) const;

    // Gives memory the launcher no longer uses back to the system.
    void TrimWorkingSet() const;

    // The game's options.txt (see launch/game_options.h): <game>/options.txt, or with `perVersion` the one of
    // <game>/versions/<version>. Read: false, with `record` as it was, when the file is missing or cannot be
    // read. Write: rewrites the lines of the set fields; false when the file cannot be written, and without
    // touching a file that exists but cannot be read. A missing file is made (empty, as it has no lines).
    // A version name that cannot be a folder name gives false at once.
    bool ReadGameOptions(GameOptions& record, bool perVersion = false, std::string_view version = {}) const;
    bool WriteGameOptions(const GameOptions& record, bool perVersion = false, std::string_view version = {}) const;
    // Sets every field of `record` unset and returns a copy of it.
    GameOptions ResetGameOptions(GameOptions& record) const;

    // Content for a home page from the community services of the environment (see launch/community.h). Each
    // blocks for its requests, which `stop` ends early (as failed ones).
    int FetchPortalSlides(std::vector<SlideItem>& slides, std::stop_token stop = {}) const;
    int FetchNewsFeed(std::vector<NewsItem>& news, std::stop_token stop = {}) const;
    int FetchForumSlides(std::vector<SlideItem>& slides, std::stop_token stop = {}) const;
    Bytes FetchRandomPicture(int kind, std::stop_token stop = {}) const;

    // Copies every file (not the folders) of `source` into `target`, made with its missing levels,
    // replacing files there. Returns the number copied.
    int CopyFolderFiles(std::string_view source, std::string_view target) const;

    // Empties both lists and fills them with the files of <game>/mods, or with `perVersion` of
    // <game>/versions/<version>/mods: ".jar" and ".zip" files (exact case) into `archives`, every other
    // file into `others`, by name or with `fullPaths` as folder + "/" + name, in name order. Returns the
    // number of files; 0 for a version name that cannot be a folder name.
    int ListMods(bool perVersion, std::string_view version, std::vector<Text>& archives, std::vector<Text>& others,
                 bool fullPaths) const;

    // The JVM option that loads an authentication agent: "-javaagent:<jar>=" followed by the server id
    // (kind 1), the root with a closing "/" and "api/yggdrasil/" (kind 2), or the root as given (kind 3).
    // It is one argument of the game's process, so it carries no quotes. "" for other kinds, an empty jar
    // or option, a jar path holding "=" (the JVM would cut it there), and a root that is not http(s).
    Text BuildAuthAgentArgument(int kind, std::string_view jarPath, std::string_view serverId,
                                std::string_view root = {}) const;

    // Downloads one file with progress and an optional resumption (see launch/file_download.h).
    DownloadResult DownloadFile(std::string_view url, std::string_view path,
                                const DownloadProgressCallback& callback = {},
                                std::optional<std::int64_t> resumeOffset = std::nullopt,
                                std::string_view userAgent = {}, std::int32_t userValue = 0,
                                const DownloadChecks& checks = {}) const;

    // Makes `program` the user's handler of URLs of scheme `name` (see platform/url_scheme.h). False, with
    // nothing written, for a name that is not a URL scheme and the other refusals listed there.
    bool RegisterUrlProtocol(std::string_view name, std::string_view icon, std::string_view program) const;

    // The text that travels with the program, kept beside its executable as "<executable>.text" (ELF files
    // carry no resources a program can update); "" when there is none.
    Text ReadEmbeddedText() const;
    // Stores `text` with the executable `exePath`; false when that is no file or the text cannot be written.
    bool WriteEmbeddedText(std::string_view exePath, std::string_view text) const;

    // ---- Mod-loader versions and mod information (mod_loaders.cpp) ----
    //
    // Version names, and the ids and parents that installers and packs name, become folder names: one that
    // cannot be is refused (reported), never cleaned. The imports unpack into a new folder of their own inside
    // `workFolder` (when given and not empty; else "$KX" beside the program), which receives the folder as
    // used, absolute with a closing "/"; only that own folder is removed afterwards.

    // True when `version` has a readable version file (a JSON object, or empty) that is not of the "root"
    // layout, and the version it inherits from, if any, is installed (file and jar) and inherits from none
    // itself. Otherwise false with the reason in `message`, which is left alone on success.
    bool CheckVersionDependency(std::string_view version, Text& message) const;
    // Installs the version file of a Forge installer: its version.json when it has one, else the
    // "versionInfo" of its install_profile.json (entries at the archive's root, names in any letter case).
    // "" on success, else a message; an installer with neither file gives one too.
    Text ImportForgeInstaller(std::string_view installerPath, Text* workFolder = nullptr) const;
    // Makes the version file of the Fabric version of an instance pack (mmc-pack.json with
    // patches/net.fabricmc.json), named by the patch's "version", inheriting from the game version of the
    // pack ("net.minecraft", else the first component with a version). "" on success, else a message.
    Text ImportFabricPack(std::string_view packPath, Text* workFolder = nullptr) const;
    // Whether `version` inherits from no other (also when it has no readable file), and the version its chain
    // ends in ("" for a name that cannot be a folder name).
    void GetInheritance(std::string_view version, bool& isBase, Text& baseVersion) const;
    // Reads the mcmod.info at the root of a mod archive (exactly so named), read in memory: false with a
    // message when there is none or it cannot be read, `info` then left as it was.
    bool ReadModInfo(std::string_view archivePath, ModInfo& info, Text& message) const;

private:
    const Clock& TheClock() const;

    LaunchCoreEnvironment environment_;
};

}  // namespace tavlok
