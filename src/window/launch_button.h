#pragma once

#include "window/window_context.h"

// The home page's start button, and the two buttons of the settings page that prepare a start. All three run
// on the user-interface thread and wait there for what they ask: the missing-file listing and the sign-in
// travel over the network with the transport's connect time-out, stall limit and deadline, so a dead server
// holds the window for a bounded time only.
namespace tavlok {

// 启动客户端: lists the chosen version's missing files and offers to complete them in the progress window;
// otherwise checks the settings, signs the official account in (or takes the offline name) and starts the
// game, showing the launch's error when it did not start. Nothing of the command, the token or the password
// is logged or shown. A click within the platform's double-click interval after a click that started a game
// does nothing: a double click starts one game.
void OnLaunchClick(WindowContext& context);

// 自动获取: the Java runtimes found on this machine become the items of 组合框_Java (its text stays).
void OnAutoDetectJavaClick(WindowContext& context);

// 最佳内存: the heap recommended for the chosen runtime and the memory free now goes into 内存大小.
void OnBestMemoryClick(WindowContext& context);

}  // namespace tavlok
