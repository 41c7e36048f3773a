// Starting other programs: the browser, the file manager, a file's own
// program.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marovane::platform {

// --- launching (never through a shell, never waited for) --------------------
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void openAppWindow(const std::string& url) = 0;  // app window, else the browser
  virtual void openBrowser(const std::string& url) = 0;    // the shell's URL handler
  virtual void reveal(const std::string& path) = 0;        // show the file in the file manager
  virtual void open(const std::string& path) = 0;          // the file's own program
};
// The platform's launchers; with overrideProgram set (MAROVANE_LAUNCHER) that
// program is started instead with "window URL", "browser URL", "reveal PATH"
// or "open PATH".
std::shared_ptr<Launcher> makeLauncher(const std::string& overrideProgram);
// Starts argv[0] (searched on PATH when it has no "/") with the arguments;
// false when it could not be started. The child gets the program's
// environment less what passesToChild() refuses.
bool startProcess(const std::vector<std::string>& argv);
// Whether an environment entry ("NAME=value") may reach a started child. The
// program's own variables (MAROVANE_*) never do: they hold its OAuth client
// secret, and a browser or file manager has no use for any of them.
bool passesToChild(std::string_view entry);

}  // namespace marovane::platform
