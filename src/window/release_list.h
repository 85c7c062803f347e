#pragma once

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

}  // namespace tavlok
