#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "platform/digest.h"
#include "platform/text.h"

// One URL streamed straight into one file, chunk by chunk, over the program's one HTTP exchange (see
// platform/http_exchange.h: http and https only, certificates verified, a connect time-out, a minimum
// average speed from CurrentTransportLimits(), no proxy from the environment).
//
// Only the body of a final answer that is the content asked for ever reaches the file: the file is opened
// when that answer's headers have arrived, never for an error page. It is opened without following a
// symbolic link (a link found there is removed, not written through). No more is written than the file
// may hold: its expected size when the caller knows it, else the limits' `maxUnknownFileBytes`; an answer
// announcing more is refused before its body. The file is written with write(2), so its length on disk is
// exact after every chunk.
//
// Files come in runs from one mirror: each thread keeps the connection (and TLS session) of its last file for
// its next one, so a run of small files costs one handshake, not one each. A call takes none of the options of
// the call before it (the thread's handle is reset between calls), and a connection whose answer did not end
// cleanly (stopped, cut off, refused, an error answer) is closed, never handed on. The connections close when
// the thread ends; one left unused for a minute is closed rather than taken again. Calls on several threads at
// once are safe: no handle or connection is shared between threads.
namespace tavlok::http {

// A chunk of the body is on disk.
struct DownloadChunk {
    std::int64_t base = 0;            // the file's length before this answer's body: the resume offset or 0
    std::int64_t fileBytes = 0;       // the file's length now
    std::int64_t contentLength = -1;  // what the answer announced for its body; -1 when it named no length
    std::int64_t elapsedMs = 0;       // since the answer's headers arrived
};

struct DownloadRequest {
    std::string url;  // http:// or https://; blanks and bytes of 128 or more are percent-encoded
    // "Name: value" lines, sent in order; a line holding CR, LF or NUL refuses the request.
    std::vector<std::string> headerLines;
    std::string userAgent;  // empty: none
    Text file;              // GBK path of the file written; its folder must exist
    // Above 0: the file's first `resumeFrom` bytes are kept and the rest is asked for with a byte range.
    // When the server does not answer with exactly that range, the file is written again from its start.
    std::int64_t resumeFrom = 0;
    std::size_t chunkBytes = 10240;  // the most one chunk (and one onChunk) holds
    bool hashSha1 = false;           // compute the SHA-1 of the whole file, resumed bytes included
    std::int64_t expectedBytes = -1;  // the whole file's size, when the caller knows it; -1 otherwise
    // The file must be a zip archive (a jar): a body that does not begin as one ends the transfer.
    bool expectZip = false;
    // A stop request from another thread ends the transfer soon (within about a second, also while it waits).
    std::stop_token stop;
    std::function<void(const DownloadChunk&)> onChunk;
};

enum class DownloadEnd {
    Refused,     // the request could not be built (URL, scheme, header text); nothing was sent
    NoHandle,    // the library gave no transfer handle
    NoAnswer,    // no final answer: connection, name lookup, certificate, time-out, stall, redirect loop
    Rejected,    // the final answer was not the content asked for (not 2xx); the file was not touched
    FileFailed,  // the file could not be opened or created
    WriteFailed,  // a write to the file failed (a full disk, say); the bytes before it stay
    // The answer is not the file asked for: it announced or sent more than the file may hold, another size
    // than expected, or it does not begin as a zip archive although one was expected.
    Unexpected,
    Broken,   // the transfer failed after the body began (receive error, too slow)
    Stopped,  // the stop token ended it
    Ended,    // the body ended: completely, or cut short by the peer (see fileBytes)
};

struct DownloadAnswer {
    DownloadEnd end = DownloadEnd::Refused;
    int status = 0;                   // of the final answer; 0 when none came
    std::int64_t base = 0;            // the bytes kept from before (0 after a restart)
    std::int64_t contentLength = -1;  // announced for the body; -1 when none was
    std::int64_t fileBytes = 0;       // the file's length when it was closed
    std::int64_t elapsedMs = 0;       // at the last chunk written; 0 when none was
    bool restarted = false;           // the range was not honoured and the file was written from its start
    std::optional<Sha1Value> sha1;    // with hashSha1, of the whole file when Ended
};

[[nodiscard]] DownloadAnswer DownloadToFile(const DownloadRequest& request);

// The body length that a 2xx answer to a GET of `url` announces, reading only the headers; -1 when the
// answer names none, is not 2xx, or does not come.
[[nodiscard]] std::int64_t RemoteContentLength(std::string_view url);

}  // namespace tavlok::http
