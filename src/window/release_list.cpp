#include "window/release_list.h"

#include <string>
#include <utility>

#include "launch/folder_ops.h"
#include "platform/host.h"
#include "window/pages.h"

namespace tavlok {
namespace {

using enum kit::Ctl;
using kit::Prop;

constexpr std::string_view kReleaseType = "正式版";
constexpr int kRowHeight = 60;
// The panel's header and margins above and below the list, the part of the panel the scroll area shows at
// once, and the area's own margins: with n rows the bar's maximum is 60n - 112, below zero (nothing to
// scroll) for fewer than two rows.
constexpr int kPanelMargin = 60;
constexpr int kVisiblePanel = 172;
constexpr int kAreaMargin = 248;

}  // namespace

void SetUpReleaseList(WindowContext& context) {
    // The kit has one face; the cells name its sizes (14 and 12 pixels) in place of two fonts of their own.
    context.releaseIcons.assign(1, kit::IconId::Release);
    context.releaseIconBitmap = kit::IconId::Release;
    context.kit.DefineCells(图标列表框EX2, {
                                               {.picture = true, .rect = {12, 12, 33, 34}},
                                               {.rect = {50, 11, 300, 20}, .fontPixels = 14, .colorBgr = 0},
                                               {.rect = {50, 28, 300, 20}, .fontPixels = 12, .colorBgr = 0x606060},
                                               // Past the list's width: the row holds its version file's
                                               // address without showing it.
                                               {.rect = {600, 28, 300, 20}, .fontPixels = 12, .colorBgr = 0x606060},
                                           });
}

void FillReleaseList(WindowContext& context) {
    kit::ControlKit& kit = context.kit;
    context.downloadSource.SelectSource(SourceSecondMirror);
    context.downloadSource.ListVersions(context.versionList);
    kit.ClearRows(图标列表框EX2);
    // The count names the rows the list holds, so it starts again with them.
    context.releaseCount = 0;
    for (const VersionEntry& entry : context.versionList)
        if (entry.type == kReleaseType)
            AddReleaseRow(context, entry.id, "正式版，发布于" + entry.releaseTime, entry.url);
    kit.SetText(标签_正式版, "正式版(" + std::to_string(context.releaseCount) + ")");
    kit.SetInt(图标列表框EX2, Prop::Height, context.releaseCount * kRowHeight);
    kit.SetInt(分组_正式列表, Prop::Height, kit.GetInt(图标列表框EX2, Prop::Height) + kPanelMargin);
    kit.SetInt(滑块条EX1, Prop::Maximum, kit.GetInt(分组_正式列表, Prop::Height) - kVisiblePanel);
    kit.SetInt(分组_滑动区, Prop::Height, kit.GetInt(分组_正式列表, Prop::Height) + kAreaMargin);
}

void AddReleaseRow(WindowContext& context, const Text& id, const Text& text, const Text& url) {
    kit::ControlKit& kit = context.kit;
    const int row = kit.AddRow(图标列表框EX2);
    if (row == 0) return;  // the window is not loaded
    ++context.releaseCount;
    kit.SetCellIcon(图标列表框EX2, row, 1, context.releaseIconBitmap);
    kit.SetCellText(图标列表框EX2, row, 2, id);
    kit.SetCellText(图标列表框EX2, row, 3, text);
    kit.SetCellText(图标列表框EX2, row, 4, url);
}

void OnReleaseListChoose(WindowContext& context, int row) {
    std::optional<Text> id = context.kit.CellText(图标列表框EX2, row, 2);
    if (!id) return;  // no such row
    context.selectedVersion = std::move(*id);
    SwitchPage(context, kit::Form::Main, 设置1, kVersionDownloadPage);
    context.kit.SetText(下载版本, context.selectedVersion);
}

void OnStartDownloadClick(WindowContext& context) {
    kit::ControlKit& kit = context.kit;
    kit.SetInt(开始下载, Prop::Disabled, 1);
    // Each download shows its own progress from the start; a bar left full by the last one would say nothing.
    kit.SetInt(进度条1, Prop::Position, 0);
    VersionDownloadJob job{context.selectedVersion, context.gameDir, context.downloadSource, context.launchCore};
    job.source.SelectSource(SourceSecondMirror);
    const bool started = context.workers.Start(
        [&context, job = std::move(job)](std::stop_token stop) { DownloadVersionThread(context, job, stop); });
    // Refused only while the program exits (or when the system has no thread to give): nothing runs, so the
    // button must not stay disabled.
    if (!started) kit.SetInt(开始下载, Prop::Disabled, 0);
}

bool EnsureFolder(Text path) {
    if (!std::string_view(path).ends_with(host::kPathSeparator)) path += host::kPathSeparator;
    return CreateFolderPath(path) >= 0;
}

void RefillVersionComboThread(kit::ControlKit& kit, const LaunchCore& launchCore) {
    std::vector<Text> versions;
    launchCore.ListInstalledVersions(versions, true);
    kit.ClearItems(组合框_版本);
    for (const Text& version : versions) kit.AddItem(组合框_版本, version);
}

}  // namespace tavlok
