#pragma once

#include <string_view>
#include <vector>

#include "platform/text.h"

// Signing in an official account through the "authenticate" operation of the Yggdrasil protocol.
namespace tavlok {

struct AccountProfile {
    Text name;
    Text id;
    Text accessToken;
    Text clientToken;
};

// The official authentication service; a custom one is given as its root URL.
inline constexpr std::string_view kOfficialAuthServer = "https://authserver.mojang.com";

// Signs in and fills `profiles` (emptied first) with the account's game profiles. Returns "成功" with at least
// one profile, "没有角色" without one, or an error text. The password only ever travels over HTTPS with the
// certificate checked: a root that is not https:// is refused before anything is sent. Nothing of the request
// or the answer is logged.
Text AuthenticateAccount(std::string_view username, std::string_view password, std::string_view authServer,
                         std::vector<AccountProfile>& profiles);

}  // namespace tavlok
