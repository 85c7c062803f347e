#include "app/program.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "app_fixture.h"
#include "platform/dialogs.h"
#include "platform/http_transport.h"
#include "platform/program_folder.h"
#include "platform/ui/qt_kit_access.h"
#include "platform/ui/qt_timer_service.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

namespace tavlok::app_test {
namespace {

using namespace std::chrono_literals;

// A first start: a program folder without a game folder, and a config folder without settings.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        if (old) oldConfig = old;
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        SetProgramFolderForTesting(root / "program");
        setup.globals.hosts = RefusedHosts();
        // No Java runtime is installed for the start, whatever this machine has.
        setup.globals.launchCore.javaRoots = {.searchPath = "", .jvmFolder = root / "no-jvm"};
        setup.onExit = [this] { ++exits; };
    }
    void TearDown() override {
        SetProgramFolderForTesting(std::nullopt);
        if (oldConfig) ::setenv("XDG_CONFIG_HOME", oldConfig->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }

    // Every host on a port of 127.0.0.1 where nothing listens.
    static DownloadHosts RefusedHosts() {
        DownloadHosts hosts;
        for (std::string* host : {&hosts.versionManifest, &hosts.clientDownload, &hosts.pistonMeta,
                                  &hosts.pistonData, &hosts.assetObjects, &hosts.libraries, &hosts.forgeFiles,
                                  &hosts.forgeMaven, &hosts.fabricMeta, &hosts.fabricMaven}) {
            *host = "127.0.0.1:9";
        }
        hosts.firstMirrorRoot = hosts.secondMirrorRoot = "http://127.0.0.1:9";
        return hosts;
    }

    // The user presses the title band's close button.
    static void PressClose(kit::ControlKit& kit) {
        QWidget* close = ui::WidgetOf(kit, kit::Ctl::按钮_关闭);
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
    }

    test::TempFolder root;
    std::optional<std::string> oldConfig;
    ProgramSetup setup;
    int exits = 0;
};

TEST_F(ProgramTest, AFirstStartHasEveryGlobalAndTheTitleButtonsWorkAndCloseEndsItOnce) {
    bool checked = false;
    setup.onShown = [&](kit::ControlKit& kit) {
        EXPECT_TRUE(kit.IsLoaded(kit::Form::Main));
        EXPECT_TRUE(g_scrollTweens && g_fadeTweens && g_launchCore && g_downloadSource && g_logFile &&
                    g_childProcess && g_zipReader && g_gameLauncher && g_workerThreads);
        EXPECT_EQ(g_scrollTweens->Count(), kScrollTweenCount);
        EXPECT_EQ(g_fadeTweens->Count(), kFadeTweenCount);
        EXPECT_TRUE(g_javaList.empty() && g_versionList.empty() && g_accountProfiles.empty());
        // The start-up set the release list up, and found no release: every server is refused.
        EXPECT_EQ(g_releaseIcons, std::vector<kit::IconId>{kit::IconId::Release});
        EXPECT_EQ(g_downloadList.Count(), 0u);
        EXPECT_TRUE(g_bbsSlide.image.empty() && g_bbsSlide.link.empty() && g_bbsSlide.title.empty());
        EXPECT_TRUE(g_selectedVersion.empty() && g_loginResult.empty() && g_launchError.empty());
        EXPECT_EQ(g_releaseCount, 0);
        // The game folder is named though it does not exist yet.
        EXPECT_EQ(g_gameDir, root / "program/.minecraft");
        EXPECT_EQ(g_launchCore->GameFolder(), g_gameDir);
        EXPECT_FALSE(root.Exists("program/.minecraft"));
        // The release list reads the manifest from the second mirror, and the source stays on it.
        EXPECT_EQ(g_downloadSource->source(), SourceSecondMirror);
        EXPECT_EQ(exits, 0);
        checked = true;
        QTest::mouseClick(ui::WidgetOf(kit, kit::Ctl::按钮_最小化), Qt::LeftButton);
        EXPECT_TRUE(ui::WindowOf(kit, kit::Form::Main)->isMinimized());
        ui::WindowOf(kit, kit::Form::Main)->showNormal();
        // For a reviewer without a display: the window as a first start shows it.
        QDir().mkpath(TAVLOK_SCREENSHOT_DIR);
        EXPECT_TRUE(ui::WindowOf(kit, kit::Form::Main)->grab().save(TAVLOK_SCREENSHOT_DIR "/main_window_started.png"));
        PressClose(kit);
    };
    EXPECT_EQ(RunProgram(App(), setup), 0);
    EXPECT_TRUE(checked);
    EXPECT_EQ(exits, 1);
    ProgramExit();
    EXPECT_EQ(exits, 1) << "the exit runs once";
    EXPECT_FALSE(g_scrollTweens || g_fadeTweens || g_launchCore || g_downloadSource || g_logFile ||
                 g_childProcess || g_zipReader || g_gameLauncher || g_workerThreads);
    EXPECT_TRUE(g_gameDir.empty());
    EXPECT_TRUE(g_manifestText.Get().empty());
}

TEST_F(ProgramTest, TheLoopEndsWithTheMainWindowWhateverElseIsOpen) {
    setup.onShown = [&](kit::ControlKit& kit) {
        ASSERT_TRUE(kit.Load(kit::Form::Progress, nullptr));
        // The window manager's close, not the program's.
        ui::WindowOf(kit, kit::Form::Main)->close();
    };
    EXPECT_EQ(RunProgram(App(), setup), 0);
    EXPECT_EQ(exits, 1);
}

TEST_F(ProgramTest, ExitEndsWorkersStalledOnTheNetworkOrWaitingForTheWindow) {
    test::RawServer silent(std::nullopt);  // accepts and never answers
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::optional<http::TransportOutcome> outcome;
    std::atomic<int> reads{0};
    std::atomic<bool> lastLoaded{true};
    std::chrono::steady_clock::time_point closedAt;
    setup.onShown = [&](kit::ControlKit& kit) {
        ASSERT_TRUE(g_workerThreads->Start([&](std::stop_token stop) {
            http::TransportRequest request;
            request.url = silent.Url("/version.json");
            request.stop = stop;
            ++started;
            outcome = http::Perform(request).outcome;
            ++ended;
        }));
        // Asks the window over and over; once the loop has ended only the kit's stop can answer it.
        ASSERT_TRUE(g_workerThreads->Start([&](std::stop_token stop) {
            ++started;
            while (!stop.stop_requested()) {
                (void)kit.IsLoaded(kit::Form::Progress);
                ++reads;
            }
            // A last word with the window on its way out, while exit is joining it: only the kit's stop of the
            // waiting reads answers it.
            lastLoaded = kit.IsLoaded(kit::Form::Main);
            ++ended;
        }));
        while (started.load() < 2) std::this_thread::sleep_for(1ms);
        App().ProcessEvents();
        std::this_thread::sleep_for(50ms);  // the transfer has connected and waits for an answer
        closedAt = std::chrono::steady_clock::now();
        PressClose(kit);
    };
    EXPECT_EQ(RunProgram(App(), setup), 0);
    const auto took = std::chrono::steady_clock::now() - closedAt;
    EXPECT_EQ(ended.load(), 2);
    EXPECT_EQ(outcome, http::TransportOutcome::Failed);
    EXPECT_GT(reads.load(), 0);
    EXPECT_FALSE(lastLoaded.load());
    EXPECT_EQ(exits, 1);
    // Far below the transfer's own limits: only the stop ended it.
    EXPECT_LT(took, 10s);
}

// Boxes as the window shows them to a worker: the worker waits until the user-interface thread has answered,
// or until the service is told to stop waiting.
class BoxesAnsweredByTheWindow final : public DialogService {
public:
    BoxesAnsweredByTheWindow() : previous_(SetDialogService(std::shared_ptr<DialogService>(this, [](auto*) {}))) {}
    ~BoxesAnsweredByTheWindow() override { SetDialogService(previous_); }

    int ShowMessageBox(const MessageBoxRequest&) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return stopped_; });
        return kMessageBoxTimedOut;
    }
    std::optional<Text> ChooseFileToOpen(const OpenFileRequest&) override { return std::nullopt; }
    void StopWaitingForAnswers() override {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    void WaitForAWaitingBox() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_ > 0; });
    }

private:
    std::shared_ptr<DialogService> previous_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool stopped_ = false;
};

TEST_F(ProgramTest, ExitEndsAWorkerWaitingOnATimedBox) {
    BoxesAnsweredByTheWindow boxes;
    setup.keepDialogService = true;
    std::atomic<int> answer{0};
    setup.onShown = [&](kit::ControlKit& kit) {
        ASSERT_TRUE(g_workerThreads->Start([&](std::stop_token) {
            answer = Dialogs()->ShowMessageBox({"下载成功！", "友情提醒", kMbOk, 5000});
        }));
        boxes.WaitForAWaitingBox();
        PressClose(kit);
    };
    EXPECT_EQ(RunProgram(App(), setup), 0);
    EXPECT_EQ(answer.load(), kMessageBoxTimedOut);
    EXPECT_EQ(exits, 1);
}

// The window's own boxes: one on the window's thread closes itself after its time, owned by the main window; one
// asked for by a worker opens without holding the window, and exit releases the worker with the time-out code.
TEST_F(ProgramTest, TheWindowsTimedBoxesCloseThemselvesAndExitReleasesAWorkersBox) {
    std::atomic<int> workerAnswer{0};
    std::atomic<WindowHandle> workerOwner{0};
    setup.onShown = [&](kit::ControlKit& kit) {
        QWidget* main = ui::WindowOf(kit, kit::Form::Main);
        QString shownText;
        QWidget* shownParent = nullptr;
        QTimer::singleShot(0, [&] {
            if (QWidget* box = QApplication::activeModalWidget()) {
                shownParent = box->parentWidget();
                shownText = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text();
            }
        });
        EXPECT_EQ(Dialogs()->ShowMessageBox({"下载成功！", "友情提醒", kMbOk | kMbIconInformation, 30}),
                  kMessageBoxTimedOut);
        EXPECT_EQ(shownParent, main);
        EXPECT_EQ(shownText, QString::fromUtf8(u8"下载成功！"));

        ASSERT_TRUE(g_workerThreads->Start([&](std::stop_token) {
            workerOwner = Dialogs()->MainWindow();
            workerAnswer = Dialogs()->ShowMessageBox({"<b>不</b>会自己关闭", "", kMbYesNo, 600000});
        }));
        // The window keeps running while the worker waits for its box.
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!QApplication::activeModalWidget() && std::chrono::steady_clock::now() < until) {
            App().ProcessEvents();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_NE(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(workerAnswer.load(), 0);
        EXPECT_EQ(workerOwner.load(), reinterpret_cast<WindowHandle>(main));
        PressClose(kit);
    };
    EXPECT_EQ(RunProgram(App(), setup), 0);
    EXPECT_EQ(workerAnswer.load(), kMessageBoxTimedOut);
    EXPECT_EQ(exits, 1);
}

TEST(Globals, NoTweenTimerOutlivesDestroyGlobals) {
    ui::QtTimerService timers;
    CreateGlobals(timers);
    int ticks = 0;
    ASSERT_EQ((*g_scrollTweens)[1].Start(EaseCubicOut, [&](double, double) { ++ticks; }), 1);
    ASSERT_EQ((*g_fadeTweens)[2].Start(0, 255, EaseQuadIn, [&](double, double) { ++ticks; }), 1);
    EXPECT_EQ(timers.LiveCount(), 2u);
    DestroyGlobals();
    EXPECT_EQ(timers.LiveCount(), 0u);
    const int atEnd = ticks;
    const auto end = std::chrono::steady_clock::now() + 50ms;
    while (std::chrono::steady_clock::now() < end) {
        App().ProcessEvents();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ticks, atEnd);
    DestroyGlobals();  // nothing left to destroy
}

}  // namespace
}  // namespace tavlok::app_test
