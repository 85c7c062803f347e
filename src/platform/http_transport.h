#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/text.h"

// A whole answer held in memory, over the program's one HTTP exchange (platform/http_exchange.h). Every
// request: HTTP/1.1 (header names keep their case), http and https only (an https request is redirected only
// to https), certificates always verified, a connect time-out, a deadline for the whole exchange and a
// stall limit, a cap on the body, no cookie store, no compression, no proxy from the environment. Nothing
// about a request or its answer is logged.
//
// Safe to call from several threads at once: each thread has a handle of its own, reset between calls, and
// the limits are copied under a lock at the start of the call. A whole answer in memory always goes on a
// connection of its own, closed at its end (files keep theirs: see platform/http_download.h).
namespace tavlok::http {

// The bounds of every exchange. A server that drips a few bytes a second must not hold a request, a
// download or the window's thread for ever, nor fill memory or the disk.
struct TransportLimits {
    long connectTimeoutMs = 30000;  // name lookup, TCP and TLS handshake together
    // Small answers (logins, manifests, lists, announcements): the whole exchange ends after this long, and
    // sooner when less than one byte a second moves for `stallSeconds`.
    long smallAnswerTimeoutMs = 120000;
    long stallSeconds = 30;
    // Files: an average below `minFileBytesPerSecond` over `fileSpeedWindowSeconds` ends the transfer
    // (a full stop included); there is no deadline for the whole, since a game file can be large.
    long minFileBytesPerSecond = 1024;
    long fileSpeedWindowSeconds = 60;
    std::uint64_t maxBodyBytes = std::uint64_t{256} << 20;  // in memory: a longer answer is a failed transfer
    // On disk, when the data gives no size for the file: a longer body (or a longer announced one) is refused.
    std::int64_t maxUnknownFileBytes = std::int64_t{1} << 30;
    std::string caFile;  // tests: a CA file used in place of the system's bundle file; empty: the system's store
};

TransportLimits CurrentTransportLimits();
// Tests shorten the limits or trust a test authority; nullopt returns to the defaults.
void SetTransportLimitsForTesting(std::optional<TransportLimits> limits);

struct TransportRequest {
    // An absolute http:// or https:// URL. Blanks and bytes of 128 or more are percent-encoded here; a URL
    // with any other control byte is refused.
    std::string url;
    // "HEAD" asks for the headers only; any other verb is sent as it stands.
    std::string method = "GET";
    // Sent with its Content-Length when given, also when empty (and also with GET).
    std::optional<Bytes> body;
    // "Name: value" lines in the order to send them, none holding CR, LF or NUL. A line with an empty value
    // is sent with an empty value; a line without a name or colon is left out. Only these lines go out
    // besides Host, Content-Length and the agent: no Accept, Content-Type or Expect of curl's own.
    std::vector<std::string> headerLines;
    // Sent as User-Agent when no header line names one; empty: no agent at all.
    std::string userAgent;
    // "host:port" of an HTTP proxy (a tunnel for https); empty: a direct connection.
    std::string proxy;
    // A request with a body follows no redirect to another origin.
    bool followRedirects = true;
    long connectTimeoutMs = 0;  // 0: the limits' value
    long totalTimeoutMs = 0;    // 0: the limits' `smallAnswerTimeoutMs`
    std::stop_token stop;       // a stop request ends the exchange within about a second (Failed)
    // A cap below the limits' `maxBodyBytes` for this answer (a longer one Failed); 0: the limits' cap.
    std::uint64_t maxBodyBytes = 0;
};

enum class TransportOutcome {
    Refused,   // the request could not be built (bad URL, proxy or header text); nothing was sent
    Failed,    // no complete answer: connection, certificate, time-out, a broken or oversized body, stopped
    Complete,  // a whole answer arrived, whatever its status
};

struct TransportAnswer {
    TransportOutcome outcome = TransportOutcome::Refused;
    int status = 0;          // of the final answer; 0 when none came
    std::string rawHeaders;  // the final answer's header block as received, status line first, closing
                             // empty line included; empty unless Complete
    // Empty unless Complete: a cut-off body is never handed out as the answer. It is held once: filled in
    // place, reserved by the announced length, grown geometrically without one, never past the cap.
    Bytes body;
};

[[nodiscard]] TransportAnswer Perform(const TransportRequest& request);

// Readies the library; called once at start-up. Perform makes sure of it as well.
void InitTransport();

}  // namespace tavlok::http
