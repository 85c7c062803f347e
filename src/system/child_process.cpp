#include "system/child_process.h"

#include <algorithm>
#include <utility>

#include "data/gbk_search.h"
#include "platform/codec.h"
#include "platform/diagnostics.h"
#include "platform/pending_events.h"
#include "platform/process.h"

namespace tavlok {

namespace {

// Replaces the masked texts in one stream's output as it arrives in pieces. Whatever may be the beginning of a
// masked text at the end of a piece is kept back and looked at again with the next piece, so a text cut in
// two by the game's writes or by our reads is still found; everything else goes out at once. Matches begin
// only at character boundaries: two bytes of a two-byte character never begin one.
class OutputMask {
public:
    explicit OutputMask(const std::vector<Text>& texts) : texts_(texts) {}

    Text Feed(std::string_view piece) {
        if (texts_.empty()) return Text(piece);
        held_.append(piece);
        const std::string_view all = held_;
        Text out;
        std::size_t plain = 0;  // where the text not yet copied out begins
        std::size_t i = 0;
        while (i < all.size()) {
            const std::string_view rest = all.substr(i);
            if (const Text* text = MatchAt(rest)) {
                out.append(all.substr(plain, i - plain)).append(ChildProcess::kMask);
                i += text->size();
                plain = i;
                continue;
            }
            if (MayBegin(rest)) break;
            i += std::min(gbk::CharLength(all, i), rest.size());
        }
        out.append(all.substr(plain, i - plain));
        held_.erase(0, i);
        return out;
    }

    // At the end of the stream what was kept back is no masked text: it goes out as it is.
    Text Finish() { return std::exchange(held_, Text()); }

private:
    // The longest masked text that `rest` begins with, so that one holding another is masked whole.
    const Text* MatchAt(std::string_view rest) const {
        for (const Text& text : texts_)
            if (rest.starts_with(text)) return &text;
        return nullptr;
    }
    // Whether `rest` is the beginning of a masked text, cut off by the end of what has arrived.
    bool MayBegin(std::string_view rest) const {
        for (const Text& text : texts_)
            if (rest.size() < text.size() && std::string_view(text).starts_with(rest)) return true;
        return false;
    }

    const std::vector<Text>& texts_;  // longest first, never empty texts
    Text held_;
};

}  // namespace

struct ChildProcess::Run {
    explicit Run(std::vector<Text> texts)
        : maskedTexts(std::move(texts)), mask{OutputMask(maskedTexts), OutputMask(maskedTexts)} {}

    std::unique_ptr<process::Child> child;
    const std::vector<Text> maskedTexts;
    // Per stream: the read, the conversion and the masking happen together, so pieces reach them in order.
    std::mutex streamMutex[2];
    process::Utf8ToGbkStream decoder[2];
    OutputMask mask[2];
};

namespace {

process::OutputPipe PipeOf(ChildStream stream) {
    return stream == ChildStream::Stdout ? process::OutputPipe::Stdout : process::OutputPipe::Stderr;
}

int IndexOf(ChildStream stream) { return stream == ChildStream::Stdout ? 0 : 1; }

}  // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess() {
    std::shared_ptr<Run> last;
    {
        std::lock_guard lock(runMutex_);
        last = std::move(run_);
    }
    // Wakes any straggling reader; the child itself passes to the reaper when the last reference goes.
    if (last) last->child->RequestStop();
}

std::shared_ptr<ChildProcess::Run> ChildProcess::CurrentRun() const {
    std::lock_guard lock(runMutex_);
    return run_;
}

int ChildProcess::Start(const Text& program, const std::vector<Text>& arguments, const Text& workDir, bool newSession) {
    std::shared_ptr<Run> previous;
    {
        std::lock_guard lock(runMutex_);
        previous = std::move(run_);
    }
    if (previous) previous->child->RequestStop();
    previous.reset();
    readerStop_ = false;

    process::SpawnRequest request;
    request.program = program;
    request.arguments = arguments;
    request.workDir = workDir;
    request.streams = process::ChildStreams::Pipes;
    request.newSession = newSession;
    process::SpawnResult started = process::Spawn(request);
    if (started.status == process::SpawnStatus::PipeFailed) return -1;
    if (started.status != process::SpawnStatus::Started) return 0;

    std::lock_guard lock(runMutex_);
    auto run = std::make_shared<Run>(maskedTexts_);
    run->child = std::move(started.child);
    const int pid = run->child->pid();
    run_ = std::move(run);
    return pid;
}

void ChildProcess::SetMaskedTexts(std::vector<Text> texts) {
    std::erase_if(texts, [](const Text& text) { return text.size() < kMinMaskedLength; });
    std::sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.size() > b.size(); });
    std::lock_guard lock(runMutex_);
    maskedTexts_ = std::move(texts);
}

bool ChildProcess::WriteLine(std::string_view text) {
    auto run = CurrentRun();
    if (!run) return false;
    auto utf8 = codec::GbkToUtf8Strict(text);
    if (!utf8) {
        ReportProblem("输入的文本不是有效的 GBK 文本，未写给游戏");
        return false;
    }
    utf8->push_back('\n');
    return run->child->WriteInput(*utf8);
}

int ChildProcess::GetProcessId() const {
    auto run = CurrentRun();
    return run ? run->child->pid() : 0;
}

bool ChildProcess::IsRunning() {
    auto run = CurrentRun();
    return run && !run->child->HasExited();
}

std::optional<int> ChildProcess::ExitCode() {
    auto run = CurrentRun();
    if (!run) return std::nullopt;
    return run->child->ExitCode();
}

Text ChildProcess::ReadStdout(int size, OutputCallback callback) {
    return Read(ChildStream::Stdout, size, std::move(callback));
}

Text ChildProcess::ReadStderr(int size, OutputCallback callback) {
    return Read(ChildStream::Stderr, size, std::move(callback));
}

Text ChildProcess::Read(ChildStream stream, int size, OutputCallback callback) {
    const int i = IndexOf(stream);
    if (callback) {
        std::lock_guard lock(callbackMutex_);
        callbacks_[i] = std::move(callback);
    }
    auto run = CurrentRun();
    // One byte of the buffer is kept back (it held the terminating zero), so a size of 1 reads nothing.
    if (!run || size < 2) return {};

    Text text;
    {
        std::lock_guard lock(run->streamMutex[i]);
        std::string raw;
        switch (run->child->Read(PipeOf(stream), static_cast<std::size_t>(size - 1), raw)) {
            case process::Child::ReadStatus::NothingYet:
                return {};
            case process::Child::ReadStatus::Ended:
                // A character left unfinished by the child's last write, and what was kept back as the possible
                // beginning of a masked text.
                text = run->mask[i].Feed(run->decoder[i].Finish());
                text += run->mask[i].Finish();
                break;
            case process::Child::ReadStatus::Data:
                if (auto zero = raw.find('\0'); zero != std::string::npos) {
                    // What follows a zero byte in one read is dropped; a character it cut short is broken.
                    raw.resize(zero);
                    text = run->decoder[i].Feed(raw);
                    text += run->decoder[i].Finish();
                } else {
                    text = run->decoder[i].Feed(raw);
                }
                text = run->mask[i].Feed(text);
                break;
        }
    }
    if (text.empty()) return text;

    AppendGameOutput(text);
    PumpPendingEvents();
    if (LogFile* log = log_.load()) log->Write(stream == ChildStream::Stdout ? kStdoutLogLevel : kStderrLogLevel, text);
    OutputCallback stored;
    {
        std::lock_guard lock(callbackMutex_);
        stored = callbacks_[i];
    }
    if (stored) stored(text);
    return text;
}

std::size_t ChildProcess::Discard(ChildStream stream, int size) {
    auto run = CurrentRun();
    if (!run || size < 1) return 0;
    std::lock_guard lock(run->streamMutex[IndexOf(stream)]);
    std::string dropped;
    // Whether anything came or the stream ended, the answer is the count: the reader learns of the end from
    // its next wait, as it does after a read.
    (void)run->child->Read(PipeOf(stream), static_cast<std::size_t>(size), dropped);
    return dropped.size();
}

ChildProcess::WaitResult ChildProcess::WaitForOutput(ChildStream stream, int timeoutMs) {
    auto run = CurrentRun();
    if (!run) return WaitResult::Ended;
    if (readerStop_) return WaitResult::Stopped;
    switch (run->child->WaitReadable(PipeOf(stream), timeoutMs)) {
        case process::Child::WaitStatus::Readable:
            return WaitResult::Ready;
        case process::Child::WaitStatus::Ended:
            return WaitResult::Ended;
        case process::Child::WaitStatus::Stopped:
            return WaitResult::Stopped;
        case process::Child::WaitStatus::TimedOut:
            break;
    }
    return WaitResult::TimedOut;
}

void ChildProcess::StopReaders() {
    readerStop_ = true;
    if (auto run = CurrentRun()) run->child->RequestStop();
}

void ChildProcess::SetLog(LogFile* log) { log_ = log; }

void ChildProcess::SetStdoutCallback(OutputCallback callback) {
    std::lock_guard lock(callbackMutex_);
    callbacks_[0] = std::move(callback);
}

void ChildProcess::SetStderrCallback(OutputCallback callback) {
    std::lock_guard lock(callbackMutex_);
    callbacks_[1] = std::move(callback);
}

Text ChildProcess::GameOutput() const {
    std::lock_guard lock(outputMutex_);
    return gameOutput_;
}

void ChildProcess::ClearGameOutput() {
    std::lock_guard lock(outputMutex_);
    gameOutput_.clear();
}

void ChildProcess::AppendGameOutput(std::string_view text) {
    std::lock_guard lock(outputMutex_);
    gameOutput_ += text;
    // Trimmed in large steps, so the cost per byte stays constant; the cut falls between two characters
    // (every piece appended is whole characters, so a walk from the start finds their boundaries).
    if (gameOutput_.size() <= 2 * kGameOutputLimit) return;
    const std::size_t cut = gameOutput_.size() - kGameOutputLimit;
    std::size_t at = 0;
    while (at < cut) at += gbk::CharLength(gameOutput_, at);
    gameOutput_.erase(0, at);
}

}  // namespace tavlok
