#pragma once

#include <string_view>

#include "platform/text.h"

// Forge, the mod loader: the lists of its builds that the mirror services publish, and the address of a
// build's installer. The operations themselves are methods of DownloadSource (launch/download_source.h).
namespace tavlok {

// One Forge build of a game version, as a mirror service lists it.
struct ForgeBuild {
    Text version;
    Text mcversion;  // the game version
    Text build;      // the build number in decimal; "0" when the list gives no number
    Text modified;   // as the service writes it
};

// The "Location" header, as it stands, of the answer to a GET of `url`; the redirect is not followed and
// the answer's body is not kept. "" when no answer came or it has no such header.
Text GetRedirectLocation(std::string_view url);

}  // namespace tavlok
