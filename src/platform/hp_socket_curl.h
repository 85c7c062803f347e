#pragma once

#include "platform/hp_socket_api.h"

namespace tavlok {

// The HP-Socket calls served by the program's own HTTP transport, for builds without the library.
//
// A listener keeps its callbacks; a client keeps whether it is the HTTPS one, its time-outs, its extra value
// and its last answer. A request goes out with exactly the headers given, is not redirected and uses no
// proxy; a URL whose scheme is not the client's fails. Certificates are always verified, whatever verify
// mode the SSL set-up names: a forged answer here would be read as genuine. The socket buffer size is kept
// but has no effect. Header names are looked up without regard to case, and the first header of a name
// answers; the cookies are those of the answer's Set-Cookie headers. Safe for several threads, each with
// clients of its own.
//
// Of the listener's callbacks, the transfer tells those it can see, in this order, on the thread inside
// OpenUrl: message begin, status line, each header, headers complete, each piece of the body, message
// complete (only when the whole answer came), close (whenever the request went out). The others (chunks,
// upgrades, WebSocket frames, parse errors, the socket's connect, handshake, send and receive) are kept
// and never called: the transport decodes chunks itself and shows none of the rest.
HpSocketApi& TransportHpSocketApi();

}  // namespace tavlok
