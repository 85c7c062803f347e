#pragma once

#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_transport.h"
#include "platform/text.h"

// The one HTTP exchange of the program: every request, whole-body answers and file downloads alike, is a
// libcurl transfer set up here, with one policy (see platform/curl_policy.h), one header list, one reading
// of the answers' headers and one set of bounds. What becomes of the final answer is up to a sink: memory
// with a cap, a file, or nothing but the headers. Only the platform layer includes this header.
namespace tavlok::http {

// The headers of one answer, as they arrive.
struct AnswerHead {
    int status = 0;
    std::int64_t contentLength = -1;  // -1 when the answer names none (or an unreadable one)
    std::string contentRange;
    std::string location;
    bool hasLocation = false;
    std::string raw;  // the block as received: status line first, the closing empty line included
};

// Receives the final answer: not a 1xx, not a redirect that is being followed.
class Sink {
public:
    virtual ~Sink() = default;
    // The final answer's headers are in. False ends the exchange before any of its body is read.
    virtual bool Begin(const AnswerHead& head) = 0;
    // The next piece of the final answer's body. False ends the exchange (the sink knows why).
    virtual bool Take(std::string_view piece) = 0;
};

// Which bound ends an exchange that is alive but too slow.
enum class Pace {
    // Logins, manifests, lists, announcements: the whole exchange has a deadline (the request's
    // `totalTimeoutMs`, or the limits' `smallAnswerTimeoutMs`), and a stalled one ends sooner.
    SmallAnswer,
    // Files, which may be large: no deadline for the whole, but the average speed must stay above the
    // limits' minimum over every window of `fileSpeedWindowSeconds`.
    FileTransfer,
};

struct ExchangeRequest {
    // An absolute http:// or https:// URL. Blanks and bytes of 128 or more are percent-encoded here; a URL
    // with any other control byte is refused.
    std::string url;
    // One token; "HEAD" asks for the headers only.
    std::string method = "GET";
    // Sent with its Content-Length when given (also when empty). A request with a body never follows a
    // redirect to another origin: the body (a password, say) goes only where it was addressed.
    const Bytes* body = nullptr;
    // "Name: value" lines in order; a line holding CR, LF or NUL refuses the request, one without a name or
    // colon is left out, one with an empty value is sent with an empty value. Besides them only Host,
    // Content-Length, Range and the agent go out: no Accept, Content-Type or Expect of curl's own.
    std::vector<std::string> headerLines;
    std::string userAgent;  // sent when no header line names one; empty: no agent at all
    std::string proxy;      // "host:port" of an HTTP proxy; empty: a direct connection
    bool followRedirects = true;
    std::int64_t rangeFrom = 0;  // above 0: only the bytes from this offset on are asked for
    Pace pace = Pace::SmallAnswer;
    long connectTimeoutMs = 0;  // 0: the limits' value
    long totalTimeoutMs = 0;    // small answers only; 0: the limits' value
    std::stop_token stop;       // a stop request ends the exchange within about a second
};

enum class ExchangeEnd {
    Refused,    // the request could not be built (URL, scheme, verb, proxy or header text); nothing was sent
    NoHandle,   // the library gave no transfer handle, or refused an option
    NoAnswer,   // no final answer: connection, certificate, time-out, stall, a refused redirect
    SinkEnded,  // the sink ended the exchange, at the headers or in the body
    CutShort,   // the peer closed the connection before the body's announced end
    Broken,     // the body timed out, stalled or could not be read to its end
    Stopped,    // the stop token ended it
    Complete,   // the whole final answer went to the sink
};

struct ExchangeResult {
    ExchangeEnd end = ExchangeEnd::Refused;
    bool answered = false;  // the final answer's headers arrived (and went to the sink)
    AnswerHead head;        // the final answer's, when answered
};

[[nodiscard]] ExchangeResult Exchange(const ExchangeRequest& request, Sink& sink);

}  // namespace tavlok::http
