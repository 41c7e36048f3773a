#pragma once

#include <string>

#include "app/app.h"
#include "base/error.h"

namespace marovane {

// The access token every Drive request carries, renewed when it is within
// 60 s of expiry. Serialised by refreshLock. Any thread.
Error getValidAccessToken(App& app, std::string& token);

}  // namespace marovane
