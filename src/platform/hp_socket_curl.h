#pragma once

#include "platform/hp_socket_api.h"

namespace tavlok {

// The HP-Socket calls served by the program's own HTTP transport, for builds without the library.
//
// A listener is an empty object (no callback is ever set on it); a client keeps whether it is the HTTPS
// one, its time-outs and its last answer. A request goes out with exactly the headers given, is not
// redirected and uses no proxy; a URL whose scheme is not the client's fails. Certificates are always
// verified, whatever verify mode the SSL set-up names: a forged answer here would be read as genuine.
// The socket buffer size is kept but has no effect. Header names are looked up without regard to case,
// and the first header of a name answers. Safe for several threads, each with clients of its own.
HpSocketApi& TransportHpSocketApi();

}  // namespace tavlok
