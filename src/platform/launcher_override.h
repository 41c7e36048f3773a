// The launcher that starts one given program with "window URL",
// "browser URL", "reveal PATH" or "open PATH" (inside the platform layer only).
#pragma once

#include <memory>
#include <string>

#include "platform/launcher.h"

namespace marovane::platform {

std::shared_ptr<Launcher> makeOverrideLauncher(const std::string& program);

}  // namespace marovane::platform
