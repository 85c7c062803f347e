#include "window/release_list.h"

namespace tavlok {

void SetUpReleaseList(WindowContext&) {}
void FillReleaseList(WindowContext&) {}
void AddReleaseRow(WindowContext&, const Text&, const Text&, const Text&) {}
void OnReleaseListChoose(WindowContext&, int) {}
void OnStartDownloadClick(WindowContext&) {}
bool EnsureFolder(Text) { return false; }

}  // namespace tavlok
