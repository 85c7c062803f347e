/*
 * Tests how a DownloadSource turns version JSON files in a temporary game folder into lists of
 * files to download, using a loopback HTTP mirror that counts requests. The fixture points the
 * source at that mirror and writes version files. Each test then calls the listing methods and
 * checks four things: the items' paths, URLs, hashes, SHA-1s and sizes; their order; which index
 * files end up on disk; and how often the mirror was asked. The last test runs the global download
 * list across two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "launch/download_source.h"
#include "launch/file_download.h"
#include "platform/diagnostics.h"
#include "platform/digest.h"
#include "support/gbk_assert.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace tavlok {
namespace {

using test::LoopbackServer;
using test::TempFolder;
using test::Utf8;

// Copies only the SHA-1 and size, so DownloadFile checks each download against exactly what the
// listing recorded for it.
DownloadChecks ItemChecks(const DownloadItem& item) {
    DownloadChecks checks;
    checks.sha1 = item.sha1;
    checks.size = item.size;
    return checks;
}

// Writes each digest byte as its high nibble then its low nibble in lowercase, so byte 0x3f
// becomes "3f" and a SHA-1 digest becomes 40 characters.
std::string Sha1Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const Sha1Value digest = *Sha1Digest(bytes);
    std::string hex;
    for (unsigned char b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xF];
    }
    return hex;
}

// Returns nullopt when the file cannot be opened, so EXPECT_EQ against an optional tells "absent"
// apart from "empty".
std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The mirror service: files by path below "/mirror", each request counted, 404 with a page otherwise.
class Mirror {
public:
    // The handler runs on server threads, so it takes the mutex. Every request is counted under
    // its full path, including requests that end in a 404, so tests can also assert that a missing
    // file was asked for.
    Mirror() {
        server_.server().Get(R"(/mirror/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            ++requests_[request.path];
            auto found = files_.find(request.path);
            if (found == files_.end()) {
                response.status = 404;
                response.set_content("<html><body>Not Found</body></html>", "text/html");
            } else {
                response.set_content(found->second, "application/octet-stream");
            }
        });
        // Started only after the route is registered, so no request can arrive before there is a
        // handler for it.
        server_.Start();
    }

    // Adds the "/mirror" prefix, so callers use paths as they appear below Root(). Serving a path
    // again replaces its bytes, which is how a test swaps in tampered content.
    void Serve(const std::string& path, std::string bytes) {
        std::lock_guard lock(mutex_);
        files_["/mirror" + path] = std::move(bytes);
    }
    // A path that was never requested counts as 0, not as an error.
    int Requests(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto found = requests_.find("/mirror" + path);
        return found == requests_.end() ? 0 : found->second;
    }
    int AllRequests() const {
        std::lock_guard lock(mutex_);
        int all = 0;
        for (const auto& [path, count] : requests_) all += count;
        return all;
    }
    // The root URL of the mirror; the fixture gives it to the DownloadSource as the second
    // mirror's root.
    std::string Root() const { return server_.Url("/mirror"); }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, int> requests_;
    // Last, so it stops (and joins its handler threads) before what the handlers touch goes.
    LoopbackServer server_;
};

struct Asset {
    std::string name;  // UTF-8, as in the index
    std::string bytes;
    std::string Hash() const { return Sha1Hex(bytes); }
};

// Builds {"objects": {name: {"hash", "size"}}} and puts a comma before every entry after the
// first. Names go in without escaping, so they must not contain quotes. For example, {{"a", "a"}}
// gives one object named "a" with the SHA-1 of "a" and size 1.
std::string IndexJson(const std::vector<Asset>& assets) {
    std::string json = "{\"objects\": {";
    for (size_t i = 0; i < assets.size(); ++i)
        json += (i ? ", \"" : "\"") + assets[i].name + "\": {\"hash\": \"" + assets[i].Hash() +
                "\", \"size\": " + std::to_string(assets[i].bytes.size()) + "}";
    return json + "}}";
}

class DownloadLists : public ::testing::Test {
protected:
    // Choosing SourceSecondMirror is why the tests expect every listed URL to lie below
    // mirror_.Root(), even though the version data names other hosts.
    DownloadLists() {
        DownloadHosts hosts;
        hosts.secondMirrorRoot = mirror_.Root();
        source_.Initialize(hosts);
        source_.SelectSource(SourceSecondMirror);
    }

    // Uses the versions/<id>/<id>.json layout that the listing methods read versions from.
    void WriteVersion(const std::string& id, const std::string& json) {
        game_.WriteFile("versions/" + id + "/" + id + ".json", json);
    }
    // An empty relative path yields the game folder itself; otherwise the path is joined below it.
    std::string Game(std::string_view relative = {}) const {
        return relative.empty() ? game_.path() : game_ / relative;
    }

    test::TestTransport transport_;
    Mirror mirror_;
    TempFolder game_;
    DownloadSource source_;
};

// The smallest archive there is (no entries, only the directory's end record), told apart by its comment:
// jars must open as archives to be accepted.
std::string EmptyJar(std::string_view comment) {
    // After the 4-byte signature and 16 zero bytes, the comment length is written as one byte
    // followed by a zero byte. Comments must therefore stay under 256 bytes; "library" gives 7
    // then 0.
    std::string bytes("PK\x05\x06", 4);
    bytes.append(16, '\0');
    bytes += static_cast<char>(comment.size());
    bytes += '\0';
    return bytes.append(comment);
}

// A 1.20-shaped version: one class-path library, one natives archive, the client jar, an asset index with a
// logging configuration, every file with its SHA-1.
struct FullVersion {
    // The three jars differ only in their comments, which gives each a distinct SHA-1, so items
    // can be told apart by hash.
    const std::string library = EmptyJar("library"), natives = EmptyJar("natives"), client = EmptyJar("client");
    const std::string log = "<Configuration/>\n";
    // The names include non-ASCII text, an apostrophe and brackets, so paths and URLs built from
    // them get exercised.
    const std::vector<Asset> assets = {
        {"icons/icon_16x16.png", "png"},
        {Utf8(u8"minecraft/lang/中文.json"), "{}"},
        {"it's [odd].ogg", "ogg"},
    };
    // Relies on declaration order: assets is declared above index, so it is already initialized
    // when IndexJson reads it.
    std::string index = IndexJson(assets);

    // The URLs name the official hosts, and ServeAll shows where the tests expect them to land on
    // the mirror. Package and object URLs keep their paths, and library URLs move below "/maven".
    // The natives classifier gives no size, which is why its item's size is expected to be -1.
    std::string Json() const {
        return R"({"id": "1.20.1",
  "assetIndex": {"id": "5", "sha1": ")" +
               Sha1Hex(index) + R"(", "url": "https://piston-meta.mojang.com/v1/packages/)" + Sha1Hex(index) +
               R"(/5.json"},
  "logging": {"client": {"file": {"id": "client-1.12.xml", "sha1": ")" +
               Sha1Hex(log) + R"(", "url": "https://piston-data.mojang.com/v1/objects/)" + Sha1Hex(log) +
               R"(/client-1.12.xml"}}},
  "downloads": {"client": {"sha1": ")" +
               Sha1Hex(client) + R"(", "size": )" + std::to_string(client.size()) +
               R"(, "url": "https://piston-data.mojang.com/v1/objects/)" + Sha1Hex(client) + R"(/client.jar"}},
  "libraries": [
    {"name": "com.example:lib:1.0", "downloads": {"artifact": {"sha1": ")" +
               Sha1Hex(library) + R"(", "size": )" + std::to_string(library.size()) +
               R"(, "url": "https://libraries.minecraft.net/com/example/lib/1.0/lib-1.0.jar"}}},
    {"name": "org.lwjgl:nat:2.9", "natives": {"linux": "natives-linux"},
     "downloads": {"classifiers": {"natives-linux": {"sha1": ")" +
               Sha1Hex(natives) +
               R"(", "url": "https://libraries.minecraft.net/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar"}}}}
  ]})";
    }

    void ServeAll(Mirror& mirror) const {
        mirror.Serve("/v1/packages/" + Sha1Hex(index) + "/5.json", index);
        mirror.Serve("/v1/objects/" + Sha1Hex(log) + "/client-1.12.xml", log);
        mirror.Serve("/v1/objects/" + Sha1Hex(client) + "/client.jar", client);
        mirror.Serve("/maven/com/example/lib/1.0/lib-1.0.jar", library);
        mirror.Serve("/maven/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar", natives);
        // Asset objects sit below the first two hex digits of their hash, followed by the full
        // hash, which is the same layout expected under assets/objects.
        for (const Asset& asset : assets)
            mirror.Serve("/assets/" + asset.Hash().substr(0, 2) + "/" + asset.Hash(), asset.bytes);
    }
};

TEST_F(DownloadLists, MissingFilesOfAFreshVersionAreListedFetchedAndVerified) {
    const FullVersion v;
    v.ServeAll(mirror_);
    // One object on the mirror is not what the index says it is.
    mirror_.Serve("/assets/" + v.assets[2].Hash().substr(0, 2) + "/" + v.assets[2].Hash(), "tampered");
    WriteVersion("1.20.1", v.Json());

    // The stale entry must vanish: the size check below only passes if ListMissingFiles replaces
    // the list instead of appending to it.
    std::vector<DownloadItem> items = {DownloadItem{"stale", "", "", ""}};
    // Six items: the natives archive, the library, the client jar and three asset objects.
    ASSERT_EQ(6, source_.ListMissingFiles(Game(), "1.20.1", items));

    // The index and the logging configuration are stored as the server sent them (UTF-8), fetched once.
    EXPECT_EQ(v.index, ReadFile(Game("assets/indexes/5.json")));
    EXPECT_EQ(v.log, ReadFile(Game("assets/log_configs/client-1.12.xml")));
    // Exactly one request proves the index was fetched once, even though several lists were built
    // from it during the call.
    EXPECT_EQ(1, mirror_.Requests("/v1/packages/" + Sha1Hex(v.index) + "/5.json"));

    // Natives first, then the other libraries (the client jar last), then the assets.
    const std::string nat = Game("libraries/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar");
    const std::string root = mirror_.Root();
    struct Expected {
        std::string path, url, hash, sha1;
        std::int64_t size;  // -1 where the data gives none (the natives archive here)
    };
    // The order is natives, then class-path libraries, then the client jar; the asset objects are
    // appended after these, in index order.
    std::vector<Expected> expected = {
        {nat, root + "/maven/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar", "org.lwjgl:nat:2.9", Sha1Hex(v.natives),
         -1},
        {Game("libraries/com/example/lib/1.0/lib-1.0.jar"), root + "/maven/com/example/lib/1.0/lib-1.0.jar",
         "com.example:lib:1.0", Sha1Hex(v.library), static_cast<std::int64_t>(v.library.size())},
        {Game("versions/1.20.1/1.20.1.jar"), root + "/v1/objects/" + Sha1Hex(v.client) + "/client.jar", "1.20.1",
         Sha1Hex(v.client), static_cast<std::int64_t>(v.client.size())},
    };
    for (const Asset& asset : v.assets) {
        const std::string hash = asset.Hash(), hh = hash.substr(0, 2);
        expected.push_back({Game("assets/objects/" + hh + "/" + hash), root + "/assets/" + hh + "/" + hash, hash,
                            hash, static_cast<std::int64_t>(asset.bytes.size())});
    }
    ASSERT_EQ(expected.size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GBK_EQ(expected[i].path, items[i].path);
        EXPECT_GBK_EQ(expected[i].url, items[i].url);
        EXPECT_GBK_EQ(expected[i].hash, items[i].hash);
        EXPECT_GBK_EQ(expected[i].sha1, items[i].sha1);
        EXPECT_EQ(expected[i].size, items[i].size);
    }

    // Fetch them as the progress window does, each into its folder, checked against its SHA-1 and size.
    for (const DownloadItem& item : items) {
        std::filesystem::create_directories(std::filesystem::path(item.path).parent_path());
        // The tampered object is served as "tampered" (8 bytes) against an expected size of 3
        // ("ogg"), so the size check fails before any SHA-1 check would be reached.
        const bool tampered = item.hash == v.assets[2].Hash();
        EXPECT_EQ(tampered ? DownloadSizeMismatch : DownloadOk,
                  DownloadFile(item.url, item.path, {}, std::nullopt, {}, 0, ItemChecks(item)))
            << item.path;
        // A download that fails its check must leave no file behind, which is why only that object
        // is still missing afterwards.
        EXPECT_EQ(!tampered, std::filesystem::exists(item.path));
    }
    EXPECT_EQ(v.natives, ReadFile(nat));

    // Only the object that failed its check is still missing, and the index is not fetched again.
    source_.ListMissingFiles(Game(), "1.20.1", items);
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(v.assets[2].Hash(), items[0].hash);
    EXPECT_EQ(1, mirror_.Requests("/v1/packages/" + Sha1Hex(v.index) + "/5.json"));

    // Lists of every file: assets, then the libraries with the natives archive and the client jar.
    EXPECT_EQ(3 + 3, source_.ListAllFiles(Game(), "1.20.1", items));
    EXPECT_EQ(v.assets[0].Hash(), items[0].hash);
    EXPECT_GBK_EQ(nat, items[3].path);
    EXPECT_GBK_EQ(Game("versions/1.20.1/1.20.1.jar"), items.back().path);
}

// When the index is fetched, and what is kept of what came back.
TEST_F(DownloadLists, AssetIndexIsFetchedOnceAndStoredOnlyWhenGood) {
    const std::string good = IndexJson({{"a", "a"}});
    struct Case {
        const char* name;
        std::optional<std::string> onDisk;  // the index file before the listing
        std::optional<std::string> served;  // nullopt: 404
        std::string sha1;                   // the version's assetIndex.sha1
        bool listed;
        std::optional<std::string> stored;
    };
    // An empty sha1 means the fetched index is not checked against a hash. The "still broken" case
    // shows the index is stored even when it does not parse, but nothing is listed. A sha1 that
    // does not match the served bytes leaves no file and no listing.
    const Case cases[] = {
        {"missing, fetched", std::nullopt, good, Sha1Hex(good), true, good},
        {"missing, not found", std::nullopt, std::nullopt, "", false, std::nullopt},
        {"broken, fetched again", "{", good, "", true, good},
        {"broken, still broken", "{", "not json", "", false, "not json"},
        {"missing, hash differs", std::nullopt, good, std::string(40, '0'), false, std::nullopt},
        {"present, not fetched", good, std::nullopt, "", true, good},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own id, so index files and the mirror's request counts from earlier
        // cases cannot affect later ones.
        const std::string id = "idx" + std::to_string(n++);
        WriteVersion(id, R"({"assetIndex": {"id": ")" + id + R"(", "sha1": ")" + c.sha1 +
                             R"(", "url": "https://piston-meta.mojang.com/)" + id + R"(.json"}})");
        if (c.onDisk) game_.WriteFile("assets/indexes/" + id + ".json", *c.onDisk);
        if (c.served) mirror_.Serve("/" + id + ".json", *c.served);
        std::vector<DownloadItem> items;
        EXPECT_EQ(c.listed, source_.ListAssets(Game(), id, items));
        EXPECT_EQ(c.listed ? 1u : 0u, items.size());
        EXPECT_EQ(c.stored, ReadFile(Game("assets/indexes/" + id + ".json")));
        // The only case that must not touch the mirror is the one whose disk copy is already the
        // good index; every other case asks exactly once, a 404 included.
        EXPECT_EQ(c.onDisk == good ? 0 : 1, mirror_.Requests("/" + id + ".json"));
    }
}

TEST_F(DownloadLists, TheIndexComesFromTheVersionTheChainEndsIn) {
    auto indexed = [](const std::string& id) {
        return R"("assetIndex": {"id": ")" + id + R"(", "url": "https://piston-meta.mojang.com/)" + id + R"(.json"})";
    };
    // "child" names its own index but inherits from 1.20.1, and the cases expect the parent's
    // "base" index to win. "jarred" reaches base through "jar" alone. "patched" expects the index
    // from its patch, not its own "top".
    WriteVersion("1.20.1", "{" + indexed("base") + "}");
    WriteVersion("child", R"({"inheritsFrom": "1.20.1", )" + indexed("child") + "}");
    WriteVersion("jarred", R"({"jar": "1.20.1"})");
    WriteVersion("patched", R"({"root": true, )" + indexed("top") + R"(, "patches": [{)" + indexed("patch") + "}]}");
    WriteVersion("orphan", R"({"inheritsFrom": "nowhere"})");
    WriteVersion("bare", R"({"id": "bare"})");
    // A cycle stops the walk at a file that still names its parent: that parent is read.
    WriteVersion("loop-a", R"({"inheritsFrom": "loop-b", )" + indexed("loop") + "}");
    WriteVersion("loop-b", R"({"inheritsFrom": "loop-a"})");
    // Every index that might be used is written beforehand, so the final AllRequests of 0 shows
    // that following the chain never fetches anything.
    for (const char* id : {"base", "child", "top", "patch", "loop"})
        game_.WriteFile(std::string("assets/indexes/") + id + ".json", IndexJson({{id, id}}));

    struct Case {
        const char* version;
        const char* index;  // nullptr: nothing listed
    };
    const Case cases[] = {
        {"1.20.1", "base"},  {"child", "base"}, {"jarred", "base"}, {"patched", "patch"},   {"loop-a", "loop"},
        {"orphan", nullptr}, {"bare", nullptr}, {"", nullptr},      {"../1.20.1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<DownloadItem> items;
        EXPECT_EQ(c.index != nullptr, source_.ListAssets(Game(), c.version, items));
        if (c.index) {
            ASSERT_EQ(1u, items.size());
            // Each index holds one object whose bytes are its id, so the expected hash is simply
            // Sha1Hex of the id.
            EXPECT_EQ(Sha1Hex(c.index), items[0].hash);
        } else {
            EXPECT_TRUE(items.empty());
        }
    }
    EXPECT_EQ(0, mirror_.AllRequests());
}

TEST_F(DownloadLists, NamesFromDataNeverLeadOutOfTheGameFolder) {
    std::vector<std::string> reports;
    // Problems are captured in reports and the previous sink is restored at the end; the final
    // check expects at least one problem to have been reported.
    ProblemSink previous = SetProblemSink([&](std::string_view text) { reports.emplace_back(text); });

    mirror_.Serve("/x.json", IndexJson({{"a", "a"}}));
    mirror_.Serve("/log.xml", "<Configuration/>");
    // Each of these ids would put the index outside assets/indexes, or give it no name at all;
    // none may be fetched or written.
    for (const char* id : {"../x", "/x", "", ".."}) {
        SCOPED_TRACE(id);
        WriteVersion("v", R"({"assetIndex": {"id": ")" + std::string(id) +
                              R"(", "url": "https://piston-meta.mojang.com/x.json"}})");
        std::vector<DownloadItem> items;
        EXPECT_FALSE(source_.ListAssets(Game(), "v", items));
    }
    EXPECT_EQ(0, mirror_.Requests("/x.json"));
    // "../x" resolved from assets/indexes would end up at assets/x.json, so that file must not
    // exist.
    EXPECT_FALSE(std::filesystem::exists(Game("assets/x.json")));

    // A hostile logging id is refused; the index itself is still fetched.
    WriteVersion("v", R"({"assetIndex": {"id": "good", "url": "https://piston-meta.mojang.com/x.json"},
        "logging": {"client": {"file": {"id": "../../evil", "url": "https://piston-meta.mojang.com/log.xml"}}}})");
    std::vector<DownloadItem> items;
    EXPECT_TRUE(source_.ListAssets(Game(), "v", items));
    EXPECT_EQ(0, mirror_.Requests("/log.xml"));
    // "../../evil" resolved from assets/log_configs would reach the game folder itself.
    EXPECT_FALSE(std::filesystem::exists(Game("evil")));

    // Only 40 hexadecimal digits become file names.
    const std::string good = Sha1Hex("good");
    // Only "fine" is 40 hex digits: "abc" is too short, "up" is a path, "z" is not a hex digit and
    // 12 is not a string. The test expects exactly one item.
    game_.WriteFile("assets/indexes/hashes.json",
                    R"({"objects": {"short": {"hash": "abc"}, "up": {"hash": "../../../../../../../../../../../tmp/x"},
                        "letters": {"hash": ")" +
                        std::string(40, 'z') + R"("}, "number": {"hash": 12},
                        "fine": {"hash": ")" +
                        good + R"("}}})");
    WriteVersion("v", R"({"assetIndex": {"id": "hashes", "url": "https://piston-meta.mojang.com/h.json"}})");
    // The "hashes" index is already on disk, so no request is made for h.json, which the mirror
    // does not serve anyway.
    EXPECT_TRUE(source_.ListAssets(Game(), "v", items));
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(good, items[0].hash);

    SetProblemSink(previous);
    EXPECT_FALSE(reports.empty());
}

// The data names many files twice: asset objects that share one hash under several names, and a version
// that repeats its parent's libraries, natives archive included, which is also among the libraries itself.
TEST_F(DownloadLists, EveryListNamesEachFileOnce) {
    const FullVersion v;
    WriteVersion("1.20.1", v.Json());
    // The child repeats the parent's natives and library entries without downloads, and adds one
    // library of its own. Each must still appear only once, with the parent's data.
    WriteVersion("child", R"({"id": "child", "inheritsFrom": "1.20.1", "libraries": [
    {"name": "org.lwjgl:nat:2.9", "natives": {"linux": "natives-linux"}},
    {"name": "com.example:lib:1.0"}, {"name": "com.example:own:1.0"}]})");
    // Three names share the bytes "same", so their objects have one hash and must produce one
    // item.
    game_.WriteFile("assets/indexes/5.json",
                    IndexJson({{"sounds/a.ogg", "same"}, {"sounds/b.ogg", "same"}, {"c.png", "other"},
                               {"sounds/a-again.ogg", "same"}}));
    const std::string nat = Game("libraries/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar");
    const std::string own = Game("libraries/com/example/own/1.0/own-1.0.jar");
    const std::string lib = Game("libraries/com/example/lib/1.0/lib-1.0.jar");
    const std::string client = Game("versions/1.20.1/1.20.1.jar");
    auto object = [&](std::string_view bytes) {
        const std::string hash = Sha1Hex(bytes);
        return Game("assets/objects/" + hash.substr(0, 2) + "/" + hash);
    };
    using Paths = std::vector<std::string>;
    const Paths assets = {object("same"), object("other")};
    const Paths libraries = {nat, lib, own, client};
    const Paths all = {assets[0], assets[1], nat, lib, own, client};
    // The missing-files order matches the first test: natives, libraries, client jar, then assets.
    const Paths missing = {nat, lib, own, client, assets[0], assets[1]};

    // Each list starts from one item already there, which an appending list keeps; the others empty the list.
    const DownloadItem before{Game("before"), "", "", ""};
    struct Case {
        const char* name;
        std::function<void(std::vector<DownloadItem>&)> list;
        bool appends;
        Paths paths;
    };
    const Case cases[] = {
        {"ListAssets", [&](auto& items) { source_.ListAssets(Game(), "child", items); }, false, assets},
        {"ListMissingAssets", [&](auto& items) { source_.ListMissingAssets(Game(), "child", items); }, false, assets},
        {"ListNatives", [&](auto& items) { source_.ListNatives(Game(), "child", items); }, true, {nat}},
        {"ListMissingNatives", [&](auto& items) { source_.ListMissingNatives(Game(), "child", items); }, true, {nat}},
        {"ListLibraries", [&](auto& items) { source_.ListLibraries(Game(), "child", items); }, true, libraries},
        {"ListMissingLibraries", [&](auto& items) { source_.ListMissingLibraries(Game(), "child", items); }, true,
         libraries},
        {"ListAllFiles", [&](auto& items) { EXPECT_EQ(6, source_.ListAllFiles(Game(), "child", items)); }, false, all},
        {"ListMissingFiles", [&](auto& items) { EXPECT_EQ(6, source_.ListMissingFiles(Game(), "child", items)); },
         false, missing},
        {"natives onto a list that names them",
         [&](auto& items) {
             // Three appends in a row: natives adds nat, libraries adds lib, own and client
             // without repeating nat, and ListNatives then adds nothing new.
             source_.ListMissingNatives(Game(), "child", items);
             source_.ListMissingLibraries(Game(), "child", items);
             source_.ListNatives(Game(), "child", items);
         },
         true, libraries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DownloadItem> items = {before};
        c.list(items);
        Paths paths;
        for (const DownloadItem& item : items) paths.push_back(item.path);
        Paths expected = c.paths;
        if (c.appends) expected.insert(expected.begin(), before.path);
        EXPECT_EQ(expected, paths);
    }
    // The one natives item still carries the address and the SHA-1 the data gives for the archive.
    std::vector<DownloadItem> items;
    source_.ListMissingNatives(Game(), "child", items);
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(mirror_.Root() + "/maven/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar", items[0].url);
    EXPECT_EQ(Sha1Hex(v.natives), items[0].sha1);
    // The index is on disk and listing downloads nothing, so the mirror stays untouched.
    EXPECT_EQ(0, mirror_.AllRequests());
}

TEST_F(DownloadLists, ChangedFilesCompareRemoteAndLocalSizes) {
    mirror_.Serve("/five", "12345");
    game_.WriteFile("five", "abcde");
    game_.WriteFile("four", "abcd");
    // Remote "five" is 5 bytes. The local "five" has the same size and counts as unchanged, while
    // "four" (4 bytes) counts as changed.
    const std::vector<DownloadItem> items = {
        {Game("five"), mirror_.Root() + "/five", "", ""},
        {Game("four"), mirror_.Root() + "/five", "", ""},
        // Unknown on both sides counts as unchanged.
        {Game("none"), mirror_.Root() + "/gone", "", ""},
    };
    // The stale entry is dropped: the result list is replaced, not appended to.
    std::vector<DownloadItem> changed = {DownloadItem{"stale", "", "", ""}};
    EXPECT_TRUE(source_.ListChangedFiles(items, changed));
    ASSERT_EQ(1u, changed.size());
    EXPECT_GBK_EQ(Game("four"), changed[0].path);

    // A file named twice is asked about and listed once.
    const int asked = mirror_.Requests("/five");
    EXPECT_TRUE(source_.ListChangedFiles({items[1], items[1], items[0], items[1]}, changed));
    ASSERT_EQ(1u, changed.size());
    EXPECT_GBK_EQ(Game("four"), changed[0].path);
    EXPECT_EQ(asked + 2, mirror_.Requests("/five"));

    // The single-URL form is expected to return true when the local file matches the remote size.
    // It returns false when the sizes differ or when no local path is given.
    EXPECT_TRUE(source_.ListChangedFiles({}, changed, mirror_.Root() + "/five", Game("five")));
    EXPECT_FALSE(source_.ListChangedFiles({}, changed, mirror_.Root() + "/five", Game("four")));
    EXPECT_FALSE(source_.ListChangedFiles({}, changed, mirror_.Root() + "/five"));
}

TEST(DownloadListGlobal, ReplacedWhileAnotherThreadReadsIt) {
    std::atomic<bool> done{false};
    // Each written item has path equal to url, so a reader that sees a half-replaced item fails
    // the assertion.
    std::thread reader([&] {
        while (!done) {
            const std::vector<DownloadItem> items = g_downloadList.Snapshot();
            for (const DownloadItem& item : items) ASSERT_EQ(item.path, item.url);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // List sizes cycle through 0 to 6, empty lists included, so the reader also sees lists
        // grow and shrink.
        std::vector<DownloadItem> items(static_cast<size_t>(i % 7));
        for (DownloadItem& item : items) item.path = item.url = std::string(40, static_cast<char>('a' + i % 26));
        g_downloadList.Replace(std::move(items));
    }
    done = true;
    reader.join();
    // The last replacement has i = 1999, and 1999 % 7 = 4 items.
    EXPECT_EQ(1999u % 7, g_downloadList.Count());
    // Clears the global list, so no state carries over to other tests.
    g_downloadList.Clear();
}

}  // namespace
}  // namespace tavlok
