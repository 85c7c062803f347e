#include "platform/ui/qt_keyring.h"

#include <qt6keychain/keychain.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/ui/qt_text.h"
#include "platform/ui/ui_app.h"

namespace tavlok::ui {
namespace {

const QString kService = QStringLiteral("Tavlok");

// Whether a session bus may be there to carry the question. Without one the library would try to start a bus
// of its own (or wait for one) before it gives up; we know the answer already.
bool SessionBusPossible() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

KeyringStatus StatusOf(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError: return KeyringStatus::Found;
        case QKeychain::EntryNotFound: return KeyringStatus::NotFound;
        default: return KeyringStatus::NoKeyring;
    }
}

class QtKeyring final : public KeyringService {
public:
    explicit QtKeyring(std::chrono::milliseconds bound) : bound_(bound) {}

    KeyringRead ReadSecret(std::string_view name) override {
        KeyringRead result;
        auto* job = new QKeychain::ReadPasswordJob(kService);
        Run(job, name, [&result](QKeychain::Job& finished) {
            result.status = StatusOf(finished.error());
            if (result.status != KeyringStatus::Found) return;
            // A secret put there by someone else may have no GBK form: then it is not ours to show.
            auto secret = FromQString(static_cast<QKeychain::ReadPasswordJob&>(finished).textData());
            if (secret) result.secret = std::move(*secret);
            else result.status = KeyringStatus::NoKeyring;
        });
        return result;
    }

    KeyringStatus WriteSecret(std::string_view name, std::string_view secret) override {
        KeyringStatus status = KeyringStatus::NoKeyring;
        auto* job = new QKeychain::WritePasswordJob(kService);
        job->setTextData(ToQString(secret));
        Run(job, name, [&status](QKeychain::Job& finished) {
            status = finished.error() == QKeychain::NoError ? KeyringStatus::Found : KeyringStatus::NoKeyring;
        });
        return status;
    }

    KeyringStatus EraseSecret(std::string_view name) override {
        KeyringStatus status = KeyringStatus::NoKeyring;
        auto* job = new QKeychain::DeletePasswordJob(kService);
        Run(job, name, [&status](QKeychain::Job& finished) { status = StatusOf(finished.error()); });
        return status;
    }

private:
    // Starts the job and waits for its end or the bound, whichever comes first. The wait runs a loop of its
    // own, since the keyring answers through the event loop, but it lets no input through: nothing the user
    // does reaches the window while it waits. A job that outlasts the bound is left to finish on its own; it
    // deletes itself then, and its answer goes nowhere.
    void Run(QKeychain::Job* job, std::string_view name, const std::function<void(QKeychain::Job&)>& onFinished) {
        job->setAutoDelete(true);
        if (!QCoreApplication::instance() || !UiApp::OnUiThread() || !SessionBusPossible()) {
            delete job;
            return;
        }
        job->setInsecureFallback(false);
        job->setKey(ToQString(name));
        QEventLoop loop;
        bool done = false;
        QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
            done = true;
            onFinished(*finished);
            loop.quit();
        });
        QTimer::singleShot(bound_, &loop, &QEventLoop::quit);
        job->start();
        if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    std::chrono::milliseconds bound_;
};

}  // namespace

std::shared_ptr<KeyringService> MakeQtKeyring(std::chrono::milliseconds bound) {
    return std::make_shared<QtKeyring>(bound);
}

}  // namespace tavlok::ui
