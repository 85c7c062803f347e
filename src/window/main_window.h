#pragma once

#include <cstdint>
#include <string_view>

#include "platform/kit.h"
#include "platform/text.h"
#include "window/window_context.h"

// The main window: its start-up (laid out, filled with the releases, the Java runtimes, the settings, the
// announcement and the installed versions before it is shown), its title band's buttons, the Java path chooser,
// and the routing of every event of the window to the handler that owns it. All on the user-interface thread.
namespace tavlok {

// The announcement is asked for on the user-interface thread while the window is not yet shown, so it is kept
// short: a server that does not answer delays the first frame by at most the deadline. The transport's own
// (test-shortened) limits apply when they are shorter.
inline constexpr long kAnnouncementConnectTimeoutMs = 3000;
inline constexpr long kAnnouncementDeadlineMs = 6000;
// A few lines of news fit in the label; a longer answer is not an announcement and leaves the label empty.
inline constexpr std::uint64_t kAnnouncementMaxBytes = 64 * 1024;

// The window's creation event: runs once while the window is loaded, before it is shown.
void OnMainWindowCreated(WindowContext& context);
void LayOutMainWindow(WindowContext& context);
void CopySkinsAndListJava(WindowContext& context);
// "<server>/gg.txt" as it came (GBK, unconverted); "" when `server` is "", on any failure and for an answer
// that is not a success.
Bytes FetchAnnouncement(std::string_view server);

void OnCloseClick(WindowContext& context);
void OnMinimizeClick(WindowContext& context);
// 选择路径: the chosen file becomes the text of 组合框_Java; a cancelled dialog changes nothing.
void OnChooseJavaClick(WindowContext& context);

// Every event of the main window, to its handler.
void OnMainWindowEvent(WindowContext& context, const kit::Event& event);

}  // namespace tavlok
