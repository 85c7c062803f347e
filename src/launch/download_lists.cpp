// The download lists of DownloadSource: which files a version needs (asset objects, natives archives,
// libraries, the client jar), where each comes from for the selected source, and which are missing.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "data/json_document.h"
#include "data/text_codecs.h"
#include "launch/download_source.h"
#include "launch/file_download.h"
#include "launch/folder_ops.h"
#include "launch/libraries.h"
#include "launch/version_files.h"
#include "platform/diagnostics.h"
#include "platform/digest.h"
#include "platform/file_state.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/safe_path.h"
#include "system/http_request.h"
#include "system/utilities.h"

namespace tavlok {

DownloadList g_downloadList;

namespace {

constexpr std::string_view kPatchesPrefix = "patches[0].";

// Where a version's asset index and logging configuration come from.
struct AssetIndexRef {
    Text id, url, sha1;
    Text logId, logUrl, logSha1;
};

bool LoadVersion(std::string_view gameDir, std::string_view id, JsonDocument& json) {
    const Text text = ReadVersionFile(gameDir, id);  // "" (reported) for an id that cannot be a folder name
    return !text.empty() && json.Load(text);
}

// The layout that keeps a version's data in a "patches" array marks itself with "root" (usually true).
bool UsesPatches(const JsonDocument& json) {
    if (!json.Exists("root")) return false;
    const int32_t type = json.GetType("root");
    if (type == JsonTypeNull) return false;
    return type != JsonTypeString || !json.GetText("root").empty();
}

AssetIndexRef ReadRef(const JsonDocument& json) {
    const Text p = UsesPatches(json) ? Text(kPatchesPrefix) : Text();
    return AssetIndexRef{json.GetText(p + "assetIndex.id"),           json.GetText(p + "assetIndex.url"),
                         json.GetText(p + "assetIndex.sha1"),         json.GetText(p + "logging.client.file.id"),
                         json.GetText(p + "logging.client.file.url"), json.GetText(p + "logging.client.file.sha1")};
}

// The asset index of the version at the end of the chain; a version file without one borrows it from the
// version named by "jar", else by "inheritsFrom". nullopt when a file on the way does not parse.
std::optional<AssetIndexRef> FindAssetIndex(std::string_view gameDir, std::string_view version) {
    std::vector<Text> chain;
    ListVersionChain(gameDir, version, chain);
    JsonDocument json;
    if (chain.empty() || !LoadVersion(gameDir, chain.back(), json)) return std::nullopt;
    // The walk may have stopped early (a cycle, too many levels); the parent still named is the base then.
    const Text parent = json.GetText("inheritsFrom");
    if (!parent.empty() && !LoadVersion(gameDir, parent, json)) return std::nullopt;
    AssetIndexRef ref = ReadRef(json);
    if (ref.id.empty()) {
        Text base = json.GetText("jar");
        if (base.empty()) base = json.GetText("inheritsFrom");
        if (base.empty() || !LoadVersion(gameDir, base, json)) return std::nullopt;
        ref = ReadRef(json);
    }
    return ref;
}

// A whole number of bytes from the data; -1 when it names none (missing, not an integer, negative).
std::int64_t SizeOf(const JsonDocument& json, std::string_view path) {
    if (json.GetType(path) != JsonTypeInteger) return -1;
    const std::int64_t size = json.GetInteger(path);
    return size >= 0 ? size : -1;
}

struct AssetObject {
    Text hash;
    std::int64_t size = -1;
};

// The objects of an index in index order. Hashes become file names, so only 40 hexadecimal digits pass; the
// others are skipped and reported. False when the bytes are not a JSON index.
bool ParseIndex(std::string_view utf8, std::vector<AssetObject>& hashes) {
    hashes.clear();
    if (utf8.empty()) return false;
    JsonDocument index;
    // The file keeps the server's UTF-8; only this copy in memory is the program's text.
    // The parser is lenient (a bare word is a value); an index is an object or nothing.
    if (!index.Load(Utf8ToGbk(utf8)) || index.GetType() != JsonTypeObject) return false;
    // Object names are never pasted into a path expression: the objects are walked as children.
    std::vector<JsonDocument> objects;
    if (index.GetType("objects") == JsonTypeObject) index.GetChildren("objects", objects);
    int refused = 0;
    Text firstRefused;
    hashes.reserve(objects.size());
    for (const JsonDocument& object : objects) {
        Text hash = object.GetText("hash");
        if (IsSha1Hex(hash)) {
            hashes.push_back({std::move(hash), SizeOf(object, "size")});
        } else if (refused++ == 0) {
            firstRefused = std::move(hash);
        }
    }
    if (refused > 0)
        ReportProblem("资源索引中有 " + std::to_string(refused) + " 个无效的哈希值，已跳过（例如“" + firstRefused +
                      "”）");
    return true;
}

bool ReadIndex(std::string_view path, std::vector<AssetObject>& hashes) {
    const std::optional<Bytes> bytes = fs::IsRegularFile(path) ? fs::ReadWholeFile(path) : std::nullopt;
    return bytes && ParseIndex(*bytes, hashes);
}

bool MatchesSha1(std::string_view bytes, std::string_view expected) {
    if (expected.empty()) return true;
    const std::optional<Sha1Value> digest = Sha1Digest(bytes);
    if (!digest || !IsSha1Hex(expected)) return false;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < digest->size(); ++i) {
        for (int half = 0; half < 2; ++half) {
            char c = expected[2 * i + half];
            if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
            if (c != kDigits[half == 0 ? (*digest)[i] >> 4 : (*digest)[i] & 0xF]) return false;
        }
    }
    return true;
}

// The status code of a header block ("HTTP/1.1 200 OK ..."); 0 when there is none.
int StatusOf(std::string_view headers) {
    const std::size_t blank = headers.find(' ');
    if (!headers.starts_with("HTTP/") || blank == std::string_view::npos || headers.size() < blank + 4) return 0;
    int status = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (headers[i] < '0' || headers[i] > '9') return 0;
        status = status * 10 + (headers[i] - '0');
    }
    return status;
}

// The body of a 2xx answer with the source's header text; nullopt for anything else, an empty body included.
std::optional<Bytes> FetchBody(DownloadSource& source, std::string_view url) {
    HttpRequestOptions options;
    options.url = Text(url);
    options.headers = source.HeaderText();
    HttpResult result;
    HttpRequest(options, result);
    source.StoreCompletedHeaderText(std::move(options.headers));
    const int status = StatusOf(result.responseHeaders);
    if (status < 200 || status >= 300 || result.body.empty()) return std::nullopt;
    return std::move(result.body);
}

// The folder below the game folder, made with its missing levels; "" when it cannot be made.
Text MakeAssetFolder(std::string_view gameDir, std::string_view name) {
    Text folder = SafeJoin(gameDir, {"assets", name});
    if (folder.empty()) return {};
    Text made = folder;
    return FolderExists(folder) || CreateFolderPath(made) >= 0 ? folder : Text();
}

// Every asset object's hash and size, fetching the index when it is missing or broken. One fetch at most: an
// index that a fetch has just failed to deliver is not asked for again within the same listing.
bool ListAssetHashes(DownloadSource& source, std::string_view gameDir, std::string_view version,
                     std::vector<AssetObject>& hashes) {
    std::optional<AssetIndexRef> ref = FindAssetIndex(gameDir, version);
    if (!ref) return false;
    if (!IsSafePathComponent(ref->id)) {
        ReportProblem("资源索引名称不能用作文件名，已跳过：" + ref->id);
        return false;
    }
    const Text path = SafeJoin(gameDir, {"assets", "indexes", ref->id + ".json"});
    auto fetch = [&] {
        source.FetchAssetIndex(gameDir, ref->id, ref->url, ref->logId, ref->logUrl, ref->sha1, ref->logSha1);
    };
    // A missing logging configuration alone fetches nothing.
    const bool fetched = !FileExists(path);
    if (fetched) fetch();
    if (ReadIndex(path, hashes)) return true;
    if (fetched) return false;
    fetch();
    return ReadIndex(path, hashes);
}

// Every list of files to fetch goes through here, so that it names each file once: the data names many twice
// (asset objects that share one hash under several names, a library in a version and in its parent, the
// natives archives both among the natives and among the libraries), and a file listed twice would be fetched
// twice, by two workers at once into one file, and counted twice. Appends the items of `more` whose paths
// `items` does not name yet, the first of each path; what `items` held already stays as it was.
void AppendNewPaths(std::vector<DownloadItem>& items, std::vector<DownloadItem>&& more) {
    // Reserved first, so that the views into the paths stay valid while items are added.
    items.reserve(items.size() + more.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(items.size() + more.size());
    for (const DownloadItem& item : items) seen.insert(item.path);
    for (DownloadItem& item : more) {
        if (seen.contains(item.path)) continue;
        items.push_back(std::move(item));
        seen.insert(items.back().path);
    }
}

// The asset objects of the hashes, those whose files exist only when `withPresent`; appended.
void AssetItems(const DownloadSource& source, std::string_view gameDir, const std::vector<AssetObject>& hashes,
                bool withPresent, std::vector<DownloadItem>& items) {
    const Text root = SafeJoin(gameDir, {"assets", "objects"});
    if (root.empty()) return;
    // Rewriting the server's address once is rewriting every object URL: the rest of each URL is hex digits
    // and slashes, which hold no official prefix and no placeholder.
    const Text base = source.RewriteUrl("http://" + source.hosts().assetObjects);
    std::vector<DownloadItem> objects;
    Text path;
    for (const auto& [hash, size] : hashes) {
        const std::string_view folder = std::string_view(hash).substr(0, 2);
        path.assign(root).append(host::kPathSeparator).append(folder).append(host::kPathSeparator).append(hash);
        if (!withPresent && FileExists(path)) continue;
        objects.push_back(DownloadItem{path, base + "/" + Text(folder) + "/" + hash, hash, hash, size});
    }
    AppendNewPaths(items, std::move(objects));
}

// What the version files say the SHA-1 and size of each library file, natives archive and client jar must be,
// by local path. A path named twice with different hashes gets neither; one named twice with different sizes
// gets no size.
class LibraryHashes {
public:
    LibraryHashes(std::string_view gameDir, std::string_view version) {
        std::vector<Text> chain;
        ListVersionChain(gameDir, version, chain);
        const Text libraries = SafeJoin(gameDir, {"libraries"});
        for (const Text& id : chain) {
            JsonDocument json;
            if (!LoadVersion(gameDir, id, json)) continue;
            std::vector<JsonDocument> entries;
            if (json.GetType("libraries") == JsonTypeArray) json.GetChildren("libraries", entries);
            for (const JsonDocument& library : entries) {
                const Text name = library.GetText("name");
                Add(MavenFile(libraries, name, {}), library.GetText("downloads.artifact.sha1"),
                    SizeOf(library, "downloads.artifact.size"));
                std::vector<Text> classifiers;
                if (library.GetType("downloads.classifiers") == JsonTypeObject)
                    library.GetMemberNames("downloads.classifiers", classifiers);
                for (const Text& classifier : classifiers) {
                    const JsonDocument file = library.GetMember("downloads.classifiers", classifier);
                    Add(MavenFile(libraries, name, classifier), file.GetText("sha1"), SizeOf(file, "size"));
                }
            }
        }
        JsonDocument base;
        if (!chain.empty() && LoadVersion(gameDir, chain.back(), base))
            Add(SafeJoin(gameDir, {"versions", chain.back(), chain.back() + ".jar"}),
                base.GetText("downloads.client.sha1"), SizeOf(base, "downloads.client.size"));
    }

    Text Of(const Text& path) const {
        auto found = hashes_.find(path);
        return found == hashes_.end() || conflicting_.contains(path) ? Text() : found->second;
    }
    std::int64_t SizeAt(const Text& path) const {
        auto found = sizes_.find(path);
        return found == sizes_.end() || conflicting_.contains(path) || conflictingSizes_.contains(path) ? -1
                                                                                                         : found->second;
    }

private:
    static Text MavenFile(const Text& libraries, std::string_view name, std::string_view classifier) {
        const Text relative = MavenPath(name, 0, classifier);
        return relative.empty() || libraries.empty() ? Text() : SafeJoinPath(libraries, relative);
    }

    void Add(const Text& path, const Text& sha1, std::int64_t size) {
        if (path.empty()) return;
        if (size >= 0) {
            auto [at, added] = sizes_.emplace(path, size);
            if (!added && at->second != size) conflictingSizes_.insert(path);
        }
        if (!IsSha1Hex(sha1)) return;
        auto [at, added] = hashes_.emplace(path, sha1);
        if (!added && at->second != sha1) conflicting_.insert(path);
    }

    std::unordered_map<Text, Text> hashes_;
    std::unordered_map<Text, std::int64_t> sizes_;
    std::unordered_set<Text> conflicting_, conflictingSizes_;
};

enum class Libraries { NativesOnly, All };

// The natives archives (or every library with the client jar) as download items; only the missing ones
// unless `withPresent`.
void LibraryItems(const DownloadSource& source, std::string_view gameDir, std::string_view version,
                  std::string_view arch, Libraries which, bool withPresent, std::vector<DownloadItem>& items,
                  std::vector<Text>* refused = nullptr) {
    std::vector<LibraryEntry> entries;
    if (which == Libraries::NativesOnly)
        ListNativeLibraries(gameDir, version, entries, arch, refused);
    else
        ListAllLibraries(gameDir, version, entries, kWithClientJar, arch);
    std::vector<LibraryEntry> wanted;
    for (LibraryEntry& entry : entries)
        if (withPresent || !FileExists(entry.path)) wanted.push_back(std::move(entry));
    if (wanted.empty()) return;
    // Read only when something is to be fetched: a launch with every file in place does not pay for it.
    const LibraryHashes hashes(gameDir, version);
    std::vector<DownloadItem> files;
    files.reserve(wanted.size());
    for (LibraryEntry& entry : wanted) {
        Text sha1 = hashes.Of(entry.path);
        const std::int64_t size = hashes.SizeAt(entry.path);
        files.push_back(DownloadItem{std::move(entry.path), source.RewriteUrl(entry.url), std::move(entry.name),
                                     std::move(sha1), size});
    }
    AppendNewPaths(items, std::move(files));
}

}  // namespace

bool DownloadSource::ListAssets(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items) {
    items.clear();
    std::vector<AssetObject> hashes;
    if (!ListAssetHashes(*this, gameDir, version, hashes)) return false;
    AssetItems(*this, gameDir, hashes, true, items);
    return true;
}

bool DownloadSource::FetchAssetIndex(std::string_view gameDir, std::string_view id, Text& url, std::string_view logId,
                                     Text& logUrl, std::string_view indexSha1, std::string_view logSha1) {
    logUrl = RewriteUrl(logUrl);
    url = RewriteUrl(url);

    if (!logId.empty() && !logUrl.empty()) {
        if (!IsSafePathComponent(logId)) {
            ReportProblem("日志配置名称不能用作文件名，已跳过：" + Text(logId));
        } else if (const Text folder = MakeAssetFolder(gameDir, "log_configs"); !folder.empty()) {
            std::optional<Bytes> body = FetchBody(*this, logUrl);
            if (body && MatchesSha1(*body, logSha1) && !fs::WriteWholeFile(SafeJoin(folder, {logId}), *body))
                ReportProblem("无法保存日志配置文件：" + Text(logId));
        }
    }

    if (id.empty() || url.empty()) return false;
    if (!IsSafePathComponent(id)) {
        ReportProblem("资源索引名称不能用作文件名，已跳过：" + Text(id));
        return false;
    }
    const Text folder = MakeAssetFolder(gameDir, "indexes");
    if (folder.empty()) return false;
    std::optional<Bytes> body = FetchBody(*this, url);
    if (!body || !MatchesSha1(*body, indexSha1)) return false;
    return fs::WriteWholeFile(SafeJoin(folder, {Text(id) + ".json"}), *body);
}

void DownloadSource::ListMissingAssets(std::string_view gameDir, std::string_view version,
                                       std::vector<DownloadItem>& items) {
    items.clear();
    std::vector<AssetObject> hashes;
    if (ListAssetHashes(*this, gameDir, version, hashes)) AssetItems(*this, gameDir, hashes, false, items);
}

void DownloadSource::ListNatives(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                                 std::string_view arch, std::vector<Text>* refused) const {
    LibraryItems(*this, gameDir, version, arch, Libraries::NativesOnly, true, items, refused);
}

int32_t DownloadSource::ListAllFiles(std::string_view gameDir, std::string_view version,
                                     std::vector<DownloadItem>& items, std::string_view arch) {
    ListAssets(gameDir, version, items);
    // Each appends only the files not listed yet: the natives archives, already among the libraries, add none.
    ListLibraries(gameDir, version, items, arch);
    ListNatives(gameDir, version, items, arch);
    return static_cast<int32_t>(items.size());
}

void DownloadSource::ListMissingNatives(std::string_view gameDir, std::string_view version,
                                        std::vector<DownloadItem>& items, std::string_view arch) const {
    LibraryItems(*this, gameDir, version, arch, Libraries::NativesOnly, false, items);
}

void DownloadSource::ListLibraries(std::string_view gameDir, std::string_view version, std::vector<DownloadItem>& items,
                                   std::string_view arch) const {
    LibraryItems(*this, gameDir, version, arch, Libraries::All, true, items);
}

void DownloadSource::ListMissingLibraries(std::string_view gameDir, std::string_view version,
                                          std::vector<DownloadItem>& items, std::string_view arch) const {
    LibraryItems(*this, gameDir, version, arch, Libraries::All, false, items);
}

bool DownloadSource::ListChangedFiles(const std::vector<DownloadItem>& items, std::vector<DownloadItem>& changed,
                                      std::string_view url, std::string_view path) const {
    auto localSize = [](std::string_view file) { return fs::FileSize(file).value_or(0); };
    if (!items.empty()) {
        // Each file is asked about once, however often the list names it.
        std::vector<DownloadItem> files;
        AppendNewPaths(files, std::vector<DownloadItem>(items));
        changed.clear();
        for (DownloadItem& item : files)
            if (GetRemoteContentLength(item.url) != localSize(item.path)) changed.push_back(std::move(item));
        return true;
    }
    if (url.empty() || path.empty()) return false;
    return GetRemoteContentLength(url) == localSize(path);
}

int32_t DownloadSource::ListMissingFiles(std::string_view gameDir, std::string_view version,
                                         std::vector<DownloadItem>& items, std::string_view arch) {
    items.clear();
    // Each appends only the files not listed yet: the natives archives come first and are not repeated among
    // the libraries.
    ListMissingNatives(gameDir, version, items, arch);
    ListMissingLibraries(gameDir, version, items, arch);
    std::vector<DownloadItem> assets;
    ListMissingAssets(gameDir, version, assets);
    AppendNewPaths(items, std::move(assets));
    return static_cast<int32_t>(items.size());
}

}  // namespace tavlok
