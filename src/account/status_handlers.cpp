/*
 * Answers the status and disconnect routes as JSON: "connected" means a record is in force,
 * whatever its expiry, and a disconnect clears the sign-in locally without a request to Google.
 */
#include "account/token_store.h"
#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {

void handleStatus(App& app, const httplib::Request&, httplib::Response& res) {
  writeJSON(res, json{{"arch", platform::archName()},
                      {"client_id", app.config.oauthClientID},
                      {"connected", currentTokens(app) != nullptr},
                      {"os", platform::osName()},
                      {"version", appVersion}});
}

void handleDisconnect(App& app, const httplib::Request&, httplib::Response& res) {
  clearTokens(app);
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
