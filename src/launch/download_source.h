#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "launch/download_item.h"
#include "launch/forge.h"
#include "platform/text.h"

// The download source: official servers or one of two mirror services. Every download address the launch
// core works with is an official URL, as version files, the version manifest and asset indexes give it;
// RewriteUrl turns it into the selected source's URL in two steps, official prefix -> placeholder ->
// the source's base URL.
namespace tavlok {

enum DownloadSourceKind : int32_t {
    SourceOfficial = 0,
    SourceFirstMirror = 1,
    SourceSecondMirror = 2,
};

// The servers the launcher talks to. Official servers are host names (both http:// and https:// forms of
// each are recognised); mirror roots are base URLs. Tests point all of them at 127.0.0.1.
struct DownloadHosts {
    std::string versionManifest = "launchermeta.mojang.com";
    std::string clientDownload = "launcher.mojang.com";
    // Today's version files name these two; they are rewritten like the two above.
    std::string pistonMeta = "piston-meta.mojang.com";
    std::string pistonData = "piston-data.mojang.com";
    std::string assetObjects = "resources.download.minecraft.net";
    std::string libraries = "libraries.minecraft.net";
    std::string forgeFiles = "files.minecraftforge.net";  // its Maven repository is under "/maven"
    std::string forgeMaven = "maven.minecraftforge.net";
    std::string fabricMeta = "meta.fabricmc.net";
    std::string fabricMaven = "maven.fabricmc.net";
    std::string firstMirrorRoot = "https://download.mcbbs.net";
    std::string secondMirrorRoot = "https://bmclapi2.bangbang93.com";
};

const DownloadHosts& DefaultDownloadHosts();

// The launch core's version tag, sent at the end of the User-Agent line.
inline constexpr std::string_view kLaunchCoreVersionTag = "Tavlok/0.1";

// Empties `parts`, splits `text` at every `separator` ("," when empty) into at most `maxParts` pieces (no
// limit for 0) and keeps the pieces that are not empty; returns how many were kept.
int32_t SplitNonEmptyParts(std::string_view text, std::string_view separator, int32_t maxParts,
                           std::vector<Text>& parts);

// One version of the manifest; `type` is the display name ("正式版", "快照版", "测试版", "远古版", or the
// manifest's own text for other types) and `url` the rewritten address of its version file.
struct VersionEntry {
    Text id;
    Text releaseTime;
    Text type;
    Text url;
};

// A text that two threads read and replace; every access takes its lock.
class GuardedText {
public:
    Text Get() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    void Set(Text text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

private:
    mutable std::mutex mutex_;
    Text text_;
};

// The last manifest fetched (GBK).
extern GuardedText g_manifestText;

// The official address of the version manifest; rewritten for the selected source before use.
inline constexpr std::string_view kOfficialManifestPath = "/mc/game/version_manifest.json";

// One line of an address rewrite table, as DownloadSource keeps it: the find text (also case-folded, for the
// quick search) and its replacement; `ascii` when both are ASCII only.
struct UrlRewriteRule {
    Text find;
    Text foldedFind;
    Text replacement;
    bool ascii = false;
};

// One object serves the window's thread and the version-download worker; its state is guarded by a lock, and
// every operation works on a consistent copy of it.
class DownloadSource {
public:
    DownloadSource() = default;
    DownloadSource(const DownloadSource& other);
    DownloadSource& operator=(const DownloadSource&) = delete;

    // The official source, its table and the default User-Agent line.
    void Initialize(const DownloadHosts& hosts = DefaultDownloadHosts());

    Text RewriteUrl(std::string_view url) const;
    // A non-empty agent replaces the User-Agent line; returns the header text, changed or not.
    Text SetUserAgent(std::string_view agent = {});
    // Any value is stored; 0, 1 and 2 also switch the table, others keep the table in force.
    void SelectSource(int32_t kind);

    int32_t source() const;
    const DownloadHosts& hosts() const { return hosts_; }

    // The header text the object's requests send, and its update after a request completed it (the
    // request adds the default lines it found missing).
    Text HeaderText() const;
    void StoreCompletedHeaderText(Text headers);
    // A GET with the object's header text, which keeps what the request completed it with (the default
    // lines, the first request's Referer) for the requests after it. The body, empty on any failure.
    Bytes Get(std::string_view url);

    // ---- Download lists (download_lists.cpp) ----
    //
    // `gameDir` is the game folder and `version` a folder name under its "versions"; a name that cannot be a
    // folder name lists nothing. `arch` ("64" or "32") is the bitness of the Java runtime that will run the
    // game, as for the library lists (launch/libraries.h); "" stands for this machine's. Paths, ids and hashes
    // from version files and asset indexes that cannot be file names are skipped and reported.
    //
    // A list names each file (path) once, its first occurrence kept, however often the data names it (asset
    // objects that share one hash, a library in a version and its parent, the natives archives among the
    // libraries); the counts are those of the files. The operations that append add only paths that the list
    // does not name yet.

    // Empties `items`, then lists the asset objects of the asset index named by the version the chain of
    // `version` ends in, in index order, fetching the index (with the logging configuration) when it is
    // missing or does not parse. False when a version file or the index cannot be read.
    bool ListAssets(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items);
    // Fetches the asset index `id` from `url` into assets/indexes/<id>.json and the logging configuration
    // `logId` from `logUrl` into assets/log_configs/<logId>, each stored as received and only from a 2xx
    // answer (matching its SHA-1 when one is given); `url` and `logUrl` are rewritten in place. An empty id
    // or URL fetches nothing. True when the index was stored.
    bool FetchAssetIndex(std::string_view gameDir, std::string_view id, Text& url, std::string_view logId,
                         Text& logUrl, std::string_view indexSha1 = {}, std::string_view logSha1 = {});
    // Empties `items`, then the objects of ListAssets whose files are missing.
    void ListMissingAssets(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items);
    // Appends the natives archives of the chain; the names of those left out for names that cannot be paths go
    // to `refused`, when given (see ListNativeLibraries).
    void ListNatives(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                     std::string_view arch = {}, std::vector<Text>* refused = nullptr) const;
    // Empties `items`, then appends the assets and the libraries (the natives archives among them, the client
    // jar last); returns the count.
    int32_t ListAllFiles(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                         std::string_view arch = {});
    // Appends the natives archives whose files are missing.
    void ListMissingNatives(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                            std::string_view arch = {}) const;
    // Appends the natives archives, the class-path libraries and the base version's client jar.
    void ListLibraries(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                       std::string_view arch = {}) const;
    // Appends the items of ListLibraries whose files are missing.
    void ListMissingLibraries(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                              std::string_view arch = {}) const;
    // With items: `changed` is replaced by the items whose remote length (GetRemoteContentLength) differs from
    // their local size (each path asked about and listed once), and the result is true. Without items but with
    // `url` and `path`: whether the two sizes are equal. Otherwise false.
    bool ListChangedFiles(const std::vector<DownloadItem>& items, std::vector<DownloadItem>& changed,
                          std::string_view url = {}, std::string_view path = {}) const;
    // Empties `items`, then appends the missing natives, the other missing libraries (the client jar last) and
    // the missing asset objects; returns the count.
    int32_t ListMissingFiles(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                             std::string_view arch = {});

    // ---- Version manifest and version list (version_manifest.cpp) ----

    // The manifest of the selected source as GBK text, also kept in g_manifestText ("" on failure, which
    // empties the cache too).
    Text FetchManifest();
    // Replaced by the manifest's versions in manifest order; ids that cannot be folder names are left out
    // (reported).
    void ListVersions(std::vector<VersionEntry>& entries);
    // The rewritten client-jar URL of the base version of `version`; "" when it has none.
    Text GetClientJarUrl(std::string_view gameDir, std::string_view version) const;
    // The rewritten URL of the version file of the first entry whose id is `version`; "" when none.
    Text GetVersionJsonUrl(std::string_view manifest, std::string_view version) const;
    Text FetchJavaList();
    // The first mirror's Java installer for 64-bit (1) or 32-bit (0) systems; "" for anything else.
    Text GetJreInstallerUrl(int32_t is64Bit) const;
    Text GetCachedManifest() const;
    Text GetUserAgentHeader() const;

    // ---- Forge lists and installer (forge.cpp) ----
    //
    // The lists come from the second mirror service for the official source and for the second mirror, from
    // the first mirror for the first; any other source has no list. A list that does not come, or is not a
    // JSON array, is empty; an element of the wrong kind gives empty texts. Names from data are sent
    // percent-encoded, each as one segment of the path.

    // Replaced by the game versions that have Forge builds, in the service's order; returns their count.
    int32_t ListForgeGameVersions(std::vector<Text>& versions);
    // Replaced by the Forge builds of `gameVersion`, in the service's order; returns their count.
    int32_t ListForgeBuilds(std::string_view gameVersion, std::vector<ForgeBuild>& builds);
    // The installer address of `build`, asked of the second mirror service (which answers with a redirect):
    // an absolute https or http address as it came, or a path on the server put after the Forge file
    // server's root (over https) for the official source, after the mirror's root for a mirror, alone for
    // any other source. "" when no redirect came or it named neither.
    Text GetForgeInstallerUrl(std::string_view build);
    // Installs the Forge build of the installer `jarPath` as the version its version.json names, with the
    // install profile's libraries after the version's own, and appends the version's missing libraries to
    // `missing`. The files are unpacked into a new folder of its own inside `tempFolder` (when given and not
    // empty; else "$KX" beside the program), which receives the folder as used. "" on success, else a
    // message. Old installers, which carry no version.json, are not installed; the processors of new ones
    // are not run, so such a version still lacks the jars they would make.
    Text InstallForge(std::string_view gameDir, std::string_view jarPath, Text* tempFolder,
                      std::vector<DownloadItem>& missing);

private:
    // Shared and never changed once made, so a rewrite takes the tables in force without copying them.
    using RewriteRules = std::shared_ptr<const std::vector<UrlRewriteRule>>;
    static RewriteRules ParseRules(std::string_view table);

    mutable std::mutex mutex_;
    DownloadHosts hosts_;
    int32_t source_ = SourceOfficial;
    RewriteRules prefixRules_;
    RewriteRules placeholderRules_;
    Text userAgentHeader_;
};

}  // namespace tavlok
