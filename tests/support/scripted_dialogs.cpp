/*
 * Stands in for the program's dialog service while a test runs: the constructor installs this
 * object and keeps the service it replaced, and the destructor puts that one back. Each request is
 * recorded under one mutex and answered from first-in, first-out queues that the test fills
 * beforehand.
 */
#include "support/scripted_dialogs.h"

namespace tavlok::test {
namespace {

// The service is installed as a non-owning pointer: the test owns the object on its stack.
struct NonOwning {
    void operator()(DialogService*) const {}
};

}  // namespace

// The no-op deleter keeps the registry's shared pointer from deleting an object that lives on the
// test's stack.
ScriptedDialogs::ScriptedDialogs() { previous_ = SetDialogService(std::shared_ptr<DialogService>(this, NonOwning{})); }

ScriptedDialogs::~ScriptedDialogs() { SetDialogService(previous_); }

void ScriptedDialogs::AnswerNextBox(int buttonId) {
    std::lock_guard lock(mutex_);
    boxAnswers_.push_back(buttonId);
}

void ScriptedDialogs::AnswerNextFileDialog(std::optional<Text> file) {
    std::lock_guard lock(mutex_);
    fileAnswers_.push_back(std::move(file));
}

std::vector<MessageBoxRequest> ScriptedDialogs::boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

std::vector<OpenFileRequest> ScriptedDialogs::fileDialogs() const {
    std::lock_guard lock(mutex_);
    return fileDialogs_;
}

int ScriptedDialogs::ShowMessageBox(const MessageBoxRequest& request) {
    std::lock_guard lock(mutex_);
    boxes_.push_back(request);
    // With no scripted answer, a box that has a time-out (say 5000 ms) reports that it timed out,
    // and one with 0 gets OK.
    if (boxAnswers_.empty()) return request.timeoutMs > 0 ? kMessageBoxTimedOut : kIdOk;
    int answer = boxAnswers_.front();
    boxAnswers_.pop_front();
    return answer;
}

std::optional<Text> ScriptedDialogs::ChooseFileToOpen(const OpenFileRequest& request) {
    std::lock_guard lock(mutex_);
    fileDialogs_.push_back(request);
    if (fileAnswers_.empty()) return std::nullopt;
    auto answer = std::move(fileAnswers_.front());
    fileAnswers_.pop_front();
    return answer;
}

}  // namespace tavlok::test
