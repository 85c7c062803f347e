#pragma once

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "launch/download_item.h"
#include "platform/kit.h"
#include "platform/text.h"
#include "window/window_context.h"

// The small window that completes the missing files of a version: its button fetches every file the launch
// button listed, one after the other on a worker, counting the finished ones on its bar and label, and closes
// the window when the last one is done.
//
// One walk runs at a time in the whole program, over a copy of the list taken when the button is pressed, so
// the launch button may list the files afresh meanwhile. Closing the window ends its walk: the window is the
// only sign that files are being written, and a walk nobody sees could still be writing a library while the
// next launch reads it.
namespace tavlok {

// What the window's handler and the walk it starts share; made for each load of the window.
struct ProgressWindowState {
    // Asked for when the window closes; the walk stops at its next check (within about a second).
    std::stop_source closed;
};

// A message box of the window, owned by the main window and waiting for the user: the pressed button
// (kIdOk, kIdCancel). The title the platform gives a box without one is "信息：".
int ShowWindowBox(std::string_view text, std::string_view title = "信息：", int type = 0);

// The box at the end of a walk that left files behind.
Text CompletionFailedText(std::size_t failed, std::size_t total);

// Loads the progress window over the main window, not modal. False when it is open already (the open one is
// brought to the front as it is, its walk going on) or cannot be loaded.
bool LoadProgressWindow(WindowContext& context);

// The progress window's events: the button's click, and the closing that ends a walk.
void OnProgressWindowEvent(WindowContext& context, const std::shared_ptr<ProgressWindowState>& state,
                           const kit::Event& event);

// 按钮1: takes a copy of the missing files, sets the bar's maximum to their count and starts the walk. Refused
// (false, with a box) while a walk still runs, whichever window began it.
bool OnCompleteFilesClick(WindowContext& context, const std::shared_ptr<ProgressWindowState>& state);

// What a walk receives when it starts: nothing it reads belongs to another thread.
struct CompleteFilesJob {
    kit::ControlKit* kit = nullptr;
    const LaunchCore* launchCore = nullptr;
    Text gameDir;
    std::vector<DownloadItem> items;
    int pauseMs = 50;
};

// The walk: each file into its folder under the game folder, checked against the size and SHA-1 the version
// data gives; an item whose path leads outside the game folder, or whose SHA-1 is no SHA-1, is skipped and
// reported. Then, unless stopped, a box ("下载完成" only when every file arrived) and the window's closing, both
// on the user-interface thread, so the worker never waits for them.
void CompleteFilesThread(std::stop_token stop, const CompleteFilesJob& job);

// The download's progress: a finished file (status 1) moves the bar on by one and puts the new position in
// the label; anything else changes nothing. Returns 0.
std::int32_t OnCompleteFilesProgress(kit::ControlKit& kit, std::int64_t total, std::int64_t done,
                                     std::int64_t elapsedMs, std::int64_t requestBytes, std::int32_t status);

}  // namespace tavlok
