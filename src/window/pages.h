#pragma once

#include "platform/kit.h"
#include "window/window_context.h"

// The main window's pages: the switch behind the fading mask, the sign-in mode tabs, and the smooth scrolling
// of the download and settings pages with the settings page's section marker. All on the user-interface thread.
namespace tavlok {

// Pages of 选择夹_主体.
inline constexpr int kHomePage = 1;
inline constexpr int kDownloadPage = 2;
inline constexpr int kSettingsPage = 3;
inline constexpr int kVersionDownloadPage = 4;

// The animations started here hold `context` (and its kit) until they end: the context must live as long as the
// tween pools, as the window's own does.

// Marks `button` (主页, 下载, 设置 or 设置1) and fades to `page`; does nothing while a fade runs or when
// `page` is the page switched to last.
void SwitchPage(WindowContext& context, kit::Form window, kit::Ctl button, int page);
// The ends of the two fades: the page changes under the opaque mask, then the mask goes.
void OnMaskFadeInDone(WindowContext& context);
void OnMaskFadeOutDone(WindowContext& context);

void OnHomeTabClick(WindowContext& context);
void OnDownloadTabClick(WindowContext& context);
void OnSettingsTabClick(WindowContext& context);
void OnOfficialLoginClick(WindowContext& context);
void OnOfflineLoginClick(WindowContext& context);
void OnMaskEvent(WindowContext& context);
void OnDownloadScrollBarChanged(WindowContext& context);
void OnSettingsScrollBarChanged(WindowContext& context);
void OnMainWindowWheel(WindowContext& context, int distance, int keys);
void ScrollDownloadPage(WindowContext& context, bool fromWheel);
void ScrollSettingsPage(WindowContext& context, bool fromWheel);
void HighlightSettingsSection(WindowContext& context, kit::Ctl button, int section);

}  // namespace tavlok
