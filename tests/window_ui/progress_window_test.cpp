#include "launch/file_download.h"
#include "launch_fixture.h"

namespace tavlok::window_test {
namespace {

using kit::Ctl;
using kit::Form;
using kit::Prop;

// Answers boxes as ScriptedDialogs does, and notes what the progress window showed when each box came up.
class WatchedBoxes final : public DialogService {
public:
    struct Shown {
        int position = -1, maximum = -1;
        Text label;
    };

    explicit WatchedBoxes(kit::ControlKit& kit) : kit_(kit) {
        previous_ = SetDialogService(std::shared_ptr<DialogService>(this, [](DialogService*) {}));
    }
    ~WatchedBoxes() override { SetDialogService(previous_); }

    int ShowMessageBox(const MessageBoxRequest& request) override {
        if (kit_.IsLoaded(Form::Progress)) {
            const std::lock_guard lock(mutex_);
            shown_.push_back({kit_.GetInt(Ctl::进度窗口_进度条1, Prop::Position),
                              kit_.GetInt(Ctl::进度窗口_进度条1, Prop::Maximum),
                              kit_.GetText(Ctl::进度窗口_标签5).value_or("?")});
        }
        return scripted.ShowMessageBox(request);
    }
    std::optional<Text> ChooseFileToOpen(const OpenFileRequest& request) override {
        return scripted.ChooseFileToOpen(request);
    }
    std::vector<Text> texts() const {
        std::vector<Text> texts;
        for (const MessageBoxRequest& box : scripted.boxes()) texts.push_back(box.text);
        return texts;
    }
    std::vector<Shown> shown() const {
        const std::lock_guard lock(mutex_);
        return shown_;
    }

    test::ScriptedDialogs scripted;  // installed first, so this one lies over it

private:
    kit::ControlKit& kit_;
    std::shared_ptr<DialogService> previous_;
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
};

class Completion : public LaunchTest {
protected:
    // Items fetched from the file host, as the launch button would list them.
    DownloadItem Item(const std::string& relative, const std::string& urlPath, std::string_view bytes) {
        return DownloadItem{Game(relative), files.Url(urlPath), "", Sha1Of(bytes), static_cast<std::int64_t>(bytes.size())};
    }
    void OpenAndClick(std::vector<DownloadItem> items) {
        ctx().downloadList.Replace(std::move(items));
        ASSERT_TRUE(LoadProgressWindow(ctx()));
        Pump();
        QTest::mouseClick(W(Ctl::进度窗口_按钮1), Qt::LeftButton);
    }
    bool WindowGone() {
        return PumpUntil([&] { return !kit->IsLoaded(Form::Progress) && ctx().workers.Running() == 0; });
    }
    // The partial files left beside `paths` (looked at one by one: a walk over the folders would open
    // descriptors that the race checker confuses with the server's sockets).
    static std::vector<std::string> PartFiles(const std::vector<std::string>& paths) {
        std::vector<std::string> parts;
        for (const std::string& path : paths)
            if (stdfs::exists(PartialDownloadPath(path))) parts.push_back(PartialDownloadPath(path));
        return parts;
    }
};

// A version whose libraries, client jar and fifty assets are all missing: the player agrees, the window fetches
// and verifies every file, counts them on its bar and label, says so and closes, and the next click starts
// the game.
TEST_F(Completion, MissingFilesComeFromTheMirrorAndTheNextClickStartsTheGame) {
    if (Probe::Get().javaBin.empty()) GTEST_SKIP() << "no JDK (javac) found; install openjdk-17-jdk-headless";
    const std::string lib = root / "lib.jar", nat = root / "nat.jar";
    test::WriteZip(lib, {test::ZipItem("lib.txt", "lib")});
    test::WriteZip(nat, {test::ZipItem("liblwjgl.so", "ELF")});
    const std::string library = test::ReadOsFile(lib), natives = test::ReadOsFile(nat), client = Probe::Get().jar;

    std::map<std::string, std::string> expected;  // local path -> bytes
    auto serve = [&](const std::string& urlPath, const std::string& local, const std::string& bytes) {
        files.Serve(urlPath, bytes);
        expected[Game(local)] = bytes;
    };
    std::string index = "{\"objects\": {";
    for (int i = 0; i < 50; ++i) {
        const std::string bytes = "asset " + std::to_string(i), hash = Sha1Of(bytes);
        index += (i ? ", " : "") + ("\"a/" + std::to_string(i) + ".ogg\": {\"hash\": \"" + hash) + "\", \"size\": " +
                 std::to_string(bytes.size()) + "}";
        serve("/assets/" + hash.substr(0, 2) + "/" + hash, "assets/objects/" + hash.substr(0, 2) + "/" + hash, bytes);
    }
    index += "}}";
    files.Serve("/v1/packages/" + Sha1Of(index) + "/5.json", index);
    serve("/v1/objects/" + Sha1Of(client) + "/client.jar", "versions/full/full.jar", client);
    serve("/maven/com/example/lib/1.0/lib-1.0.jar", "libraries/com/example/lib/1.0/lib-1.0.jar", library);
    serve("/maven/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar", "libraries/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar",
          natives);
    auto download = [&](const std::string& bytes, const std::string& url) {
        return R"({"sha1": ")" + Sha1Of(bytes) + R"(", "size": )" + std::to_string(bytes.size()) + R"(, "url": ")" +
               url + R"("})";
    };
    WriteVersion("full", R"({"id": "full", "assets": "5",
        "assetIndex": {"id": "5", "sha1": ")" + Sha1Of(index) + R"(", "url": "https://piston-meta.invalid/v1/packages/)" +
                             Sha1Of(index) + R"(/5.json"},
        "downloads": {"client": )" + download(client, "https://piston-data.invalid/v1/objects/" + Sha1Of(client) + "/client.jar") +
                             R"(},
        "libraries": [
          {"name": "com.example:lib:1.0", "downloads": {"artifact": )" +
                             download(library, "https://libraries.invalid/com/example/lib/1.0/lib-1.0.jar") + R"(}},
          {"name": "org.lwjgl:nat:2.9", "url": "https://libraries.invalid/", "natives": {"linux": "natives-linux"},
           "downloads": {"classifiers":
            {"natives-linux": )" + download(natives, "https://libraries.invalid/org/lwjgl/nat/2.9/nat-2.9-natives-linux.jar") +
                             R"(}}}], )" + kGameArguments + "}");

    StartWindow();
    WatchedBoxes boxes(*kit);
    FillOffline("full", Probe::Get().javaBin, "Alex");
    ctx().launchError = "earlier";
    // The download source the settings chose; the completion keeps to it.
    ctx().downloadSource.SelectSource(SourceSecondMirror);
    QTest::mouseClick(W(Ctl::启动客户端), Qt::LeftButton);
    ASSERT_EQ(std::vector<Text>{"提示:有53个文件，是否进行补全"}, boxes.texts());
    ASSERT_TRUE(kit->IsLoaded(Form::Progress));
    EXPECT_GBK_EQ("earlier", ctx().launchError);  // nothing was launched

    QTest::mouseClick(W(Ctl::进度窗口_按钮1), Qt::LeftButton);
    ASSERT_TRUE(WindowGone());
    EXPECT_EQ((std::vector<Text>{"提示:有53个文件，是否进行补全", "下载完成"}), boxes.texts());
    ASSERT_EQ(1u, boxes.shown().size());
    EXPECT_EQ(53, boxes.shown()[0].position);
    EXPECT_EQ(53, boxes.shown()[0].maximum);
    EXPECT_GBK_EQ("53", boxes.shown()[0].label);
    std::vector<std::string> paths;
    for (const auto& [path, bytes] : expected) {
        EXPECT_EQ(bytes, test::ReadOsFile(path)) << path;
        paths.push_back(path);
    }
    EXPECT_EQ(std::vector<std::string>{}, PartFiles(paths));

    QTest::mouseClick(W(Ctl::启动客户端), Qt::LeftButton);
    ASSERT_TRUE(PumpUntil([&] { return stdfs::exists(Game("probe.txt")); })) << Readable(ctx().launchError);
    EXPECT_GBK_EQ("Alex", ArgumentAfter(ProbeArguments(Game("probe.txt")), "--username"));
    EXPECT_EQ(2u, boxes.texts().size());
}

// Files that do not arrive whole and right are not counted, leave nothing behind and are told; items that
// would lead out of the game folder or carry no usable SHA-1 are skipped without a request.
TEST_F(Completion, FailuresAreCountedToldAndLeaveNothing) {
    StartWindow();
    WatchedBoxes boxes(*kit);
    const std::string full(100, 'f');
    files.Serve("/good", "good bytes");
    files.Serve("/short", full, 40);
    files.Serve("/tampered", "tampered");
    std::vector<DownloadItem> items = {
        Item("libraries/made/with/parents/good.bin", "/good", "good bytes"),
        Item("libraries/x/missing.bin", "/missing", "whatever"),
        Item("libraries/x/short.bin", "/short", full),
        Item("libraries/x/tampered.bin", "/tampered", "original"),
        Item("../outside.bin", "/good", "good bytes"),
        Item("libraries/x/badsum.bin", "/good", "good bytes"),
    };
    items[5].sha1 = "not-a-sha1";
    OpenAndClick(items);
    ASSERT_TRUE(WindowGone());

    EXPECT_EQ(std::vector<Text>{CompletionFailedText(5, 6)}, boxes.texts());
    ASSERT_EQ(1u, boxes.shown().size());
    EXPECT_EQ(1, boxes.shown()[0].position);
    EXPECT_EQ(6, boxes.shown()[0].maximum);
    EXPECT_GBK_EQ("1", boxes.shown()[0].label);
    EXPECT_EQ("good bytes", test::ReadOsFile(items[0].path));
    EXPECT_EQ(1, files.Requests("/good"));
    for (std::size_t i = 1; i < items.size(); ++i) {
        SCOPED_TRACE(items[i].path);
        EXPECT_FALSE(stdfs::exists(items[i].path));
        bool told = false;
        for (const Text& problem : problems()) told = told || problem.find(items[i].path) != Text::npos;
        EXPECT_TRUE(told);
    }
    EXPECT_FALSE(stdfs::exists(root / "outside.bin"));
    std::vector<std::string> paths;
    for (const DownloadItem& item : items) paths.push_back(item.path);
    EXPECT_EQ(std::vector<std::string>{}, PartFiles(paths));
}

// One walk at a time, over the list as it was at the click: a second click is refused, and a new list made
// meanwhile is not walked.
TEST_F(Completion, OneWalkAtATimeOverTheListOfTheClick) {
    StartWindow();
    WatchedBoxes boxes(*kit);
    files.Serve("/a", "a");
    files.Serve("/b", "b");
    files.Serve("/c", "c");
    files.Hold("/a");
    OpenAndClick({Item("a.bin", "/a", "a"), Item("b.bin", "/b", "b")});
    ASSERT_TRUE(PumpUntil([&] { return files.Requests("/a") == 1; }));

    EXPECT_EQ(1, kit->GetInt(Ctl::进度窗口_按钮1, Prop::Disabled));
    EXPECT_FALSE(OnCompleteFilesClick(ctx(), std::make_shared<ProgressWindowState>()));
    ctx().downloadList.Replace({Item("c.bin", "/c", "c")});
    EXPECT_EQ(1u, ctx().workers.Running());
    files.Release();
    ASSERT_TRUE(WindowGone());

    EXPECT_EQ((std::vector<Text>{"上一次的下载还没有结束，请稍等片刻再试", "下载完成"}), boxes.texts());
    EXPECT_EQ(2, boxes.shown().back().maximum);
    EXPECT_EQ("a", test::ReadOsFile(Game("a.bin")));
    EXPECT_EQ("b", test::ReadOsFile(Game("b.bin")));
    EXPECT_EQ(0, files.Requests("/c"));
}

// Closing the window ends its walk: the file on its way is dropped, no later one is asked for, no box comes.
TEST_F(Completion, ClosingTheWindowEndsTheWalk) {
    StartWindow();
    WatchedBoxes boxes(*kit);
    files.Serve("/a", std::string(4096, 'a'));
    files.Serve("/b", "b");
    files.Hold("/a");
    OpenAndClick({Item("a.bin", "/a", std::string(4096, 'a')), Item("b.bin", "/b", "b")});
    ASSERT_TRUE(PumpUntil([&] { return files.Requests("/a") == 1; }));
    kit->Close(Form::Progress);
    ASSERT_TRUE(WindowGone());
    files.Release();

    EXPECT_EQ(std::vector<Text>{}, boxes.texts());
    EXPECT_EQ(0, files.Requests("/b"));
    EXPECT_FALSE(stdfs::exists(Game("a.bin")));
    EXPECT_EQ(std::vector<std::string>{}, PartFiles({Game("a.bin")}));
}

// Agreeing again while the window is open, minimised under the main window with its walk half done, shows that
// same window again as it was, in front.
TEST_F(Completion, AgreeingAgainBringsTheOpenWindowToTheFront) {
    WriteVersion("lack", R"({"id": "lack", "libraries": [{"name": "com.example:lack:1.0"}], )" +
                             std::string(kGameArguments) + "}");
    root.WriteFile("game/versions/lack/lack.jar", "jar");
    StartWindow();
    WatchedBoxes boxes(*kit);
    FillOffline("lack", "", "Alex");
    QTest::mouseClick(W(Ctl::启动客户端), Qt::LeftButton);
    ASSERT_TRUE(kit->IsLoaded(Form::Progress));
    QWidget* window = ui::WindowOf(*kit, Form::Progress);
    ASSERT_TRUE(kit->SetText(Ctl::进度窗口_标签5, "7"));
    kit->Minimize(Form::Progress);
    ui::WindowOf(*kit, Form::Main)->activateWindow();
    Pump();
    ASSERT_TRUE(window->isMinimized());

    QTest::mouseClick(W(Ctl::启动客户端), Qt::LeftButton);
    Pump();
    EXPECT_EQ(std::vector<Text>(2, "提示:有1个文件，是否进行补全"), boxes.texts());
    EXPECT_EQ(window, ui::WindowOf(*kit, Form::Progress));
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window, QApplication::activeWindow());
    EXPECT_GBK_EQ("7", kit->GetText(Ctl::进度窗口_标签5).value_or("?"));
}

TEST_F(Completion, AnEmptyListEndsAtOnce) {
    StartWindow();
    WatchedBoxes boxes(*kit);
    OpenAndClick({});
    ASSERT_TRUE(WindowGone());
    EXPECT_EQ(std::vector<Text>{"下载完成"}, boxes.texts());
}

}  // namespace
}  // namespace tavlok::window_test
