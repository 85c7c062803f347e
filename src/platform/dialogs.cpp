#include "platform/dialogs.h"

#include <mutex>

#include "platform/console.h"

namespace tavlok {
namespace {

// Without a window nobody can answer: the text goes to standard error, a box that would close itself
// reports its time-out, and any other box is answered with its first button, as Enter would.
class ConsoleDialogs final : public DialogService {
public:
    int ShowMessageBox(const MessageBoxRequest& request) override {
        WriteErrorLine(request.title.empty() ? request.text : "[" + request.title + "] " + request.text);
        if (request.timeoutMs > 0) return kMessageBoxTimedOut;
        switch (request.type & 0xF) {
            case kMbAbortRetryIgnore: return kIdAbort;
            case kMbYesNoCancel:
            case kMbYesNo: return kIdYes;
            case kMbRetryCancel: return kIdRetry;
            default: return kIdOk;
        }
    }

    std::optional<Text> ChooseFileToOpen(const OpenFileRequest&) override { return std::nullopt; }
};

std::mutex g_mutex;
std::shared_ptr<DialogService> g_service;

std::shared_ptr<DialogService> ConsoleService() {
    static const auto console = std::make_shared<ConsoleDialogs>();
    return console;
}

}  // namespace

std::shared_ptr<DialogService> Dialogs() {
    std::lock_guard lock(g_mutex);
    return g_service ? g_service : ConsoleService();
}

std::shared_ptr<DialogService> SetDialogService(std::shared_ptr<DialogService> service) {
    std::lock_guard lock(g_mutex);
    auto previous = g_service ? g_service : ConsoleService();
    g_service = std::move(service);
    return previous;
}

}  // namespace tavlok
