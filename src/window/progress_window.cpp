#include "window/progress_window.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "launch/file_download.h"
#include "launch/folder_ops.h"
#include "platform/diagnostics.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/safe_path.h"
#include "system/utilities.h"

namespace tavlok {
namespace {

using kit::Ctl;
using kit::Form;
using kit::Prop;

constexpr std::string_view kAllArrivedText = "下载完成";
constexpr std::string_view kWalkRunningText = "上一次的下载还没有结束，请稍等片刻再试";

// Set while a walk runs and cleared by the walk itself as it returns (stopped or not), so that no window
// starts a second walk over the same files while the first still writes them: closing a window ends its walk
// within about a second, and a fresh window may be opened sooner than that.
std::atomic<bool> walkRunning{false};

class WalkClaim {
public:
    ~WalkClaim() { walkRunning.store(false); }
};

// A path from the version data counts only when it lies inside the game folder and every level below the
// folder is a name of its own (no "..", no empty level, no closing "/").
bool InsideGameFolder(std::string_view gameDir, std::string_view path) {
    if (gameDir.ends_with(host::kPathSeparator)) gameDir.remove_suffix(host::kPathSeparator.size());
    if (gameDir.empty() || !path.starts_with(gameDir) || !path.substr(gameDir.size()).starts_with(host::kPathSeparator))
        return false;
    const std::string_view relative = path.substr(gameDir.size() + host::kPathSeparator.size());
    return SafeJoinPath(gameDir, relative) == path;
}

const char* FailureReason(DownloadResult result) {
    switch (result) {
        case DownloadSessionFailed: return "无法建立传输";
        case DownloadUrlFailed: return "服务器没有给出文件";
        case DownloadFileFailed: return "文件无法写入";
        case DownloadReadFailed: return "传输中断";
        case DownloadSizeMismatch: return "大小或校验值不符";
        case DownloadOk: break;
    }
    return "未知错误";
}

// Fetches one item into its folder; true when the file is complete and verified at its path.
bool CompleteOneFile(const CompleteFilesJob& job, const DownloadItem& item, const DownloadProgressCallback& progress,
                     std::stop_token stop) {
    if (!InsideGameFolder(job.gameDir, item.path) || (!item.sha1.empty() && !IsSha1Hex(item.sha1))) {
        ReportProblem("补全文件：跳过了一个路径或校验值不可用的条目：" + item.path);
        return false;
    }
    Text folder = ParentFolder(item.path);
    if (CreateFolderPath(folder) < 0) {
        ReportProblem("补全文件：无法建立文件夹：" + folder);
        return false;
    }
    DownloadChecks checks;
    checks.sha1 = item.sha1;
    checks.size = item.size;
    checks.stop = stop;
    const DownloadResult result =
        job.launchCore->DownloadFile(item.url, item.path, progress, std::nullopt, {}, 0, checks);
    if (result == DownloadOk) return true;
    // This walk never resumes a file, so a beginning kept for a resumed call would only lie about.
    const Text part = PartialDownloadPath(item.path);
    if (fs::Exists(part) && !fs::RemoveFile(part)) ReportProblem("补全文件：无法删除临时文件：" + part);
    if (!stop.stop_requested()) ReportProblem(Text("补全文件失败（") + FailureReason(result) + "）：" + item.path);
    return false;
}

}  // namespace

int ShowWindowBox(std::string_view text, std::string_view title, int type) {
    return TimedMessageBox(text, type, Text(title), std::nullopt, 0) + 1;
}

Text CompletionFailedText(std::size_t failed, std::size_t total) {
    return "下载没有完成：" + std::to_string(total) + "个文件中有" + std::to_string(failed) +
           "个没有下载成功。请检查网络后再点“启动游戏”补全剩下的文件";
}

bool LoadProgressWindow(WindowContext& context) {
    auto state = std::make_shared<ProgressWindowState>();
    const bool loaded = context.kit.Load(Form::Progress, [&context, state](const kit::Event& event) {
        OnProgressWindowEvent(context, state, event);
    });
    // A fresh window would lose the count of a walk that is still running; the player who agreed again is
    // shown the one that is there, wherever it was left (under the main window, minimised).
    if (!loaded && context.kit.IsLoaded(Form::Progress)) context.kit.BringToFront(Form::Progress);
    return loaded;
}

void OnProgressWindowEvent(WindowContext& context, const std::shared_ptr<ProgressWindowState>& state,
                           const kit::Event& event) {
    if (event.kind == kit::EventKind::Click && event.ctl == Ctl::进度窗口_按钮1) {
        OnCompleteFilesClick(context, state);
    } else if (event.kind == kit::EventKind::Closing) {
        state->closed.request_stop();
    }
}

bool OnCompleteFilesClick(WindowContext& context, const std::shared_ptr<ProgressWindowState>& state) {
    if (walkRunning.exchange(true)) {
        ShowWindowBox(kWalkRunningText);
        return false;
    }
    context.downloadSource.SelectSource(SourceSecondMirror);
    CompleteFilesJob job;
    job.kit = &context.kit;
    job.launchCore = &context.launchCore;
    job.gameDir = context.gameDir;
    // The walk's own list: the launch button may list the files afresh while it runs.
    job.items = context.downloadList.Snapshot();
    job.pauseMs = context.setup.completeFilesPauseMs;
    context.kit.SetInt(Ctl::进度窗口_进度条1, Prop::Maximum, static_cast<int>(job.items.size()));
    context.kit.SetInt(Ctl::进度窗口_按钮1, Prop::Disabled, 1);
    const bool started =
        context.workers.Start([job = std::move(job), closed = state->closed](std::stop_token exit) mutable {
            const WalkClaim claim;
            // The window's closing and the program's exit both end the walk.
            const std::stop_callback onExit(exit, [&closed] { closed.request_stop(); });
            CompleteFilesThread(closed.get_token(), job);
        });
    if (!started) {
        // Exit has begun; nothing runs, and the button is left as it was.
        walkRunning.store(false);
        context.kit.SetInt(Ctl::进度窗口_按钮1, Prop::Disabled, 0);
    }
    return started;
}

void CompleteFilesThread(std::stop_token stop, const CompleteFilesJob& job) {
    kit::ControlKit& kit = *job.kit;
    const DownloadProgressCallback progress = [&kit](std::int64_t total, std::int64_t done, std::int64_t elapsed,
                                                     std::int64_t fetched, std::int32_t status, std::int32_t) {
        return OnCompleteFilesProgress(kit, total, done, elapsed, fetched, status);
    };
    std::mutex pauseMutex;
    std::condition_variable_any pauseWake;
    std::size_t failed = 0;
    for (const DownloadItem& item : job.items) {
        if (stop.stop_requested()) return;
        if (!CompleteOneFile(job, item, progress, stop)) ++failed;
        std::unique_lock lock(pauseMutex);
        pauseWake.wait_for(lock, stop, std::chrono::milliseconds(job.pauseMs), [] { return false; });
    }
    if (stop.stop_requested()) return;
    // Posted: the worker ends now, and a box the user leaves open never holds the program's exit.
    const Text text = failed == 0 ? Text(kAllArrivedText) : CompletionFailedText(failed, job.items.size());
    kit.RunOnUiThread(Form::Progress, [&kit, text] {
        ShowWindowBox(text);
        kit.Close(Form::Progress);
    });
}

std::int32_t OnCompleteFilesProgress(kit::ControlKit& kit, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                     std::int32_t status) {
    if (status != ProgressComplete) return 0;
    kit.RunOnUiThread(Form::Progress, [&kit] {
        kit.AddInt(Ctl::进度窗口_进度条1, Prop::Position, 1);
        kit.SetText(Ctl::进度窗口_标签5, std::to_string(kit.GetInt(Ctl::进度窗口_进度条1, Prop::Position)));
    });
    return 0;
}

}  // namespace tavlok
