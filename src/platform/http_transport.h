#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/text.h"

// One HTTP or HTTPS exchange over libcurl, the only code of the program that sees curl. Every request:
// HTTP/1.1 (header names keep their case), http and https only (an https request is redirected only to
// https), certificates always verified, a connect time-out and a stall limit, no cookie store, no
// compression, no proxy from the environment. Nothing about a request or its answer is logged.
//
// Safe to call from several threads at once: each call has a handle of its own, and the limits are copied
// under a lock at the start of the call.
namespace tavlok::http {

struct TransportLimits {
    long connectTimeoutMs = 30000;  // name lookup, TCP and TLS handshake together
    long stallSeconds = 30;         // a transfer that moves less than one byte a second for this long ends
    std::uint64_t maxBodyBytes = std::uint64_t{256} << 20;  // a longer answer is a failed transfer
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
    bool followRedirects = true;
    long connectTimeoutMs = 0;  // 0: the limits' value
    long totalTimeoutMs = 0;    // 0: no limit for the whole exchange beyond the stall limit
};

enum class TransportOutcome {
    Refused,   // the request could not be built (bad URL, proxy or header text); nothing was sent
    Failed,    // no complete answer: connection, certificate, time-out, a broken or oversized body
    Complete,  // a whole answer arrived, whatever its status
};

struct TransportAnswer {
    TransportOutcome outcome = TransportOutcome::Refused;
    int status = 0;          // of the final answer; 0 when none came
    std::string rawHeaders;  // the final answer's header block as received, status line first, closing
                             // empty line included; empty unless Complete
    Bytes body;              // empty unless Complete: a cut-off body is never handed out as the answer
};

TransportAnswer Perform(const TransportRequest& request);

// Readies the library; called once at start-up. Perform makes sure of it as well.
void InitTransport();

}  // namespace tavlok::http
