#pragma once

#include <QString>

// What the program and its keyring module say to each other. The module (built from qt_keyring_module.cpp) is
// the one part of the program that links QtKeychain; the program loads it on the first call that may reach a
// keyring, so that a run which never asks one does not carry the library at all.
namespace tavlok::ui::keyring_module {

// Raised whenever Call changes shape: a module of another shape is not used.
inline constexpr int kVersion = 1;

enum class Job : int { Read, Write, Erase };

enum class Answer : int {
    Done,      // read, written or erased
    NotFound,  // the keyring holds no secret of that name
    Failed,    // no keyring answered in time, or it refused
};

struct Call {
    int version = kVersion;
    Job job = Job::Read;
    const QString* service = nullptr;
    const QString* name = nullptr;
    const QString* secret = nullptr;  // Write only
    int boundMs = 0;
    // Filled by the module.
    Answer answer = Answer::Failed;
    QString readSecret;  // Read, when Done
};

// The one symbol the module exports: runs the job on the calling thread, the user-interface thread, and waits for
// its end or the bound.
using RunFunction = void (*)(Call&);
inline constexpr const char* kRunSymbol = "tavlok_keyring_run";

}  // namespace tavlok::ui::keyring_module
