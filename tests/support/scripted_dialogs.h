#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/dialogs.h"

namespace tavlok::test {

// A dialog service for tests: records every request and answers from a script (a box without a scripted
// answer gets OK, or its time-out code when it would close itself; the file dialog gets its scripted
// answers, then a cancel). Installed for the lifetime of the object.
class ScriptedDialogs final : public DialogService {
public:
    ScriptedDialogs();
    ~ScriptedDialogs() override;

    void AnswerNextBox(int buttonId);
    void AnswerNextFileDialog(std::optional<Text> file);

    std::vector<MessageBoxRequest> boxes() const;
    std::vector<OpenFileRequest> fileDialogs() const;

    int ShowMessageBox(const MessageBoxRequest& request) override;
    std::optional<Text> ChooseFileToOpen(const OpenFileRequest& request) override;

private:
    mutable std::mutex mutex_;
    std::deque<int> boxAnswers_;
    std::deque<std::optional<Text>> fileAnswers_;
    std::vector<MessageBoxRequest> boxes_;
    std::vector<OpenFileRequest> fileDialogs_;
    std::shared_ptr<DialogService> previous_;
};

}  // namespace tavlok::test
