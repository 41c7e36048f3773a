// The sign-in flow: OAuth 2.0 authorization code with PKCE (S256) and a
// loopback redirect to this program's own server.
#pragma once

#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

std::string redirectAddress(const App& app);
// app.config.authURL with the query of the authorization request.
std::string authorizationURL(const App& app, const std::string& challenge, const std::string& state);

// Starts a sign-in: fresh PKCE values and state, the browser opened on
// Google's page. Returns that page's address.
std::string beginSignIn(App& app);
// Google's answer at the redirect. The state is used up by any answer that
// names it. Errors: SignedOut when the answer does not belong to the
// sign-in in progress or carries no code; Network when the token endpoint
// cannot be reached; Http when Google refuses the code (its answer quoted);
// BadInput when its answer cannot be read. On success the account that
// consented is asked of Drive, kept with the tokens and handed to the
// queue (TransferQueue::signedIn).
Error finishSignIn(App& app, const std::string& code, const std::string& state);

// "Ngắt kết nối": revokes the refresh token at Google (a failure is logged
// and does not stop the disconnect), then forgets the sign-in; the queue
// holds what waits for one (TransferQueue::disconnected).
void disconnect(App& app);

}  // namespace marovane
