#include "platform/ui/qt_keyring.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/ui/qt_keyring_module.h"
#include "platform/ui/qt_text.h"
#include "platform/ui/ui_app.h"

namespace tavlok::ui {
namespace {

namespace km = keyring_module;

const QString kService = QStringLiteral("Tavlok");

// Whether a session bus may be there to carry the question. Without one the library would try to start a bus
// of its own (or wait for one) before it gives up; we know the answer already, and the module stays unloaded.
bool SessionBusPossible() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st;
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// The folder of the running executable, with its closing "/"; "" when it cannot be read.
std::string ExecutableFolder() {
    std::string path(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

// QtKeychain lives in a module of its own, loaded when a keyring is first asked: a run that never asks one, and
// every run without a session bus, does without the library (and without its start-up and relocation pages). The module is looked for
// beside the program first (a program folder copied elsewhere takes its module along), then where the build put
// it. A module that cannot be loaded, or is of another shape, means no keyring for the rest of the run. Once
// loaded it stays: QtKeychain's jobs may still be finishing after their bound.
km::RunFunction LoadModule() {
    for (const std::string& path :
         {ExecutableFolder() + TAVLOK_KEYRING_MODULE_NAME, std::string(TAVLOK_KEYRING_MODULE)}) {
        if (path.empty() || path.front() != '/' || ::access(path.c_str(), R_OK) != 0) continue;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) continue;
        if (auto run = reinterpret_cast<km::RunFunction>(::dlsym(module, km::kRunSymbol))) return run;
        ::dlclose(module);
    }
    return nullptr;
}

km::RunFunction Module() {
    static const km::RunFunction run = LoadModule();
    return run;
}

class QtKeyring final : public KeyringService {
public:
    explicit QtKeyring(std::chrono::milliseconds bound) : bound_(bound) {}

    KeyringRead ReadSecret(std::string_view name) override {
        km::Call call;
        call.job = km::Job::Read;
        KeyringRead result;
        result.status = Run(call, name);
        if (result.status != KeyringStatus::Found) return result;
        // A secret put there by someone else may have no GBK form: then it is not ours to show.
        auto secret = FromQString(call.readSecret);
        if (secret)
            result.secret = std::move(*secret);
        else
            result.status = KeyringStatus::NoKeyring;
        return result;
    }

    KeyringStatus WriteSecret(std::string_view name, std::string_view secret) override {
        km::Call call;
        call.job = km::Job::Write;
        const QString text = ToQString(secret);
        call.secret = &text;
        return Run(call, name);
    }

    KeyringStatus EraseSecret(std::string_view name) override {
        km::Call call;
        call.job = km::Job::Erase;
        return Run(call, name);
    }

private:
    KeyringStatus Run(km::Call& call, std::string_view name) {
        if (!QCoreApplication::instance() || !UiApp::OnUiThread() || !SessionBusPossible())
            return KeyringStatus::NoKeyring;
        const km::RunFunction run = Module();
        if (!run) return KeyringStatus::NoKeyring;
        const QString key = ToQString(name);
        call.service = &kService;
        call.name = &key;
        call.boundMs = static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(bound_.count(), 0, INT_MAX));
        run(call);
        switch (call.answer) {
            case km::Answer::Done:
                return KeyringStatus::Found;
            case km::Answer::NotFound:
                return KeyringStatus::NotFound;
            case km::Answer::Failed:
                return KeyringStatus::NoKeyring;
        }
        return KeyringStatus::NoKeyring;
    }

    std::chrono::milliseconds bound_;
};

}  // namespace

std::shared_ptr<KeyringService> MakeQtKeyring(std::chrono::milliseconds bound) {
    return std::make_shared<QtKeyring>(bound);
}

}  // namespace tavlok::ui
