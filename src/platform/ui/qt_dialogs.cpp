#include "platform/ui/qt_dialogs.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/ui/call_queue.h"
#include "platform/ui/qt_kit_access.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/ui_app.h"

namespace tavlok::ui {
namespace {

QMessageBox::StandardButtons ButtonsOf(int type) {
    switch (type & 0xF) {
        case kMbOkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
        case kMbAbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
        case kMbYesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case kMbYesNo: return QMessageBox::Yes | QMessageBox::No;
        case kMbRetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
        default: return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconOf(int type) {
    switch (type & 0xF0) {
        case kMbIconError: return QMessageBox::Critical;
        case kMbIconQuestion: return QMessageBox::Question;
        case kMbIconWarning: return QMessageBox::Warning;
        case kMbIconInformation: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

// The box's buttons speak Chinese whatever the toolkit found: one still showing the toolkit's English (no
// catalogue installed, or one without that text) gets ours.
void GiveButtonsChineseTexts(QMessageBox& box) {
    struct ButtonText {
        QMessageBox::StandardButton button;
        const char* english;
        const char8_t* chinese;
    };
    static constexpr ButtonText kTexts[] = {
        {QMessageBox::Ok, "OK", u8"确定"},        {QMessageBox::Cancel, "Cancel", u8"取消"},
        {QMessageBox::Yes, "Yes", u8"是"},        {QMessageBox::No, "No", u8"否"},
        {QMessageBox::Retry, "Retry", u8"重试"},  {QMessageBox::Ignore, "Ignore", u8"忽略"},
        {QMessageBox::Abort, "Abort", u8"中止"},
    };
    for (const ButtonText& text : kTexts) {
        QAbstractButton* button = box.button(text.button);
        if (!button) continue;
        QString shown = button->text();
        shown.remove(QLatin1Char('&'));  // "&Yes": the mnemonic's mark
        if (shown == QLatin1String(text.english)) button->setText(QString::fromUtf8(text.chinese));
    }
}

int AnswerOf(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok: return kIdOk;
        case QMessageBox::Cancel: return kIdCancel;
        case QMessageBox::Abort: return kIdAbort;
        case QMessageBox::Retry: return kIdRetry;
        case QMessageBox::Ignore: return kIdIgnore;
        case QMessageBox::Yes: return kIdYes;
        case QMessageBox::No: return kIdNo;
        default: return 0;
    }
}

// What a box answers when it goes without a button pressed (closed by Escape or the window manager where the
// box allows it, or destroyed with its window): its time-out code when it would have closed itself, else its
// most cautious button.
int UnansweredAnswer(const MessageBoxRequest& request) {
    if (request.timeoutMs > 0) return kMessageBoxTimedOut;
    switch (request.type & 0xF) {
        case kMbOkCancel:
        case kMbYesNoCancel:
        case kMbRetryCancel: return kIdCancel;
        case kMbAbortRetryIgnore: return kIdAbort;
        case kMbYesNo: return kIdNo;
        default: return kIdOk;
    }
}

// "名称|*.png;*.jpg|所有文件|*" (name and patterns in pairs) as the toolkit writes it:
// "名称 (*.png *.jpg);;所有文件 (*)". A name without patterns stands for every file.
QString FilterOf(const Text& filter) {
    const QStringList parts = ToQString(filter).split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        QString patterns = i + 1 < parts.size() ? parts[i + 1] : QString();
        patterns = patterns.replace(QLatin1Char(';'), QLatin1Char(' ')).simplified();
        if (name.isEmpty() && patterns.isEmpty()) continue;
        if (patterns.isEmpty()) patterns = QStringLiteral("*");
        filters << (name.isEmpty() ? patterns : name + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

// What a waiting worker and the user-interface thread share. Held by every call and box that is still out, so
// that a box answered after the service went harms nothing.
struct Waits {
    std::mutex mutex;
    std::condition_variable answered;
    bool stopped = false;
};

template <typename R>
struct Slot {
    std::optional<R> value;
};

class QtDialogs final : public DialogService {
public:
    explicit QtDialogs(kit::ControlKit& kit) : kit_(kit), queue_(std::make_unique<CallQueue>()) {}
    ~QtDialogs() override {
        StopWaitingForAnswers();
        // Boxes of workers still open on the screen go with the service; nobody waits for their answers.
        for (const QPointer<QDialog>& dialog : open_) delete dialog.data();
    }

    int ShowMessageBox(const MessageBoxRequest& request) override {
        if (UiApp::OnUiThread()) {
            std::optional<int> answer;
            QEventLoop loop;
            QPointer<QDialog> box = OpenBox(request, [&answer, &loop](int got) {
                answer = got;
                loop.quit();
            });
            QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);
            // The loop also ends when the program leaves every loop (its main window closed meanwhile).
            if (box && !answer) loop.exec();
            delete box.data();
            return answer ? *answer : UnansweredAnswer(request);
        }
        return Await<int>(UnansweredAnswer(request), [this, request](std::function<void(int)> reply) {
            OpenBox(request, std::move(reply));
        });
    }

    std::optional<Text> ChooseFileToOpen(const OpenFileRequest& request) override {
        if (UiApp::OnUiThread()) {
            std::optional<std::optional<Text>> answer;
            QEventLoop loop;
            QPointer<QDialog> dialog = OpenFileDialog(request, [&answer, &loop](std::optional<Text> got) {
                answer = std::move(got);
                loop.quit();
            });
            QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
            if (dialog && !answer) loop.exec();
            delete dialog.data();
            return answer ? *answer : std::nullopt;
        }
        return Await<std::optional<Text>>(std::nullopt,
                                          [this, request](std::function<void(std::optional<Text>)> reply) {
                                              OpenFileDialog(request, std::move(reply));
                                          });
    }

    WindowHandle MainWindow() override {
        auto find = [this] {
            QWidget* window = WindowOf(kit_, kit::Form::Main);
            return window && window->isVisible() ? reinterpret_cast<WindowHandle>(window) : WindowHandle{0};
        };
        if (UiApp::OnUiThread()) return find();
        return Await<WindowHandle>(0, [find](std::function<void(WindowHandle)> reply) { reply(find()); });
    }

    void StopWaitingForAnswers() override {
        const std::lock_guard lock(waits_->mutex);
        waits_->stopped = true;
        waits_->answered.notify_all();
    }

private:
    // The owner a request names when it is one of the kit's windows now, else the main window (or none).
    QWidget* OwnerOf(WindowHandle owner) {
        QWidget* main = WindowOf(kit_, kit::Form::Main);
        QWidget* progress = WindowOf(kit_, kit::Form::Progress);
        if (owner != 0) {
            for (QWidget* window : {main, progress}) {
                if (window && reinterpret_cast<WindowHandle>(window) == owner) return window;
            }
        }
        return main;
    }

    void Track(QDialog* dialog) {
        std::erase_if(open_, [](const QPointer<QDialog>& d) { return d.isNull(); });
        open_.emplace_back(dialog);
    }

    // Opens a box without waiting; `reply` runs once, when the box is answered, times out or goes unanswered.
    QDialog* OpenBox(const MessageBoxRequest& request, std::function<void(int)> reply) {
        auto* box = new QMessageBox(IconOf(request.type), ToQString(request.title), ToQString(request.text),
                                    ButtonsOf(request.type), OwnerOf(request.owner));
        box->setTextFormat(Qt::PlainText);
        GiveButtonsChineseTexts(*box);
        box->setAttribute(Qt::WA_DeleteOnClose, false);
        const int unanswered = UnansweredAnswer(request);
        auto replied = std::make_shared<bool>(false);
        auto once = [reply = std::move(reply), replied](int answer) {
            if (*replied) return;
            *replied = true;
            reply(answer);
        };
        auto timedOut = std::make_shared<bool>(false);
        QObject::connect(box, &QDialog::finished, box, [box, once, timedOut, unanswered] {
            int answer = unanswered;
            if (!*timedOut && box->clickedButton()) {
                const int pressed = AnswerOf(box->standardButton(box->clickedButton()));
                if (pressed != 0) answer = pressed;
            }
            once(answer);
            box->deleteLater();
        });
        QObject::connect(box, &QObject::destroyed, [once, unanswered] { once(unanswered); });
        if (request.timeoutMs > 0) {
            QTimer::singleShot(request.timeoutMs, box, [box, timedOut] {
                *timedOut = true;
                box->done(QDialog::Rejected);
            });
        }
        Track(box);
        box->open();
        return box;
    }

    QDialog* OpenFileDialog(const OpenFileRequest& request, std::function<void(std::optional<Text>)> reply) {
        auto* dialog = new QFileDialog(OwnerOf(request.owner), ToQString(request.title));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        const QString filter = FilterOf(request.filter);
        if (!filter.isEmpty()) dialog->setNameFilter(filter);
        auto replied = std::make_shared<bool>(false);
        auto once = [reply = std::move(reply), replied](std::optional<Text> answer) {
            if (*replied) return;
            *replied = true;
            reply(std::move(answer));
        };
        QObject::connect(dialog, &QDialog::finished, dialog, [dialog, once](int result) {
            std::optional<Text> chosen;
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty()) {
                chosen = FromQString(files.front());
                // The file cannot be named in the program's texts: better no file than another one.
                if (!chosen) ReportProblem("选择的文件名含有 GBK 无法表示的字符，无法使用这个文件");
            }
            once(std::move(chosen));
            dialog->deleteLater();
        });
        QObject::connect(dialog, &QObject::destroyed, [once] { once(std::nullopt); });
        Track(dialog);
        dialog->open();
        return dialog;
    }

    // Carries `begin` to the user-interface thread and waits for the answer it passes to its reply, or until the
    // service stops waiting. A call still queued when waiting stops shows nothing.
    template <typename R>
    R Await(R refused, std::function<void(std::function<void(R)>)> begin) {
        auto slot = std::make_shared<Slot<R>>();
        std::shared_ptr<Waits> waits = waits_;
        {
            const std::lock_guard lock(waits->mutex);
            if (waits->stopped) return refused;
        }
        queue_->Post([waits, slot, begin = std::move(begin)] {
            {
                const std::lock_guard lock(waits->mutex);
                if (waits->stopped) return;
            }
            begin([waits, slot](R answer) {
                const std::lock_guard lock(waits->mutex);
                slot->value = std::move(answer);
                waits->answered.notify_all();
            });
        });
        std::unique_lock lock(waits->mutex);
        waits->answered.wait(lock, [&] { return slot->value.has_value() || waits->stopped; });
        return slot->value ? std::move(*slot->value) : refused;
    }

    kit::ControlKit& kit_;
    std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
    std::unique_ptr<CallQueue> queue_;
    std::vector<QPointer<QDialog>> open_;
};

}  // namespace

std::shared_ptr<DialogService> MakeQtDialogs(kit::ControlKit& kit) { return std::make_shared<QtDialogs>(kit); }

}  // namespace tavlok::ui
