#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/text.h"

// Message boxes and the open-file dialog, behind one seam: the window installs the real service, tests
// install a scripted one, and until either happens a console stand-in answers.
namespace tavlok {

using WindowHandle = std::uintptr_t;  // 0 = no window

// Style values of a message box: the low four bits choose the buttons, the next four the icon.
inline constexpr int kMbOk = 0x0;
inline constexpr int kMbOkCancel = 0x1;
inline constexpr int kMbAbortRetryIgnore = 0x2;
inline constexpr int kMbYesNoCancel = 0x3;
inline constexpr int kMbYesNo = 0x4;
inline constexpr int kMbRetryCancel = 0x5;
inline constexpr int kMbIconError = 0x10;
inline constexpr int kMbIconQuestion = 0x20;
inline constexpr int kMbIconWarning = 0x30;
inline constexpr int kMbIconInformation = 0x40;

// The answer of a box: the pressed button, or the time-out code of a box that closed itself.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;
inline constexpr int kMessageBoxTimedOut = 32000;

struct MessageBoxRequest {
    Text text;
    Text title;
    int type = kMbOk;
    int timeoutMs = 0;  // 0: the box waits for the user
    WindowHandle owner = 0;
};

struct OpenFileRequest {
    Text title;
    Text filter;  // as the window gives it, e.g. "图片文件|*.png;*.jpg"
    WindowHandle owner = 0;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // Shows the box and blocks until it is answered or times out. Callable from any thread.
    virtual int ShowMessageBox(const MessageBoxRequest& request) = 0;
    // The chosen file, or nullopt when the user cancelled. Callable from any thread.
    virtual std::optional<Text> ChooseFileToOpen(const OpenFileRequest& request) = 0;
    // The program's own visible main window, which owns boxes shown without an owner; 0 when none.
    virtual WindowHandle MainWindow() { return 0; }
    // From now on a box or dialog asked for on another thread than the user-interface thread is not waited
    // for: one waiting returns at once (a box with its time-out code, kMessageBoxTimedOut; a file dialog
    // nullopt), and later ones too. Exit calls it before joining the workers, so that none sits waiting for
    // the user-interface thread while that thread waits for it. A service that never makes another thread
    // wait for the user-interface thread has nothing to do.
    virtual void StopWaitingForAnswers() {}
};

// The service in use; never null.
std::shared_ptr<DialogService> Dialogs();

// Installs a service and returns the previous one; null restores the console stand-in.
std::shared_ptr<DialogService> SetDialogService(std::shared_ptr<DialogService> service);

}  // namespace tavlok
