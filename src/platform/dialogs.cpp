#include "platform/dialogs.h"

#include <utility>

#include "platform/console.h"
#include "platform/service_slot.h"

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

ServiceSlot<DialogService>& Slot() {
    static ServiceSlot<DialogService> slot(std::make_shared<ConsoleDialogs>());
    return slot;
}

}  // namespace

std::shared_ptr<DialogService> Dialogs() { return Slot().Get(); }

std::shared_ptr<DialogService> SetDialogService(std::shared_ptr<DialogService> service) {
    return Slot().Replace(std::move(service));
}

}  // namespace tavlok
