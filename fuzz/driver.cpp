// The main program of every fuzz target: GCC has no libFuzzer, so the target's LLVMFuzzerTestOneInput is run
// by this driver instead.
//
//   <target> FILE|FOLDER...                        runs every file once (the corpus run of the test suite)
//   <target> --mutate SECONDS [--seed N] FOLDER... mutates the corpus files for that long
//
// In the mutating run each input is also timed against a watchdog; an input that ends the program (a
// sanitizer report, an abort, a hang) is first saved as fuzz-crash-<pid> in the working folder, so it can be
// run again alone and added to the corpus once the fault is mended.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Present in sanitizer builds only.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

namespace stdfs = std::filesystem;

using Input = std::vector<uint8_t>;

// The input being run, for the handlers that save it. Only written between runs.
const Input* g_current = nullptr;
bool g_saveOnDeath = false;

constexpr unsigned kWatchdogSeconds = 20;
constexpr size_t kMaxInputSize = 64 * 1024;

// Async-signal-safe: open, write and close only.
void SaveCurrentInput() {
    if (!g_saveOnDeath || !g_current) return;
    g_saveOnDeath = false;
    char name[64] = "fuzz-crash-";
    // The pid in decimal, by hand: snprintf is not safe in a signal handler.
    char digits[24];
    int n = 0;
    for (long pid = static_cast<long>(getpid()); pid > 0 && n < 20; pid /= 10) digits[n++] = static_cast<char>('0' + pid % 10);
    size_t at = std::strlen(name);
    while (n > 0) name[at++] = digits[--n];
    name[at] = '\0';
    int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < g_current->size()) {
        ssize_t wrote = ::write(fd, g_current->data() + done, g_current->size() - done);
        if (wrote <= 0) break;
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
    static const char kNote[] = "fuzz: the input that ended the run is saved as fuzz-crash-<pid>\n";
    ssize_t ignored = ::write(2, kNote, sizeof kNote - 1);
    (void)ignored;
}

void OnFatalSignal(int signal) {
    SaveCurrentInput();
    if (signal == SIGALRM) {
        static const char kHang[] = "fuzz: an input ran longer than the watchdog allows\n";
        ssize_t ignored = ::write(2, kHang, sizeof kHang - 1);
        (void)ignored;
    }
    ::signal(signal == SIGALRM ? SIGABRT : signal, SIG_DFL);
    ::raise(signal == SIGALRM ? SIGABRT : signal);
}

bool ReadFile(const stdfs::path& path, Input& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Every regular file named, and every regular file below each folder named, in a stable order.
bool CollectFiles(const std::vector<std::string>& names, std::vector<stdfs::path>& files) {
    for (const std::string& name : names) {
        std::error_code ec;
        if (stdfs::is_directory(name, ec)) {
            for (auto it = stdfs::recursive_directory_iterator(name, ec); !ec && it != stdfs::recursive_directory_iterator();
                 it.increment(ec))
                if (it->is_regular_file(ec)) files.push_back(it->path());
        } else if (stdfs::is_regular_file(name, ec)) {
            files.emplace_back(name);
        } else {
            std::fprintf(stderr, "fuzz: no such file or folder: %s\n", name.c_str());
            return false;
        }
    }
    std::sort(files.begin(), files.end());
    return true;
}

void Run(const Input& input) {
    g_current = &input;
    LLVMFuzzerTestOneInput(input.data(), input.size());
    g_current = nullptr;
}

// One to four edits of the kinds that break parsers: bytes flipped or replaced by structural ones, pieces cut,
// repeated or spliced in from another input, the end cut off.
void Mutate(Input& input, const std::vector<Input>& corpus, std::mt19937_64& rng) {
    static constexpr char kInteresting[] = "{}[]:,\"'\\ \t\n0123456789.eE+-/.nulltruefalse\x00\xff\x80PK";
    auto below = [&](size_t n) { return n == 0 ? size_t{0} : std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    for (size_t steps = 1 + below(4); steps > 0; --steps) {
        switch (below(7)) {
            case 0:  // a bit
                if (!input.empty()) input[below(input.size())] ^= static_cast<uint8_t>(1u << below(8));
                break;
            case 1:  // a byte that means something to a parser
                if (!input.empty()) input[below(input.size())] = static_cast<uint8_t>(kInteresting[below(sizeof kInteresting - 1)]);
                break;
            case 2:  // a random byte inserted
                input.insert(input.begin() + static_cast<long>(below(input.size() + 1)), static_cast<uint8_t>(below(256)));
                break;
            case 3: {  // a piece cut out
                size_t at = below(input.size() + 1), n = std::min(below(64) + 1, input.size() - at);
                input.erase(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n));
                break;
            }
            case 4: {  // a piece repeated, sometimes many times
                if (input.empty()) break;
                size_t at = below(input.size()), n = std::min(below(16) + 1, input.size() - at);
                Input piece(input.begin() + static_cast<long>(at), input.begin() + static_cast<long>(at + n));
                size_t times = below(8) == 0 ? 100 + below(1000) : 1 + below(4);
                size_t where = below(input.size() + 1);
                for (size_t k = 0; k < times && input.size() < kMaxInputSize; ++k)
                    input.insert(input.begin() + static_cast<long>(where), piece.begin(), piece.end());
                break;
            }
            case 5: {  // a piece of another input spliced in
                const Input& other = corpus[below(corpus.size())];
                if (other.empty()) break;
                size_t at = below(other.size()), n = std::min(below(256) + 1, other.size() - at);
                input.insert(input.begin() + static_cast<long>(below(input.size() + 1)), other.begin() + static_cast<long>(at),
                             other.begin() + static_cast<long>(at + n));
                break;
            }
            default:  // the end cut off
                input.resize(below(input.size() + 1));
                break;
        }
    }
    if (input.size() > kMaxInputSize) input.resize(kMaxInputSize);
}

int Usage() {
    std::fprintf(stderr, "usage: fuzz-target FILE|FOLDER...\n       fuzz-target --mutate SECONDS [--seed N] FOLDER...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = -1;
    uint64_t seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::vector<std::string> names;
    for (int k = 1; k < argc; ++k) {
        std::string arg = argv[k];
        if (arg == "--mutate" && k + 1 < argc) {
            seconds = std::atof(argv[++k]);
        } else if (arg == "--seed" && k + 1 < argc) {
            seed = std::strtoull(argv[++k], nullptr, 10);
        } else if (arg.starts_with("--")) {
            return Usage();
        } else {
            names.push_back(arg);
        }
    }
    std::vector<stdfs::path> files;
    if (names.empty() || !CollectFiles(names, files)) return Usage();
    if (files.empty()) {
        std::fprintf(stderr, "fuzz: the corpus holds no files\n");
        return 1;
    }

    std::vector<Input> corpus(files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        if (!ReadFile(files[k], corpus[k])) {
            std::fprintf(stderr, "fuzz: cannot read %s\n", files[k].c_str());
            return 1;
        }
        Run(corpus[k]);
    }
    std::printf("fuzz: %zu corpus files ran\n", files.size());
    if (seconds < 0) return 0;

    // The mutating run.
    g_saveOnDeath = true;
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrentInput);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM}) ::signal(signal, OnFatalSignal);
    std::mt19937_64 rng(seed);
    std::printf("fuzz: mutating for %.0f s with --seed %llu\n", seconds, static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    uint64_t runs = 0;
    Input input;
    while (std::chrono::steady_clock::now() < end) {
        input = corpus[std::uniform_int_distribution<size_t>(0, corpus.size() - 1)(rng)];
        Mutate(input, corpus, rng);
        ::alarm(kWatchdogSeconds);
        Run(input);
        ::alarm(0);
        ++runs;
    }
    std::printf("fuzz: %llu mutated inputs ran\n", static_cast<unsigned long long>(runs));
    return 0;
}
