// The keyring module: QtKeychain behind one C symbol, loaded by qt_keyring.cpp when a keyring is first asked.
#include "platform/ui/qt_keyring_module.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace tavlok::ui::keyring_module {
namespace {

Answer AnswerOf(QKeychain::Error error) {
    switch (error) {
        case QKeychain::NoError:
            return Answer::Done;
        case QKeychain::EntryNotFound:
            return Answer::NotFound;
        default:
            return Answer::Failed;
    }
}

QKeychain::Job* MakeJob(const Call& call) {
    switch (call.job) {
        case Job::Read:
            return new QKeychain::ReadPasswordJob(*call.service);
        case Job::Write: {
            auto* job = new QKeychain::WritePasswordJob(*call.service);
            job->setTextData(*call.secret);
            return job;
        }
        case Job::Erase:
            return new QKeychain::DeletePasswordJob(*call.service);
    }
    return nullptr;
}

}  // namespace
}  // namespace tavlok::ui::keyring_module

using namespace tavlok::ui::keyring_module;

// Starts the job and waits for its end or the bound, whichever comes first. The wait runs a loop of its own,
// since the keyring answers through the event loop, but it lets no input through: nothing the user does reaches
// the window while it waits. A job that outlasts the bound is left to finish on its own; it deletes itself then,
// and its answer goes nowhere.
extern "C" __attribute__((visibility("default"))) void tavlok_keyring_run(Call& call) {
    call.answer = Answer::Failed;
    if (call.version != kVersion || !call.service || !call.name || (call.job == Job::Write && !call.secret)) return;
    QKeychain::Job* job = MakeJob(call);
    if (!job) return;
    job->setAutoDelete(true);
    // The plain-file fallback stays off: a password is in the keyring or it is not saved there at all.
    job->setInsecureFallback(false);
    job->setKey(*call.name);
    QEventLoop loop;
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* finished) {
        done = true;
        call.answer = AnswerOf(finished->error());
        // Erasing what is not there leaves nothing of that name, as asked; writing answers only done or failed.
        if (call.job == Job::Write && call.answer == Answer::NotFound) call.answer = Answer::Failed;
        if (call.job == Job::Read && call.answer == Answer::Done)
            call.readSecret = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
        loop.quit();
    });
    QTimer::singleShot(call.boundMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done) loop.exec(QEventLoop::ExcludeUserInputEvents);
}
