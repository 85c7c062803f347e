#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/kit.h"
#include "platform/timer_service.h"
#include "window/globals.h"

// What the window's handlers work with: the services of the running window and the program's state. They use
// nothing else, so a test hands them a window of its own and globals made in a temporary folder.
namespace tavlok {

struct WindowContext {
    // Services.
    kit::ControlKit& kit;
    TimerService& timers;
    WorkerThreads& workers;
    const WindowSetup& setup;
    const Clock& clock;
    // The objects of CreateGlobals (and AttachGameFolder); valid until DestroyGlobals.
    ScrollTweenPool& scrollTweens;
    FadeTweenPool& fadeTweens;
    LaunchCore& launchCore;
    DownloadSource& downloadSource;
    GameLauncher& gameLauncher;
    LogFile& logFile;
    ChildProcess& childProcess;
    ZipReader& zipReader;
    // The lists, texts and numbers, under the names of the globals they stand for.
    std::int32_t& settingsScroll;
    std::int32_t& settingsSection;
    std::int32_t& currentPage;
    std::vector<JavaEntry>& javaList;
    SlideItem& bbsSlide;
    std::vector<kit::IconId>& releaseIcons;
    kit::IconId& releaseIconBitmap;
    std::vector<VersionEntry>& versionList;
    std::int32_t& releaseCount;
    Text& selectedVersion;
    const Text& gameDir;
    std::int32_t& downloadScroll;
    DownloadList& downloadList;
    Text& loginResult;
    std::vector<AccountProfile>& accountProfiles;
    Text& launchError;
    GuardedText& manifestText;
    // The window's own memory between clicks: when the last click on 启动客户端 that started a game was done,
    // in the clock's steady nanoseconds; nullopt until one has.
    std::optional<std::int64_t> lastGameStartNs;
};

// The context over the globals as they stand; call it after AttachGameFolder and drop it before DestroyGlobals.
inline WindowContext GlobalWindowContext(kit::ControlKit& kit, TimerService& timers) {
    return WindowContext{
        .kit = kit,
        .timers = timers,
        .workers = *g_workerThreads,
        .setup = g_windowSetup,
        .clock = ProgramClock(),
        .scrollTweens = *g_scrollTweens,
        .fadeTweens = *g_fadeTweens,
        .launchCore = *g_launchCore,
        .downloadSource = *g_downloadSource,
        .gameLauncher = *g_gameLauncher,
        .logFile = *g_logFile,
        .childProcess = *g_childProcess,
        .zipReader = *g_zipReader,
        .settingsScroll = g_settingsScroll,
        .settingsSection = g_settingsSection,
        .currentPage = g_currentPage,
        .javaList = g_javaList,
        .bbsSlide = g_bbsSlide,
        .releaseIcons = g_releaseIcons,
        .releaseIconBitmap = g_releaseIconBitmap,
        .versionList = g_versionList,
        .releaseCount = g_releaseCount,
        .selectedVersion = g_selectedVersion,
        .gameDir = g_gameDir,
        .downloadScroll = g_downloadScroll,
        .downloadList = g_downloadList,
        .loginResult = g_loginResult,
        .accountProfiles = g_accountProfiles,
        .launchError = g_launchError,
        .manifestText = g_manifestText,
        .lastGameStartNs = std::nullopt,
    };
}

}  // namespace tavlok
