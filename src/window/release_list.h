#pragma once

#include <cstdint>
#include <stop_token>

#include "launch/download_source.h"
#include "launch/launch_core.h"
#include "platform/kit.h"
#include "platform/text.h"
#include "window/window_context.h"

// The download page's list of releases, and the version-download page that installs the chosen one into the
// game folder on a worker.
namespace tavlok {

// Start-up: the rows' cells and picture, then the rows from the manifest of the second mirror service.
void SetUpReleaseList(WindowContext& context);
void FillReleaseList(WindowContext& context);
void AddReleaseRow(WindowContext& context, const Text& id, const Text& text, const Text& url);
// 图标列表框EX2's item-chosen event; rows count from 1.
void OnReleaseListChoose(WindowContext& context, int row);
// 开始下载.
void OnStartDownloadClick(WindowContext& context);
// Makes sure the folder `path` exists, with every missing parent.
bool EnsureFolder(Text path);

// The largest version manifest taken: today's is well under a megabyte.
inline constexpr std::uint64_t kManifestBytesLimit = std::uint64_t{16} << 20;

// What a version download works with, all taken on the user-interface thread when the download starts, so
// that the worker never reads the window or a global that the window may change meanwhile.
struct VersionDownloadJob {
    Text version;           // the id chosen in the list
    Text gameDir;           // the game folder, whose "versions" receives the version
    DownloadSource source;  // the worker's own copy: its requests rewrite the stored header text
    LaunchCore launchCore;  // for listing the installed versions afterwards
};

// Installs `job.version`: its version file, its natives (unpacked into the version's natives folder) and its
// client jar, logging to 下载内容 and moving 进度条1 as it goes. Every step is checked; at the first failure
// the files this run made are removed, the failure is logged and shown in a timed box, and 开始下载 is
// enabled again. On success the installed versions go into 组合框_版本, "下载成功！" is shown and the window
// returns to the home page. A stop request ends it at the next step (a transfer within about a second), with
// the same clean-up and nothing shown.
//
// Runs on a worker. Of `context` it uses only the kit (whose calls are carried over to the user-interface
// thread) and the workers, and hands the page switch to the user-interface thread; `context` must outlive the
// window of the main form.
void DownloadVersionThread(WindowContext& context, VersionDownloadJob job, std::stop_token stop);

// Replaces the items of 组合框_版本 by the installed versions (empty folders included); the text in the box
// stays. Safe on a worker.
void RefillVersionComboThread(kit::ControlKit& kit, const LaunchCore& launchCore);

}  // namespace tavlok
