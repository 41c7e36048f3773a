#pragma once

#include <string>
#include <string_view>

namespace marovane {

// The host of the update address ("https://host[:port]"), port included
// when written; "" when none is configured or it does not parse.
std::string updateHostOf(std::string_view updateURL);

// A download address may be opened when it parses as a URL, its scheme is
// https (any letter case) and its host, without user information and with
// any written port, is exactly updateHost.
bool isAcceptableDownloadAddress(std::string_view address, std::string_view updateHost);

}  // namespace marovane
