#include "window/pages.h"

namespace tavlok {

void SwitchPage(WindowContext&, kit::Form, kit::Ctl, int) {}
void OnHomeTabClick(WindowContext&) {}
void OnDownloadTabClick(WindowContext&) {}
void OnSettingsTabClick(WindowContext&) {}
void OnOfficialLoginClick(WindowContext&) {}
void OnOfflineLoginClick(WindowContext&) {}
void OnMaskEvent(WindowContext&) {}
void OnDownloadScrollBarChanged(WindowContext&) {}
void OnSettingsScrollBarChanged(WindowContext&) {}
void OnMainWindowWheel(WindowContext&, int, int) {}
void ScrollDownloadPage(WindowContext&, bool) {}
void ScrollSettingsPage(WindowContext&, bool) {}
void HighlightSettingsSection(WindowContext&, kit::Ctl, int) {}

}  // namespace tavlok
