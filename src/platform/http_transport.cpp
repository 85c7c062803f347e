#include "platform/http_transport.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

#include "platform/http_exchange.h"

namespace tavlok::http {
namespace {

constexpr size_t kHugePageBytes = 2 * 1024 * 1024;
constexpr size_t kFirstGrowth = 64 * 1024;

// Filling a large body 4 KiB page by page costs more than receiving it; where the kernel offers huge pages
// on request, ask for them on the part of the buffer they can cover. Only advice: nothing depends on it.
void AdviseHugePages(char* data, size_t size) {
    if (size < 4 * kHugePageBytes) return;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + kHugePageBytes - 1) & ~(std::uintptr_t{kHugePageBytes} - 1);
    const std::uintptr_t last = (begin + size) & ~(std::uintptr_t{kHugePageBytes} - 1);
    if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// The final answer's header block and body, in memory, never more than `cap` bytes of body.
//
// The buffer is sized by the answer's own length when it names one (one allocation, no copy); without one
// it doubles, and each step is capped, so its capacity never passes `cap` either: a string left to grow by
// itself could reserve nearly twice the cap just before the answer is refused.
class MemorySink final : public Sink {
public:
    explicit MemorySink(std::uint64_t cap) : cap_(cap) {}

    bool Begin(const AnswerHead& head) override {
        headers = head.raw;
        announced_ = head.contentLength;
        return true;
    }

    // A body announced longer than the cap is refused at its first piece (a HEAD answer has none).
    bool Take(std::string_view piece) override {
        const std::uint64_t need = body.size() + piece.size();
        if (need > cap_ || (announced_ >= 0 && static_cast<std::uint64_t>(announced_) > cap_)) return false;
        if (need > body.capacity()) Grow(need);
        body.append(piece);
        return true;
    }

    std::string headers;
    Bytes body;

private:
    void Grow(std::uint64_t need) {
        std::uint64_t target = announced_ >= 0 ? static_cast<std::uint64_t>(announced_) : 0;
        target = std::max({target, need, std::uint64_t{2} * body.capacity(), std::uint64_t{kFirstGrowth}});
        target = std::min(target, cap_);
        // A fresh string reserves exactly what it is asked for; reserving on the full one would let the
        // library round the request up to twice the old capacity.
        Bytes grown;
        grown.reserve(static_cast<size_t>(target));
        AdviseHugePages(grown.data(), grown.capacity());
        grown.append(body);
        body.swap(grown);
    }

    const std::uint64_t cap_;
    std::int64_t announced_ = -1;
};

}  // namespace

TransportAnswer Perform(const TransportRequest& request) {
    ExchangeRequest exchange;
    exchange.url = request.url;
    exchange.method = request.method;
    exchange.body = request.body ? &*request.body : nullptr;
    exchange.headerLines = request.headerLines;
    exchange.userAgent = request.userAgent;
    exchange.proxy = request.proxy;
    exchange.followRedirects = request.followRedirects;
    exchange.pace = Pace::SmallAnswer;
    exchange.connectTimeoutMs = request.connectTimeoutMs;
    exchange.totalTimeoutMs = request.totalTimeoutMs;
    exchange.stop = request.stop;

    const std::uint64_t limit = CurrentTransportLimits().maxBodyBytes;
    MemorySink sink(request.maxBodyBytes > 0 ? std::min(request.maxBodyBytes, limit) : limit);
    const ExchangeResult result = Exchange(exchange, sink);
    TransportAnswer answer;
    switch (result.end) {
        case ExchangeEnd::Refused:
            answer.outcome = TransportOutcome::Refused;
            return answer;
        case ExchangeEnd::Complete:
            answer.outcome = TransportOutcome::Complete;
            answer.status = result.head.status;
            answer.rawHeaders = std::move(sink.headers);
            answer.body = std::move(sink.body);
            return answer;
        default:
            answer.outcome = TransportOutcome::Failed;
            return answer;
    }
}

}  // namespace tavlok::http
