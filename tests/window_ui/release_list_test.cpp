/*
 * Drives the release list and the version download of the main window against a local HTTP server
 * that stands in for the second mirror. Mirror serves bodies by path and can stall an answer
 * halfway; VersionOnMirror builds a version's manifest entry, version file, natives archives and
 * client jar, with flags that break one piece. ReleaseListTest starts the window over a
 * RecordingKit so the bar's writes can be replayed, wires the list's choose and download events to
 * their handlers, and pumps the window until the workers end. The tests check rows and sizes, the
 * files a download leaves, the report of each failure, and how quickly exit ends a stalled worker.
 */
#include <QTest>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "platform/digest.h"
#include "recording_kit.h"
#include "support/loopback_server.h"
#include "support/os_files.h"
#include "support/scripted_dialogs.h"
#include "support/zip_fixture.h"
#include "window/pages.h"
#include "window/release_list.h"
#include "window_fixture.h"

namespace tavlok::window_test {
namespace {

using namespace std::chrono_literals;
using enum kit::Ctl;
using kit::EventKind;
using kit::Prop;

// Lower-case hex of the SHA-1 of `bytes`, high nibble first: a byte 0xAB becomes "ab", so the
// 20-byte digest gives 40 characters. The digest is taken as always made.
std::string Sha1Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const Sha1Value digest = Sha1Digest(bytes).value();
    std::string hex;
    for (unsigned char byte : digest) hex += {kDigits[byte >> 4], kDigits[byte & 0xF]};
    return hex;
}

// The second mirror service: bodies by path (404 for the rest), and answers that stall.
class Mirror {
public:
    Mirror() {
        // One handler for every GET path; it looks up files_ under the lock, so Serve and Clear
        // from the test thread do not race it.
        server_.server().Get(R"(/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            auto found = files_.find(request.path);
            // A stall applies only to a path that is also served; a stalled path that is not
            // served gets the 404 below.
            if (stalls_.contains(request.path) && found != files_.end()) {
                ++stalled_;
                // The head and the first half of the body, then nothing until the mirror goes.
                const std::string body = found->second.second;
                response.set_content_provider(body.size(), "application/octet-stream",
                                              [this, body](size_t offset, size_t, httplib::DataSink& sink) {
                                                  // The first call writes half of the body; any later
                                                  // call waits until the destructor sets closing_,
                                                  // then returns false so the transfer ends
                                                  // unfinished.
                                                  if (offset == 0) return sink.write(body.data(), body.size() / 2);
                                                  std::unique_lock wait(mutex_);
                                                  released_.wait(wait, [this] { return closing_; });
                                                  return false;
                                              });
                return;
            }
            if (found == files_.end()) {
                response.status = 404;
                response.set_content("<html>not here</html>", "text/html");
                return;
            }
            // A served path answers with the status given to Serve, so a test can send an error
            // status with a real body.
            response.status = found->second.first;
            response.set_content(found->second.second, "application/octet-stream");
        });
        server_.Start();
    }
    // Sets closing_ under the lock and wakes every stalled provider, which then ends its transfer
    // with failure.
    ~Mirror() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        released_.notify_all();
    }
    // Answers `path` (which must be served) with a body that stops halfway.
    void StallAt(const std::string& path) {
        std::lock_guard lock(mutex_);
        stalls_.insert(path);
    }
    // How many stalled answers have begun; a test waits for this to be above 0 to know a worker is
    // inside the stall.
    int Stalled() {
        std::lock_guard lock(mutex_);
        return stalled_;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        files_.clear();
    }
    void Serve(const std::string& path, std::string body, int status = 200) {
        std::lock_guard lock(mutex_);
        files_[path] = {status, std::move(body)};
    }
    std::string Url(std::string_view path) const { return server_.Url(path); }
    std::string Root() const { return server_.Url(""); }

private:
    test::LoopbackServer server_;
    std::mutex mutex_;
    std::map<std::string, std::pair<int, std::string>> files_;
    std::set<std::string> stalls_;
    int stalled_ = 0;
    bool closing_ = false;
    std::condition_variable released_;
};

struct ManifestEntry {
    std::string id, type, url;
};

// Builds a version manifest with a fixed latest release and the same release time on every entry;
// entries are joined by commas, none before the first.
std::string ManifestJson(const std::vector<ManifestEntry>& entries) {
    std::string json = R"({"latest":{"release":"1.20.1"},"versions":[)";
    for (size_t i = 0; i < entries.size(); ++i) {
        json += (i ? "," : "") + std::string(R"({"id":")") + entries[i].id + R"(","type":")" + entries[i].type +
                R"(","url":")" + entries[i].url + R"(","releaseTime":"2023-06-12T13:25:51+00:00"})";
    }
    return json + "]}";
}

// Every official host of the fixture is "127.0.0.1:9", which the second mirror's table rewrites to its root.
const std::string kOfficial = "https://" + RefusedHosts().pistonMeta;

// One version on the mirror: its manifest entry, version file, natives archives and client jar.
struct VersionOnMirror {
    // Defaults give a well-formed release 1.0 with three natives archives.
    std::string id = "1.0";
    int natives = 3;
    // What goes wrong.
    bool versionFileMissing = false;
    bool jarSha1Wrong = false;
    bool jarMissing = false;
    // Each archive flag alters only the last archive (index natives - 1), so with natives at 0
    // they change nothing.
    bool archiveNotZip = false;
    bool archiveSha1Wrong = false;
    bool archiveLeavesFolder = false;
    bool nativesNameLeavesFolder = false;  // the last natives library's name, which the lists leave out

    // Filled by Serve.
    std::string json, jar;
    // Appended to by Serve, one URL per archive in order; a second Serve on the same object would
    // append again.
    std::vector<std::string> archiveUrls;

    // The version file's path follows id, so an id of ../x gives /v1/packages/../x.json.
    std::string JsonPath() const { return "/v1/packages/" + id + ".json"; }
    // The archive's path on the mirror; each library entry below is named org.test:nat<i>:1.0 with
    // url kOfficial/ and the natives-linux classifier, and the download tests expect these paths
    // to be the ones fetched.
    static std::string ArchivePath(int i) {
        const std::string n = "nat" + std::to_string(i);
        return "/org/test/" + n + "/1.0/" + n + "-1.0-natives-linux.jar";
    }

    // Writes each zip under `scratch`, serves it and the jar, then the version file and a manifest
    // listing only this version; the JSON records the SHA-1 and size of the bytes actually served,
    // unless a flag asks for a wrong SHA-1.
    void Serve(Mirror& mirror, const test::TempFolder& scratch) {
        std::string libraries;
        for (int i = 0; i < natives; ++i) {
            const std::string zip = scratch / ("zips/nat" + std::to_string(i) + ".zip");
            std::vector<test::ZipItem> items = {{"META-INF/"},
                                                {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"},
                                                {"a.sha1", "0123"},
                                                {"b.git", "x"},
                                                {"libnat" + std::to_string(i) + ".so", test::CodeLikeBytes(3000, i)}};
            if (archiveLeavesFolder && i == natives - 1) items.push_back({"../evil", "outside"});
            test::WriteZip(zip, items);
            std::string bytes = test::ReadOsFile(zip);
            // Replaced after the zip is written but before the SHA-1 is taken, so the listed SHA-1
            // and size fit the non-zip bytes.
            if (archiveNotZip && i == natives - 1) bytes = "<html>this is no archive</html>";
            mirror.Serve(ArchivePath(i), bytes);
            archiveUrls.push_back(mirror.Url(ArchivePath(i)));
            // Only the name in the JSON changes; the archive is still served at ArchivePath(i).
            const std::string artifact = nativesNameLeavesFolder && i == natives - 1
                                             ? "../../../.config/autostart/nat" + std::to_string(i)
                                             : "nat" + std::to_string(i);
            libraries += (i ? "," : "") + std::string(R"({"name":"org.test:)") + artifact +
                         R"(:1.0","url":")" + kOfficial + R"(/","natives":{"linux":"natives-linux"},)" +
                         R"("downloads":{"classifiers":{"natives-linux":{"sha1":")" +
                         (archiveSha1Wrong && i == natives - 1 ? std::string(40, 'b') : Sha1Hex(bytes)) +
                         R"(","size":)" + std::to_string(bytes.size()) + "}}}}";
        }
        const std::string jarZip = scratch / "zips/client.jar";
        test::WriteZip(jarZip, {{"net/minecraft/client/Main.class", "cafebabe"}});
        jar = test::ReadOsFile(jarZip);
        // A missing jar is left unserved, so its request gets the mirror's 404 while the version
        // file still names it.
        if (!jarMissing) mirror.Serve("/v1/objects/client.jar", jar);
        // 40 'a' characters have the form of a SHA-1 but do not match the jar.
        const std::string jarSha1 = jarSha1Wrong ? std::string(40, 'a') : Sha1Hex(jar);
        // "中文" in UTF-8: the file must be stored as it came.
        json = R"({"id":")" + id + R"(","type":"release","mainClass":"net.minecraft.client.main.Main",)" +
               R"("note":"\xe4\xb8\xad\xe6\x96\x87","libraries":[)" + libraries + R"(],"downloads":{"client":{)" +
               R"("sha1":")" + jarSha1 + R"(","size":)" + std::to_string(jar.size()) + R"(,"url":")" + kOfficial +
               R"(/v1/objects/client.jar"}}})";
        // The manifest is served even when the version file is not, so a download still finds the
        // version's entry and then fails at the version file.
        if (!versionFileMissing) mirror.Serve(JsonPath(), json);
        mirror.Serve("/mc/game/version_manifest.json", ManifestJson({{id, "release", kOfficial + JsonPath()}}));
    }
};

// Every path below `root`, relative and sorted.
std::vector<std::string> Tree(const std::string& root) {
    // Errors are kept in `error` instead of thrown, so a missing root gives an empty list.
    std::vector<std::string> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        paths.push_back(std::filesystem::relative(it->path(), root).string());
    // Sorted so that two trees compare equal whatever order the walk took.
    std::sort(paths.begin(), paths.end());
    return paths;
}

class ReleaseListTest : public WindowTest {
protected:
    void TearDown() override {
        // As at exit: no worker may wait for this thread while it joins them.
        if (kit) kit->StopWaitingReads();
        Dialogs()->StopWaitingForAnswers();
        if (g_workerThreads) g_workerThreads->StopAndJoin();
        // The main window is closed only after the workers are joined, and Pump lets the close be
        // handled before the base fixture tears down.
        if (kit && kit->IsLoaded(kit::Form::Main)) kit->Close(kit::Form::Main);
        Pump();
        WindowTest::TearDown();
        // Only now: the fades the handlers started hold their context until the tween pools go.
        handlers.reset();
        recording.reset();
    }

    // The window over a kit that records, with the list's handlers wired to its events.
    void StartWindow() {
        Start();
        // The handlers get the recording kit, so writes made through their context are listed; the
        // test's own kit-> calls, such as ShowPage, go straight to the real kit and are not.
        recording.emplace(*kit);
        handlers.emplace(GlobalWindowContext(*recording, timers));
        LoadMain([this](const kit::Event& event) {
            // A chosen row of 图标列表框EX2 picks that version; a click on 开始下载 starts the download.
            if (event.kind == EventKind::ItemChosen && event.ctl == 图标列表框EX2)
                OnReleaseListChoose(*handlers, event.row);
            if (event.kind == EventKind::Click && event.ctl == 开始下载) OnStartDownloadClick(*handlers);
        });
        SetUpReleaseList(*handlers);
    }
    void ShowPage(int page) { ASSERT_TRUE(kit->SetInt(选择夹_主体, Prop::CurrentPage, page)); }
    int Page() { return kit->GetInt(选择夹_主体, Prop::CurrentPage); }

    // Pumps the window until `done` (false after a long guard, which only a broken program reaches).
    bool PumpUntil(const std::function<bool()>& done) {
        // The 30 s guard is measured on the steady clock; each pass pumps, then sleeps 1 ms so
        // worker threads can progress.
        const auto guard = std::chrono::steady_clock::now() + 30s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > guard) return false;
            Pump();
            std::this_thread::sleep_for(1ms);
        }
        // One more pump after `done` holds, so events posted by the last step are handled before
        // the test checks.
        Pump();
        return true;
    }
    // Moves the window's animations on until `done`, at most a few seconds' worth of ticks.
    bool TickUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 300 && !done(); ++i) Tick();
        return done();
    }
    // Clicks 开始下载 on the version-download page and waits until the download and the refill have ended.
    void Download() {
        if (Page() != kVersionDownloadPage) ShowPage(kVersionDownloadPage);
        QTest::mouseClick(W(开始下载), Qt::LeftButton);
        // An ASSERT failure here returns only from Download, so the calling test goes on to its
        // own checks.
        ASSERT_TRUE(PumpUntil([] { return g_workerThreads->Running() == 0; }));
    }
    std::vector<Text> BoxTexts() const {
        std::vector<Text> texts;
        for (const MessageBoxRequest& box : dialogs.boxes()) texts.push_back(box.text);
        return texts;
    }
    std::vector<Text> ComboItems() {
        std::vector<Text> items;
        for (int i = 0; i < kit->ItemCount(组合框_版本); ++i)
            items.push_back(kit->ItemText(组合框_版本, i).value_or("?"));
        return items;
    }

    Mirror mirror;
    test::ScriptedDialogs dialogs;
    std::optional<RecordingKit> recording;
    std::optional<WindowContext> handlers;
};

TEST_F(ReleaseListTest, OnlyReleasesBecomeRowsAndTheListSizesToThem) {
    mirror.Serve("/mc/game/version_manifest.json",
                 ManifestJson({{"1.20.1", "release", kOfficial + "/v1/packages/1.20.1.json"},
                               {"23w31a", "snapshot", kOfficial + "/v1/packages/23w31a.json"},
                               {"1.19.4", "release", kOfficial + "/v1/packages/1.19.4.json"},
                               {"b1.7.3", "old_beta", kOfficial + "/v1/packages/b1.7.3.json"},
                               {"rd-132211", "old_alpha", kOfficial + "/v1/packages/rd-132211.json"}}));
    setup.hosts.secondMirrorRoot = mirror.Root();
    StartWindow();
    FillReleaseList(*handlers);

    // The list keeps every manifest entry, five here, while only the two of type release are
    // counted and shown as rows.
    EXPECT_EQ(ctx().versionList.size(), 5u);
    EXPECT_EQ(ctx().releaseCount, 2);
    ASSERT_EQ(kit->RowCount(图标列表框EX2), 2);
    // Rows are numbered from 1; cell 4 shows the version file URL with the official host already
    // replaced by the mirror's root.
    EXPECT_EQ(kit->CellText(图标列表框EX2, 1, 2), std::optional<Text>("1.20.1"));
    EXPECT_EQ(kit->CellText(图标列表框EX2, 1, 3), std::optional<Text>("正式版，发布于2023-06-12T13:25:51+00:00"));
    EXPECT_EQ(kit->CellText(图标列表框EX2, 1, 4), std::optional<Text>(mirror.Url("/v1/packages/1.20.1.json")));
    EXPECT_EQ(kit->CellText(图标列表框EX2, 2, 2), std::optional<Text>("1.19.4"));
    EXPECT_EQ(kit->GetText(标签_正式版), std::optional<Text>("正式版(2)"));
    // With two rows the list is 120 high, and the group, slide area and slider maximum are each
    // 120 more than with none: 180 against 60, 428 against 308, 8 against -112 in the empty-list
    // test.
    EXPECT_EQ(kit->GetInt(图标列表框EX2, Prop::Height), 120);
    EXPECT_EQ(kit->GetInt(分组_正式列表, Prop::Height), 180);
    EXPECT_EQ(kit->GetInt(滑块条EX1, Prop::Maximum), 8);
    EXPECT_EQ(kit->GetInt(分组_滑动区, Prop::Height), 428);
    EXPECT_EQ(ctx().releaseIcons, std::vector<kit::IconId>{kit::IconId::Release});
    EXPECT_EQ(ctx().releaseIconBitmap, kit::IconId::Release);

    // One click on a row chooses it.
    ShowPage(kDownloadPage);
    // A click at y 90 lands on the second row, 1.19.4; the download test clicks at y 30 for its
    // only release row.
    QTest::mouseClick(W(图标列表框EX2), Qt::LeftButton, {}, QPoint(100, 90));
    EXPECT_EQ(ctx().selectedVersion, "1.19.4");
    EXPECT_EQ(kit->GetText(下载版本), std::optional<Text>("1.19.4"));
}

TEST_F(ReleaseListTest, AManifestThatDoesNotComeLeavesTheListEmpty) {
    // Runs first with no mirror root set, so nothing listens, then with the mirror's root, which
    // serves no manifest and answers 404; the window is started once.
    for (bool serverUp : {false, true}) {
        SCOPED_TRACE(serverUp ? "the mirror answers 404" : "nothing listens");
        if (serverUp) setup.hosts.secondMirrorRoot = mirror.Root();
        if (!kit) StartWindow();
        // Re-reads the hosts, so the second pass reaches the mirror.
        ctx().downloadSource.Initialize(setup.hosts);
        FillReleaseList(*handlers);
        EXPECT_EQ(kit->RowCount(图标列表框EX2), 0);
        EXPECT_EQ(kit->GetText(标签_正式版), std::optional<Text>("正式版(0)"));
        EXPECT_EQ(kit->GetInt(图标列表框EX2, Prop::Height), 0);
        EXPECT_EQ(kit->GetInt(分组_正式列表, Prop::Height), 60);
        // The slider's maximum goes below 0 with no rows while its position stays at 0.
        EXPECT_EQ(kit->GetInt(滑块条EX1, Prop::Maximum), -112);
        EXPECT_EQ(kit->GetInt(滑块条EX1, Prop::Position), 0);
        EXPECT_EQ(kit->GetInt(分组_滑动区, Prop::Height), 308);
    }
}

// The bar from its reset to 0: +1 for the version file, +1 for the natives folder, then for each archive +1,
// +1, +1 and the rest of its share of 100.
struct DownloadCase {
    int natives;
    std::vector<int> bar;
    friend void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.natives << " natives archives"; }
};

class VersionDownloadTest : public ReleaseListTest, public ::testing::WithParamInterface<DownloadCase> {};

TEST_P(VersionDownloadTest, InstallsTheChosenVersionAndGoesHome) {
    VersionOnMirror version;
    version.natives = GetParam().natives;
    // Zips are written under root, beside the game folder; the checks of this test only look
    // inside game/versions/1.0.
    version.Serve(mirror, root);
    // Replaces the manifest from Serve with one that also lists a snapshot, which must not become
    // a row.
    mirror.Serve("/mc/game/version_manifest.json",
                 ManifestJson({{"1.0", "release", kOfficial + version.JsonPath()},
                               {"1.1-pre", "snapshot", kOfficial + "/v1/packages/1.1-pre.json"}}));
    // An installed version already there, so the combo box must list both it and the new one.
    root.WriteFile("game/versions/old/old.json", "{}");
    setup.hosts.secondMirrorRoot = mirror.Root();
    StartWindow();
    FillReleaseList(*handlers);
    // Text typed in the combo box must survive the refill after the download.
    ASSERT_TRUE(kit->SetText(组合框_版本, "我的版本"));

    ShowPage(kDownloadPage);
    QTest::mouseClick(W(图标列表框EX2), Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(kit->GetText(下载版本), std::optional<Text>("1.0"));
    // The fade ends before the download starts, as it does while the user reads the page: a switch asked for
    // during a fade is dropped.
    EXPECT_TRUE(
        TickUntil([this] { return Page() == kVersionDownloadPage && !kit->GetInt(图片框_遮罩, Prop::Visible); }));
    // Cleared right before the click, so Positions replays only the download's writes, starting
    // with its reset to 0.
    recording->ClearRecord();
    Download();

    const std::string folder = root / "game/versions/1.0";
    std::vector<std::string> natives;
    Text log = "下载开始\r\n";
    for (int i = 0; i < version.natives; ++i) {
        natives.push_back("libnat" + std::to_string(i) + ".so");
        log += version.archiveUrls[i] + "下载完成\r\n";
    }
    // The version folder holds just the natives folder, jar and version file, nothing partial.
    EXPECT_EQ(test::NamesIn(folder), (std::vector<std::string>{"1.0-natives", "1.0.jar", "1.0.json"}));
    EXPECT_EQ(test::NamesIn(folder + "/1.0-natives"), natives) << "META-INF, .sha1 and .git go";
    // Compared byte for byte with the served JSON, including its UTF-8 note.
    EXPECT_EQ(test::ReadOsFile(folder + "/1.0.json"), version.json);
    EXPECT_EQ(test::ReadOsFile(folder + "/1.0.jar"), version.jar);
    EXPECT_EQ(kit->GetText(下载内容), std::optional<Text>(log));
    EXPECT_EQ(recording->Positions(进度条1, Prop::Position), GetParam().bar);
    // Listed as the two installed folders, while the combo box text stays what the user typed.
    EXPECT_EQ(ComboItems(), (std::vector<Text>{"1.0", "old"}));
    EXPECT_EQ(kit->GetText(组合框_版本), std::optional<Text>("我的版本"));
    ASSERT_EQ(dialogs.boxes().size(), 1u);
    EXPECT_EQ(dialogs.boxes()[0].text, "下载成功！");
    EXPECT_EQ(dialogs.boxes()[0].title, "友情提醒");
    EXPECT_EQ(dialogs.boxes()[0].timeoutMs, 5000);
    EXPECT_EQ(kit->GetInt(开始下载, Prop::Disabled), 0);
    EXPECT_TRUE(TickUntil([this] { return Page() == kHomePage; }));
    // problems().front() is read only when the check fails, that is, when the list is not empty.
    EXPECT_TRUE(problems().empty()) << Readable(problems().front());

    // Again over the installed version: the bar starts from 0 again and the version is listed once.
    recording->ClearRecord();
    Download();
    EXPECT_EQ(recording->Positions(进度条1, Prop::Position), GetParam().bar);
    EXPECT_EQ(ComboItems(), (std::vector<Text>{"1.0", "old"}));
    EXPECT_EQ(test::NamesIn(folder + "/1.0-natives"), natives);
    EXPECT_EQ(BoxTexts(), (std::vector<Text>{"下载成功！", "下载成功！"}));
}

// The expected bars fit the rule above with each archive's share being 100 / natives in integer
// division, less its three single steps. One archive: 2, then 3, 4, 5 and 5 + 97 = 102; three
// archives: a share of 33, so 5 + 30 = 35, 38 + 30 = 68 and 71 + 30 = 101; with none the bar stops
// at 2.
INSTANTIATE_TEST_SUITE_P(Natives, VersionDownloadTest,
                         ::testing::Values(DownloadCase{0, {0, 1, 2}}, DownloadCase{1, {0, 1, 2, 3, 4, 5, 102}},
                                           DownloadCase{3, {0, 1, 2, 3, 4, 5, 35, 36, 37, 38, 68, 69, 70, 71, 101}}),
                         [](const auto& info) { return std::to_string(info.param.natives) + "Archives"; });

TEST_F(ReleaseListTest, AFailedStepIsReportedAndLeavesNothingHalfDone) {
    struct Case {
        const char* name;
        std::function<void(VersionOnMirror&)> change;
        bool versionExists;  // the version's folder is there before, with a version file and natives
        std::function<Text(const VersionOnMirror&)> failure;
    };
    // Each case breaks one piece of the default version; failure builds the text that follows
    // 下载失败： from the version as served, since archive URLs are known only after Serve.
    const std::vector<Case> cases = {
        {"version file 404", [](VersionOnMirror& v) { v.versionFileMissing = true; }, false,
         [this](const VersionOnMirror& v) { return "版本文件 " + mirror.Url(v.JsonPath()) + "（服务器返回 404）"; }},
        {"client jar with another SHA-1", [](VersionOnMirror& v) { v.jarSha1Wrong = true; }, false,
         [this](const VersionOnMirror&) {
             return "客户端 " + mirror.Url("/v1/objects/client.jar") + "（文件不完整或校验值不符）";
         }},
        {"id leading out of the folder", [](VersionOnMirror& v) { v.id = "../x"; }, false,
         [](const VersionOnMirror&) { return Text("版本名称不能用作文件夹名：../x"); }},
        {"natives archive that is no zip", [](VersionOnMirror& v) { v.archiveNotZip = true; }, false,
         [](const VersionOnMirror& v) { return v.archiveUrls.back() + "（文件不完整或校验值不符）"; }},
        {"natives archive with another SHA-1", [](VersionOnMirror& v) { v.archiveSha1Wrong = true; }, false,
         [](const VersionOnMirror& v) { return v.archiveUrls.back() + "（文件不完整或校验值不符）"; }},
        {"archive entry ../evil", [](VersionOnMirror& v) { v.archiveLeavesFolder = true; }, false,
         [](const VersionOnMirror& v) { return "无法解压 " + v.archiveUrls.back(); }},
        {"natives library named out of the folder", [](VersionOnMirror& v) { v.nativesNameLeavesFolder = true; },
         false,
         [](const VersionOnMirror&) {
             // nat2 because the default has three archives and only the last is renamed.
             return Text("本地库 org.test:../../../.config/autostart/nat2:1.0 的名称或分类名不能用作文件路径");
         }},
        {"jar 404 over an installed version", [](VersionOnMirror& v) { v.jarMissing = true; }, true,
         [this](const VersionOnMirror&) {
             return "客户端 " + mirror.Url("/v1/objects/client.jar") + "（连接失败或服务器没有给出文件）";
         }},
    };
    setup.hosts.secondMirrorRoot = mirror.Root();
    StartWindow();
    // A folder outside 1.0 that every case's snapshot includes and must keep.
    root.WriteFile("game/versions/old/old.json", "{}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scratch folder per case keeps the zips out of root, whose tree is compared.
        test::TempFolder scratch;
        VersionOnMirror version;
        c.change(version);
        // Clears bodies from the previous case, so a file a flag leaves out really answers 404.
        mirror.Clear();
        version.Serve(mirror, scratch);
        // Each case starts without a 1.0 folder; the versionExists case then writes one before the
        // snapshot, so the run must leave it as it was.
        std::filesystem::remove_all(root / "game/versions/1.0");
        if (c.versionExists) {
            root.WriteFile("game/versions/1.0/1.0.json", "{}");
            root.WriteFile("game/versions/1.0/1.0-natives/old.so", "old");
            root.WriteFile("game/versions/1.0/keep.txt", "mine");
        }
        const std::vector<std::string> before = Tree(root.path());
        const size_t boxes = dialogs.boxes().size();
        // Set directly, without filling the list or clicking a row.
        ctx().selectedVersion = version.id;
        Download();

        const Text message = "下载失败：" + c.failure(version);
        ASSERT_EQ(dialogs.boxes().size(), boxes + 1);
        EXPECT_EQ(dialogs.boxes().back().text, message) << Readable(dialogs.boxes().back().text);
        EXPECT_EQ(dialogs.boxes().back().timeoutMs, 5000);
        const Text log = kit->GetText(下载内容).value_or("");
        // The same message ends the download log, followed by CR LF.
        EXPECT_TRUE(log.ends_with(message + "\r\n")) << Readable(log);
        EXPECT_EQ(kit->GetInt(开始下载, Prop::Disabled), 0);
        EXPECT_EQ(Tree(root.path()), before) << "no file of the run is left, none outside, none that was there";
        if (c.versionExists) EXPECT_EQ(test::ReadOsFile(root / "game/versions/1.0/keep.txt"), "mine");
        EXPECT_EQ(ComboItems(), std::vector<Text>{}) << "nothing new to list";
    }
    const std::vector<Text> texts = BoxTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), Text("下载成功！")), 0);
    const std::vector<Text> reported = problems();
    EXPECT_TRUE(std::any_of(reported.begin(), reported.end(),
                            [](const Text& text) { return text.find("../evil") != Text::npos; }));
}

// Where a download may stall: the manifest (a request in memory) or the client jar (a file).
class StalledDownloadTest : public ReleaseListTest, public ::testing::WithParamInterface<bool> {};

TEST_P(StalledDownloadTest, ExitEndsTheWorkerPromptly) {
    const bool stallAtJar = GetParam();
    VersionOnMirror version;
    version.natives = 1;
    version.Serve(mirror, root);
    // true stalls the client jar, a file being written, and false the manifest, held in memory;
    // the rest is served normally.
    mirror.StallAt(stallAtJar ? "/v1/objects/client.jar" : "/mc/game/version_manifest.json");
    setup.hosts.secondMirrorRoot = mirror.Root();
    StartWindow();
    ctx().selectedVersion = "1.0";
    ShowPage(kVersionDownloadPage);
    QTest::mouseClick(W(开始下载), Qt::LeftButton);
    // A stalled answer has begun, so the worker is blocked inside the transfer when the exit steps
    // start.
    ASSERT_TRUE(PumpUntil([this] { return mirror.Stalled() > 0; }));

    // As the program's exit does it.
    kit->StopWaitingReads();
    Dialogs()->StopWaitingForAnswers();
    const auto start = std::chrono::steady_clock::now();
    g_workerThreads->StopAndJoin();
    // The transfer's own stall limits are 30 s and more: only the stop request ends it sooner.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(dialogs.boxes().empty()) << "nobody is there to read a box at exit";
    EXPECT_FALSE(root.Exists("game/versions/1.0")) << "the run's files go, the jar's .part too";
}

INSTANTIATE_TEST_SUITE_P(Exit, StalledDownloadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AtTheClientJar" : "AtTheManifest"; });

}  // namespace
}  // namespace tavlok::window_test
