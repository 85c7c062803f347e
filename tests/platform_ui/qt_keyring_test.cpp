#include "platform/ui/qt_keyring.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace tavlok::ui {
namespace {

// Sets an environment variable for the test's lifetime (unsets it for nullptr).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void ExpectNoKeyring(KeyringService& keyring) {
    const KeyringRead read = keyring.ReadSecret("tavlok-test");
    EXPECT_EQ(KeyringStatus::NoKeyring, read.status);
    EXPECT_EQ("", read.secret);
    EXPECT_EQ(KeyringStatus::NoKeyring, keyring.WriteSecret("tavlok-test", "pw"));
    EXPECT_EQ(KeyringStatus::NoKeyring, keyring.EraseSecret("tavlok-test"));
}

bool KeychainLibraryLoaded() {
    void* library = ::dlopen("libqt6keychain.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (library) ::dlclose(library);
    return library != nullptr;
}

// As in CI: no session bus at all, so the answer comes without asking anyone, and the keyring library stays
// out of the program. (CTest runs each test in a process of its own; run together, this one comes first.)
TEST(QtKeyring, WithoutASessionBusThereIsNoKeyring) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ExpectNoKeyring(*MakeQtKeyring());
    EXPECT_FALSE(KeychainLibraryLoaded());
}

// A bus that is named but not there: the library is asked, fails, and that failure is "no keyring".
TEST(QtKeyring, ABusThatIsNotThereIsNoKeyring) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavlok-test-bus");
    ExpectNoKeyring(*MakeQtKeyring(std::chrono::seconds(5)));
}

TEST(QtKeyring, AnotherThreadGetsNoKeyring) {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavlok-test-bus");
    auto keyring = MakeQtKeyring();
    std::thread([&] { ExpectNoKeyring(*keyring); }).join();
}

}  // namespace
}  // namespace tavlok::ui
