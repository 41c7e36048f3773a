// The sign-in flow: OAuth 2.0 authorization code with PKCE (S256) and a
// loopback redirect to this program's own server.
#pragma once

#include <string>

#include "app/app.h"

namespace marovane {

std::string redirectAddress(const App& app);
// app.config.authURL with the query of the authorization request.
std::string authorizationURL(const App& app, const std::string& challenge, const std::string& state);

}  // namespace marovane
