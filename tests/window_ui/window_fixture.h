#pragma once

#include <gtest/gtest.h>

#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launch/launch_game.h"
#include "platform/kit.h"
#include "platform/timer_service.h"
#include "platform/ui/qt_kit_access.h"
#include "platform/ui/ui_app.h"
#include "support/gbk_assert.h"
#include "support/reported_problems.h"
#include "support/temp_folder.h"
#include "window/globals.h"
#include "window/window_context.h"

namespace tavlok::window_test {

// The one application of the test program (made in main before any test runs).
ui::UiApp& App();
// Runs what is waiting on the user-interface thread, deferred deletions included.
inline void Pump() { App().ProcessEvents(); }

// Every host on a port of 127.0.0.1 where nothing listens.
inline DownloadHosts RefusedHosts() {
    DownloadHosts hosts;
    for (std::string* host : {&hosts.versionManifest, &hosts.clientDownload, &hosts.pistonMeta, &hosts.pistonData,
                              &hosts.assetObjects, &hosts.libraries, &hosts.forgeFiles, &hosts.forgeMaven,
                              &hosts.fabricMeta, &hosts.fabricMaven}) {
        *host = "127.0.0.1:9";
    }
    hosts.firstMirrorRoot = hosts.secondMirrorRoot = "http://127.0.0.1:9";
    return hosts;
}

// The window's state in a temporary folder: a game folder "<root>/game", a settings file
// "<root>/config/TavlokConfig/Main.ini", every host refused, hand-ticked timers and the real kit. A test changes
// `setup` (or writes files) first, then calls Start, and LoadMain when it wants the main window.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        reported.emplace();
        setup.hosts = RefusedHosts();
        setup.window.settingsFile = root / "config/TavlokConfig/Main.ini";
        root.MakeFolder("game");
    }
    void TearDown() override {
        if (kit) kit->StopWaitingReads();
        if (g_workerThreads) g_workerThreads->StopAndJoin();
        if (kit && kit->IsLoaded(kit::Form::Main)) kit->Close(kit::Form::Main);
        Pump();
        context.reset();
        DestroyGlobals();
        kit.reset();
        Pump();
        reported.reset();
    }

    // Makes the globals over `setup` with g_gameDir at "<root>/game", the kit and the context.
    void Start() {
        CreateGlobals(timers, setup);
        g_gameDir = root / "game";
        AttachGameFolder();
        kit = ui::MakeQtKit();
        context.emplace(GlobalWindowContext(*kit, timers));
    }
    // Loads the main window; its events go to `handler`, or are recorded in `events` when none is given.
    void LoadMain(kit::EventHandler handler = {}) {
        if (!handler) handler = [this](const kit::Event& event) { events.push_back(event); };
        ASSERT_TRUE(kit->Load(kit::Form::Main, std::move(handler)));
        Pump();
    }
    // Moves the animations on by `rounds` ticks of every live timer, pumping the window after each.
    void Tick(int rounds = 1) {
        for (int i = 0; i < rounds; ++i) {
            timers.Tick();
            Pump();
        }
    }
    QWidget* W(kit::Ctl ctl) { return ui::WidgetOf(*kit, ctl); }
    WindowContext& ctx() { return *context; }
    std::vector<Text> problems() const { return reported->texts(); }

    test::TempFolder root;
    GlobalsSetup setup;
    ManualTimerService timers;
    std::unique_ptr<kit::ControlKit> kit;
    std::optional<WindowContext> context;
    std::vector<kit::Event> events;
    std::optional<test::ReportedProblems> reported;
};

// A GBK text of the tests, readable in failure output.
inline std::string Readable(std::string_view gbk) { return test::Describe(gbk); }

}  // namespace tavlok::window_test
