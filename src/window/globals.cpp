/*
 * Holds the launcher's program-wide variables and the three calls that manage their life:
 * CreateGlobals, AttachGameFolder and DestroyGlobals. CreateGlobals makes the worker threads,
 * tween pools, launch core, download source, log file, child process and zip reader, and resets
 * every list, text and number. AttachGameFolder, once the game folder is known, builds the game
 * launcher over the child process and log file. DestroyGlobals stops the threads first, then tears
 * the objects down so that the launcher goes before what it refers to. ProgramClock gives the
 * clock CreateGlobals was handed, or the machine's.
 */
#include "window/globals.h"

#include <utility>

namespace tavlok {

std::int32_t g_settingsScroll = 0;
std::int32_t g_settingsSection = 0;
std::unique_ptr<ScrollTweenPool> g_scrollTweens;
std::int32_t g_currentPage = 0;
std::unique_ptr<FadeTweenPool> g_fadeTweens;
std::unique_ptr<LaunchCore> g_launchCore;
SlideItem g_bbsSlide;
std::vector<kit::IconId> g_releaseIcons;
kit::IconId g_releaseIconBitmap = kit::IconId::None;
std::unique_ptr<DownloadSource> g_downloadSource;
std::vector<VersionEntry> g_versionList;
std::int32_t g_releaseCount = 0;
Text g_selectedVersion;
std::int32_t g_downloadScroll = 0;
Text g_loginResult;
std::vector<AccountProfile> g_accountProfiles;
Text g_launchError;
std::unique_ptr<GameLauncher> g_gameLauncher;
std::unique_ptr<LogFile> g_logFile;
std::unique_ptr<ChildProcess> g_childProcess;
std::unique_ptr<ZipReader> g_zipReader;
std::unique_ptr<WorkerThreads> g_workerThreads;
WindowSetup g_windowSetup;

namespace {
const Clock* programClock = nullptr;
}  // namespace

// A null pointer, whether CreateGlobals got no clock or DestroyGlobals cleared it, falls back to
// SystemClock().
const Clock& ProgramClock() { return programClock ? *programClock : SystemClock(); }

// No server is built in: a build names its own, or the home page goes without an announcement.
#ifndef TAVLOK_ANNOUNCEMENT_SERVER
#define TAVLOK_ANNOUNCEMENT_SERVER ""
#endif
std::string DefaultAnnouncementServer() { return TAVLOK_ANNOUNCEMENT_SERVER; }

void CreateGlobals(TimerService& timers, const GlobalsSetup& setup) {
    // The workers are made first; DestroyGlobals stops and joins them before anything else.
    g_workerThreads = std::make_unique<WorkerThreads>();
    g_windowSetup = setup.window;
    g_settingsScroll = 0;
    g_settingsSection = 0;
    g_scrollTweens = std::make_unique<ScrollTweenPool>(timers, kScrollTweenCount);
    g_currentPage = 0;
    g_fadeTweens = std::make_unique<FadeTweenPool>(timers, kFadeTweenCount);
    g_launchCore = std::make_unique<LaunchCore>(setup.launchCore);
    g_javaList.clear();
    g_bbsSlide = SlideItem{};
    g_releaseIcons.clear();
    g_releaseIconBitmap = kit::IconId::None;
    g_downloadSource = std::make_unique<DownloadSource>();
    g_downloadSource->Initialize(setup.hosts);
    g_versionList.clear();
    g_releaseCount = 0;
    g_selectedVersion.clear();
    g_downloadScroll = 0;
    g_downloadList.Clear();
    g_loginResult.clear();
    g_accountProfiles.clear();
    g_launchError.clear();
    // Set before the log file is made, because LogFile takes ProgramClock() when it is built;
    // moved below, the log would keep the machine's clock.
    programClock = setup.clock;
    g_logFile = std::make_unique<LogFile>(ProgramClock());
    g_childProcess = std::make_unique<ChildProcess>();
    g_zipReader = std::make_unique<ZipReader>();
    g_zipReader->Initialize();
}

void AttachGameFolder() {
    if (g_launchCore) g_launchCore->SetGameFolder(g_gameDir);
    // The launcher is made only when both the child process and the log file exist, since it keeps
    // references to them; a second call replaces the launcher.
    if (g_childProcess && g_logFile) g_gameLauncher = std::make_unique<GameLauncher>(g_gameDir, *g_childProcess, *g_logFile);
}

void DestroyGlobals() {
    // No thread may still be using what follows: the workers and the game's output readers end first.
    if (g_workerThreads) g_workerThreads->StopAndJoin();
    if (g_gameLauncher) g_gameLauncher->StopOutputReaders();
    g_workerThreads.reset();

    g_scrollTweens.reset();
    g_fadeTweens.reset();
    g_launchCore.reset();
    g_javaList.clear();
    g_bbsSlide = SlideItem{};
    g_releaseIcons.clear();
    g_releaseIconBitmap = kit::IconId::None;
    g_downloadSource.reset();
    g_versionList.clear();
    g_selectedVersion.clear();
    g_gameDir.clear();
    g_downloadList.Clear();
    g_loginResult.clear();
    g_accountProfiles.clear();
    g_launchError.clear();
    // The log name, the process id and the readers; it refers to the log file and the child process below.
    g_gameLauncher.reset();
    // The log file and child process go only after g_gameLauncher, which refers to both.
    g_logFile.reset();
    g_childProcess.reset();
    g_zipReader.reset();
    g_windowSetup = WindowSetup{};
    // From here ProgramClock gives the machine's clock again.
    programClock = nullptr;
}

void FreeManifestCache() { g_manifestText.Set(Text()); }

}  // namespace tavlok
