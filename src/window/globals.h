#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "launch/community.h"
#include "launch/download_item.h"
#include "launch/download_source.h"
#include "launch/java_detection.h"
#include "launch/launch_core.h"
#include "launch/launch_game.h"
#include "launch/login.h"
#include "platform/clock.h"
#include "platform/kit.h"
#include "platform/text.h"
#include "platform/timer_service.h"
#include "system/child_process.h"
#include "system/log_file.h"
#include "system/zip_reader.h"
#include "window/tween.h"
#include "window/worker_threads.h"

// The program-wide state of the launcher. The objects are made by CreateGlobals and go in DestroyGlobals; in
// between they always exist. The window's handlers do not reach for them: they receive a WindowContext
// (window/window_context.h) that refers to them.
//
// Declared elsewhere, beside the code that writes them: g_javaList (launch/java_detection.h), g_gameDir
// (launch/launch_game.h), g_downloadList (launch/download_item.h), g_manifestText (launch/download_source.h).
//
// Where the launch core keeps the state of a launch inside its objects, that object stands for the variables:
// g_gameLauncher holds the last launch's log name, the plain start's process id and the two output reader
// threads; g_childProcess holds the game output, the output callbacks and the readers' stop flag.
namespace tavlok {

// The announcement server the program was built with (the build's TAVLOK_ANNOUNCEMENT_SERVER); "" by default.
std::string DefaultAnnouncementServer();

// What the window's own services are: the places it reads and writes outside the game folder.
struct WindowSetup {
    // Scheme, host and port of the announcement server ("http://127.0.0.1:8080"), whose "/gg.txt" the home
    // page shows; "" asks nothing and leaves the announcement empty.
    std::string announcementServer = DefaultAnnouncementServer();
    // The settings file; "": Main.ini in the user's configuration folder.
    std::string settingsFile;
    // Root of the authentication service the official account signs in at (https only).
    std::string authServer = std::string(kOfficialAuthServer);
    // The pause between two files of the missing-file completion, in milliseconds.
    int completeFilesPauseMs = 50;
};

// Settings page: how far it is scrolled (pixels) and its highlighted section (1 to 4).
extern std::int32_t g_settingsScroll;
extern std::int32_t g_settingsSection;
extern std::unique_ptr<ScrollTweenPool> g_scrollTweens;
// The page shown, 0 to 4.
extern std::int32_t g_currentPage;
extern std::unique_ptr<FadeTweenPool> g_fadeTweens;
extern std::unique_ptr<LaunchCore> g_launchCore;
// The forum panel's slide; nothing fills it.
extern SlideItem g_bbsSlide;
// The pictures the release rows draw from, and the one each row shows; the release list sets them up.
extern std::vector<kit::IconId> g_releaseIcons;
extern kit::IconId g_releaseIconBitmap;
extern std::unique_ptr<DownloadSource> g_downloadSource;
extern std::vector<VersionEntry> g_versionList;
// Release rows added so far.
extern std::int32_t g_releaseCount;
extern Text g_selectedVersion;
// Download page: how far it is scrolled (pixels).
extern std::int32_t g_downloadScroll;
extern Text g_loginResult;
extern std::vector<AccountProfile> g_accountProfiles;
extern Text g_launchError;
// Made once the game folder is known (AttachGameFolder).
extern std::unique_ptr<GameLauncher> g_gameLauncher;
extern std::unique_ptr<LogFile> g_logFile;
extern std::unique_ptr<ChildProcess> g_childProcess;
extern std::unique_ptr<ZipReader> g_zipReader;
// What CreateGlobals was given for the window.
extern WindowSetup g_windowSetup;
// The window's workers; exit stops and joins them before anything else goes.
extern std::unique_ptr<WorkerThreads> g_workerThreads;

// What the objects are made with. The defaults are this machine's; tests point hosts at 127.0.0.1.
struct GlobalsSetup {
    DownloadHosts hosts = DefaultDownloadHosts();
    LaunchCoreEnvironment launchCore;  // its game folder is set by AttachGameFolder
    const Clock* clock = nullptr;      // the program's (ProgramClock); null: the machine's. Must outlive the globals.
    WindowSetup window;
};

// Makes every object, pool and list (lists empty, texts empty, numbers 0, as at a first start). The tweens run
// on `timers`, which must outlive DestroyGlobals. Call it once before each DestroyGlobals.
void CreateGlobals(TimerService& timers, const GlobalsSetup& setup = {});

// After InitGameFolder: hands g_gameDir to the launch core and makes g_gameLauncher over it.
void AttachGameFolder();

// Stops and joins the workers and the game's output readers, then destroys every object and empties every
// list and text that CreateGlobals or a handler filled. Running tweens stop their timers. Safe to call when
// nothing was created. On the user-interface thread, after the kit stopped its waiting reads.
void DestroyGlobals();

// The clock CreateGlobals was given, the machine's when none was: the log file's times and the window's
// measures of time between clicks.
const Clock& ProgramClock();

// Empties g_manifestText.
void FreeManifestCache();

}  // namespace tavlok
