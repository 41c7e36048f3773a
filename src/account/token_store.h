// The stored sign-in: the record in force in memory and its protected copy in
// tokens.json in the configuration folder.
#pragma once

#include <memory>
#include <string>

#include "account/token_data.h"
#include "app/app.h"
#include "base/error.h"
#include "base/rfc3339.h"

namespace marovane {

// The time as tokens.json writes it: RFC 3339 at the local clock's offset
// at that instant.
std::string localRFC3339(WallTime t);

// The JSON document of tokens.json: four keys in record order (and
// "account" after them when known), indented by two blanks, no trailing
// newline.
std::string encodeTokenDocument(const TokenData& t);
// Keys matched without regard to case, others ignored; a missing
// "expires_at" reads as the earliest time. False when it does not parse.
bool decodeTokenDocument(const std::string& text, TokenData& out);

std::string tokensPath(App& app);

// The record in force, or null.
std::shared_ptr<const TokenData> currentTokens(App& app);

// Start-up: puts the sign-in saved in tokens.json in force, when there is a
// readable one (a file left in the clear is protected at once), and tells
// the queue whose sign-in it is, or that there is none.
void loadSavedTokens(App& app);
// Puts record in force, then writes the protected file (0600, atomic). The
// record stays in force when the write fails; the error is returned.
Error saveTokens(App& app, TokenData record);
// Removes the file (failures ignored) and signs out.
void clearTokens(App& app);

// For a renewal that ran without the store held: the same as saveTokens and
// clearTokens, but only while `expected` is still the record in force, so a
// sign-in or disconnect made meanwhile is not undone. False when it was not.
bool replaceTokensIf(App& app, const std::shared_ptr<const TokenData>& expected, TokenData record);
bool clearTokensIf(App& app, const std::shared_ptr<const TokenData>& expected);

}  // namespace marovane
