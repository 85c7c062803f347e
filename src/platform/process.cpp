#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/files.h"

extern char** environ;

namespace tavlok::process {
namespace {

void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Closes the descriptors it holds unless they are released.
class FdSet {
public:
    ~FdSet() {
        for (int& fd : fds_) CloseFd(fd);
    }
    void Add(int fd) { fds_.push_back(fd); }
    int Release(size_t i) { return std::exchange(fds_[i], -1); }

private:
    std::vector<int> fds_;
};

std::int64_t SteadyMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// poll() that resumes after a signal with the time that is left; -1 waits without limit.
int PollFor(pollfd* fds, nfds_t count, int timeoutMs) {
    const std::int64_t deadline = timeoutMs < 0 ? 0 : SteadyMs() + timeoutMs;
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            std::int64_t left = deadline - SteadyMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        int rc = ::poll(fds, count, wait);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

// Descriptors 0-2 are the child's standard streams: a pipe end that happened to get one of those numbers
// (the launcher started with a closed stdin) would be overwritten by the redirections. Moves it up.
bool LiftAboveStandardStreams(int& fd) {
    if (fd > 2) return true;
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    ::close(fd);
    fd = moved;
    return true;
}

bool MakePipe(int (&ends)[2]) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    if (LiftAboveStandardStreams(ends[0]) && LiftAboveStandardStreams(ends[1])) return true;
    CloseFd(ends[0]);
    CloseFd(ends[1]);
    return false;
}

bool SetNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool NamesUtf8(std::string_view locale) {
    std::string lower;
    for (char c : locale) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The launcher's environment, changed where needed so that the child reads its arguments and writes its
// output as UTF-8: the locale that decides the character set is the first set of LC_ALL, LC_CTYPE, LANG.
class ChildEnvironment {
public:
    ChildEnvironment() {
        auto valueOf = [](const char* name) -> std::string_view {
            const char* v = ::getenv(name);
            return v ? v : "";
        };
        const std::string_view all = valueOf("LC_ALL");
        std::string_view effective = all;
        if (effective.empty()) effective = valueOf("LC_CTYPE");
        if (effective.empty()) effective = valueOf("LANG");
        if (NamesUtf8(effective)) return;

        // LC_ALL would override LC_CTYPE; its value moves to LANG so the other categories keep it.
        for (char** e = environ; e && *e; ++e) {
            std::string_view entry = *e;
            if (entry.starts_with("LC_ALL=") || entry.starts_with("LC_CTYPE=") ||
                (!all.empty() && entry.starts_with("LANG=")))
                continue;
            storage_.emplace_back(entry);
        }
        if (!all.empty()) storage_.push_back("LANG=" + std::string(all));
        storage_.push_back("LC_CTYPE=C.UTF-8");
        for (auto& s : storage_) pointers_.push_back(s.data());
        pointers_.push_back(nullptr);
        changed_ = true;
    }

    char** get() { return changed_ ? pointers_.data() : environ; }

private:
    bool changed_ = false;
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

class SpawnAttributes {
public:
    explicit SpawnAttributes(bool newSession) {
        ::posix_spawnattr_init(&attr_);
        // Ignored signals stay ignored across exec (the launcher ignores SIGPIPE); the child starts clean.
        sigset_t all;
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attr_, &all);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
        if (newSession) flags |= POSIX_SPAWN_SETSID;
        ::posix_spawnattr_setflags(&attr_, flags);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

class FileActions {
public:
    FileActions() { ::posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Takes over children whose Child object went away while they still ran: drains their output so they
// never block on a full pipe, and reaps them when they end. One thread, started with the first orphan.
class Reaper {
public:
    void Adopt(int pid, int pidfd, std::vector<int> outputs) {
        std::unique_lock lock(mutex_);
        if (stopped_) {
            // The program is ending; whatever still runs passes to the system with it.
            lock.unlock();
            int status;
            ::waitpid(pid, &status, WNOHANG);
            CloseFd(pidfd);
            for (int& fd : outputs) CloseFd(fd);
            return;
        }
        orphans_.push_back(Orphan{pid, pidfd, std::move(outputs)});
        if (!thread_.joinable()) {
            wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            thread_ = std::thread([this] { Run(); });
        } else {
            Wake();
        }
    }

    void Stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            stopped_ = true;
            Wake();
        }
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        for (auto& orphan : orphans_) Release(orphan);
        orphans_.clear();
    }

private:
    struct Orphan {
        int pid;
        int pidfd;
        std::vector<int> outputs;
    };

    void Wake() {
        if (wake_ >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
        }
    }

    static void Release(Orphan& orphan) {
        CloseFd(orphan.pidfd);
        for (int& fd : orphan.outputs) CloseFd(fd);
    }

    // True when the orphan is gone (reaped by us, or by nobody we could ask).
    static bool Reaped(Orphan& orphan) {
        int status;
        int rc;
        do {
            rc = ::waitpid(orphan.pid, &status, WNOHANG);
        } while (rc < 0 && errno == EINTR);
        return rc == orphan.pid || (rc < 0 && errno == ECHILD);
    }

    static void Discard(int& fd) {
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) continue;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) return;
            CloseFd(fd);  // end of the pipe, or an error that will not go away
            return;
        }
    }

    void Run() {
        std::vector<pollfd> fds;
        for (;;) {
            bool anyWithoutPidfd = false;
            fds.clear();
            {
                std::lock_guard lock(mutex_);
                if (stopped_) return;
                fds.push_back({wake_, POLLIN, 0});
                // Only this thread closes an orphan's descriptors, so the numbers stay valid during the poll.
                for (auto& orphan : orphans_) {
                    if (orphan.pidfd >= 0) {
                        fds.push_back({orphan.pidfd, POLLIN, 0});
                    } else {
                        anyWithoutPidfd = true;
                    }
                    for (int fd : orphan.outputs)
                        if (fd >= 0) fds.push_back({fd, POLLIN, 0});
                }
            }
            // Without a pidfd (an old kernel) the end of a process wakes nothing: look now and then.
            PollFor(fds.data(), fds.size(), anyWithoutPidfd ? 200 : -1);
            if (fds[0].revents) {
                std::uint64_t count;
                [[maybe_unused]] ssize_t n = ::read(wake_, &count, sizeof count);
            }

            std::lock_guard lock(mutex_);
            for (size_t i = 0; i < orphans_.size();) {
                Orphan& orphan = orphans_[i];
                for (int& fd : orphan.outputs)
                    if (fd >= 0) Discard(fd);
                if (Reaped(orphan)) {
                    Release(orphan);
                    orphans_.erase(orphans_.begin() + static_cast<std::ptrdiff_t>(i));
                } else {
                    ++i;
                }
            }
        }
    }

    std::mutex mutex_;
    std::vector<Orphan> orphans_;
    std::thread thread_;
    int wake_ = -1;
    bool stopped_ = false;
};

Reaper& TheReaper() {
    // Never destroyed: a Child may be destroyed during static destruction, after any static reaper.
    static Reaper* reaper = new Reaper;
    return *reaper;
}

// Writes with SIGPIPE held back on this thread, so a child that closed its input gives EPIPE instead of
// ending the launcher (which may not have set SIGPIPE to be ignored).
ssize_t WriteWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipeSet, previous, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet, &previous);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    const int writeError = errno;
    if (n < 0 && writeError == EPIPE && !wasPending) {
        timespec zero{};
        while (::sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = writeError;
    return n;
}

}  // namespace

SpawnResult Spawn(const SpawnRequest& request) {
    SpawnResult result;
    auto fail = [&result](SpawnStatus status, int error) {
        result.status = status;
        result.error = error;
        return std::move(result);
    };

    if (request.program.empty()) return fail(SpawnStatus::SpawnFailed, ENOENT);
    auto program = fs::ToOsPath(request.program);
    if (!program) return fail(SpawnStatus::BadText, EINVAL);
    std::optional<std::string> workDir;
    if (!request.workDir.empty()) {
        workDir = fs::ToOsPath(request.workDir);
        if (!workDir) return fail(SpawnStatus::BadText, EINVAL);
    }
    std::vector<std::string> arguments;
    arguments.reserve(request.arguments.size() + 1);
    if (!program->starts_with('/')) {
        // The working folder applies to the child, so a relative program is fixed to ours first.
        std::string cwd(4096, '\0');
        if (!::getcwd(cwd.data(), cwd.size())) return fail(SpawnStatus::SpawnFailed, errno);
        cwd.resize(std::strlen(cwd.c_str()));
        *program = cwd + "/" + *program;
    }
    arguments.push_back(*program);
    for (size_t i = 0; i < request.arguments.size(); ++i) {
        const Text& argument = request.arguments[i];
        std::optional<std::string> converted;
        if (argument.find('\0') == Text::npos) converted = codec::GbkToUtf8Strict(argument);
        if (!converted) {
            // The argument itself is not shown: it may be an access token.
            ReportProblem(Text("第 ") + std::to_string(i + 1) + " 个启动参数不是有效的 GBK 文本，未启动程序：" +
                          request.program);
            return fail(SpawnStatus::BadText, EINVAL);
        }
        arguments.push_back(std::move(*converted));
    }
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Every descriptor here is close-on-exec: the child gets only the copies the redirections put on 0-2.
    FdSet fds;
    int stdinPipe[2] = {-1, -1}, stdoutPipe[2] = {-1, -1}, stderrPipe[2] = {-1, -1};
    int devNull = -1;
    FileActions actions;
    if (request.streams == ChildStreams::Pipes) {
        for (auto* p : {&stdinPipe, &stdoutPipe, &stderrPipe}) {
            if (!MakePipe(*p)) return fail(SpawnStatus::PipeFailed, errno);
            fds.Add((*p)[0]);
            fds.Add((*p)[1]);
        }
        if (!SetNonBlocking(stdinPipe[1]) || !SetNonBlocking(stdoutPipe[0]) || !SetNonBlocking(stderrPipe[0]))
            return fail(SpawnStatus::PipeFailed, errno);
        ::posix_spawn_file_actions_adddup2(actions.get(), stdinPipe[0], 0);
        ::posix_spawn_file_actions_adddup2(actions.get(), stdoutPipe[1], 1);
        ::posix_spawn_file_actions_adddup2(actions.get(), stderrPipe[1], 2);
    } else if (request.streams == ChildStreams::Discard) {
        devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (devNull < 0 || !LiftAboveStandardStreams(devNull)) {
            int error = errno;
            CloseFd(devNull);
            return fail(SpawnStatus::PipeFailed, error);
        }
        fds.Add(devNull);
        for (int target = 0; target <= 2; ++target) ::posix_spawn_file_actions_adddup2(actions.get(), devNull, target);
    }
    if (workDir) ::posix_spawn_file_actions_addchdir_np(actions.get(), workDir->c_str());
    // Whatever else the launcher holds without close-on-exec (a library's socket) stays out of the game.
    ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

    SpawnAttributes attributes(request.newSession);
    ChildEnvironment environment;
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, program->c_str(), actions.get(), attributes.get(), argv.data(), environment.get());
    if (rc != 0) return fail(SpawnStatus::SpawnFailed, rc);

    // A pidfd lets waits wake at the exit; without one (old kernels) they look now and then.
    // Through syscall(): this glibc's <sys/pidfd.h> lacks C linkage for C++.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int stopEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    int input = -1, output = -1, error = -1;
    if (request.streams == ChildStreams::Pipes) {
        // Our copies of the child's ends close with `fds`: while we held one, its pipe would never end.
        input = fds.Release(1);
        output = fds.Release(2);
        error = fds.Release(4);
    }
    result.status = SpawnStatus::Started;
    result.child.reset(new Child(pid, pidfd, input, output, error, stopEvent));
    return result;
}

Child::Child(int pid, int pidfd, int input, int output, int error, int stopEvent)
    : pid_(pid), pidfd_(pidfd), stopEvent_(stopEvent), input_(input), outputs_{output, error} {
    ended_[0] = output < 0;
    ended_[1] = error < 0;
}

Child::~Child() {
    RequestStop();
    CloseInput();
    CloseFd(stopEvent_);
    if (HasExited()) {
        CloseFd(pidfd_);
        CloseFd(outputs_[0]);
        CloseFd(outputs_[1]);
        return;
    }
    std::vector<int> outputs;
    for (int& fd : outputs_)
        if (fd >= 0) outputs.push_back(std::exchange(fd, -1));
    TheReaper().Adopt(pid_, std::exchange(pidfd_, -1), std::move(outputs));
}

bool Child::WriteInput(std::string_view bytes) {
    std::lock_guard lock(inputMutex_);
    size_t done = 0;
    while (done < bytes.size()) {
        if (input_ < 0 || StopRequested()) return false;
        ssize_t n = WriteWithoutSigpipe(input_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{input_, POLLOUT, 0}, {stopEvent_, POLLIN, 0}};
            PollFor(fds, 2, -1);
            continue;
        }
        CloseFd(input_);  // EPIPE: the child closed its input for good
        return false;
    }
    return true;
}

void Child::CloseInput() {
    std::lock_guard lock(inputMutex_);
    CloseFd(input_);
}

Child::ReadStatus Child::Read(OutputPipe pipe, size_t maxBytes, std::string& out) {
    const int i = static_cast<int>(pipe);
    std::lock_guard lock(outputMutex_[i]);
    if (ended_[i]) return ReadStatus::Ended;
    if (maxBytes == 0) return ReadStatus::NothingYet;  // read() of 0 bytes would look like the end
    // No pipe holds more than this; a caller's huge size must not become a huge buffer.
    maxBytes = std::min<size_t>(maxBytes, 1 << 20);
    const size_t before = out.size();
    out.resize(before + maxBytes);
    ssize_t n;
    do {
        n = ::read(outputs_[i], out.data() + before, maxBytes);
    } while (n < 0 && errno == EINTR);
    out.resize(before + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n > 0) return ReadStatus::Data;
    if (n < 0 && errno == EAGAIN) return ReadStatus::NothingYet;
    ended_[i] = true;
    return ReadStatus::Ended;
}

Child::WaitStatus Child::WaitReadable(OutputPipe pipe, int timeoutMs) {
    const int i = static_cast<int>(pipe);
    if (StopRequested()) return WaitStatus::Stopped;
    if (ended_[i]) return WaitStatus::Ended;
    pollfd fds[2] = {{outputs_[i], POLLIN, 0}, {stopEvent_, POLLIN, 0}};
    int rc = PollFor(fds, 2, timeoutMs);
    if (rc < 0) return WaitStatus::Ended;  // cannot wait on it: treat it as gone rather than spin
    if (fds[1].revents || StopRequested()) return WaitStatus::Stopped;
    if (fds[0].revents) return WaitStatus::Readable;
    return WaitStatus::TimedOut;
}

void Child::RequestStop() {
    stopRequested_ = true;
    if (stopEvent_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopEvent_, &one, sizeof one);
    }
}

bool Child::HasExited() {
    if (exited_) return true;
    std::lock_guard lock(exitMutex_);
    if (exited_) return true;
    int status = 0;
    int rc;
    do {
        rc = ::waitpid(pid_, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    if (rc == 0) return false;
    if (rc == pid_) {
        if (WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) exitCode_ = 128 + WTERMSIG(status);
    }
    // ECHILD: someone else reaped it (a waitpid(-1) elsewhere); it has ended, its code is unknown.
    exited_ = true;
    return true;
}

std::optional<int> Child::ExitCode() {
    if (!HasExited()) return std::nullopt;
    std::lock_guard lock(exitMutex_);
    return exitCode_;
}

bool Child::WaitForExit(int timeoutMs) {
    const std::int64_t deadline = SteadyMs() + (timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        if (HasExited()) return true;
        int wait = 50;  // without a pidfd the end wakes nothing
        if (timeoutMs >= 0) {
            std::int64_t left = deadline - SteadyMs();
            if (left <= 0) return false;
            if (pidfd_ >= 0 || left < wait) wait = static_cast<int>(left);
        } else if (pidfd_ >= 0) {
            wait = -1;
        }
        if (pidfd_ >= 0) {
            pollfd fd = {pidfd_, POLLIN, 0};
            PollFor(&fd, 1, wait);
        } else {
            timespec ts = {0, static_cast<long>(wait) * 1'000'000};
            ::nanosleep(&ts, nullptr);
        }
    }
}

namespace {

// How many bytes at the end of `s` begin a UTF-8 character that the next piece will complete: 0 when the
// end is complete, or when what is there could never become a character (that is converted at once).
size_t UnfinishedTail(std::string_view s) {
    const size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue;
        size_t need = 0;
        if (c >= 0xC2 && c <= 0xDF)
            need = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            need = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            need = 4;
        if (need <= back) return 0;
        if (back >= 2) {
            auto c1 = static_cast<unsigned char>(s[n - back + 1]);
            unsigned char lo = 0x80, hi = 0xBF;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
            if (c1 < lo || c1 > hi) return 0;
        }
        return back;
    }
    return 0;
}

}  // namespace

Text Utf8ToGbkStream::Feed(std::string_view bytes) {
    pending_.append(bytes);
    const size_t keep = UnfinishedTail(pending_);
    Text text = codec::Utf8ToGbk(std::string_view(pending_).substr(0, pending_.size() - keep));
    pending_.erase(0, pending_.size() - keep);
    return text;
}

Text Utf8ToGbkStream::Finish() {
    Text text = codec::Utf8ToGbk(pending_);
    pending_.clear();
    return text;
}

void StopReaper() { TheReaper().Stop(); }

}  // namespace tavlok::process
