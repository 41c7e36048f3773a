// Starting programs on Linux: posix_spawn, never waited for.
#include <spawn.h>
#include <unistd.h>

#include <sstream>

#include "platform/launcher.h"
#include "platform/launcher_override.h"
#include "platform/paths.h"
#include "platform/system.h"

extern char** environ;

namespace marovane::platform {

bool startProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e)
    if (passesToChild(*e)) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid;
  // The server's sockets are not close-on-exec; a browser that outlives us
  // must not hold the listener.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Children are never waited for; SIGCHLD is ignored at start-up so they
  // do not linger as zombies.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0;
}

namespace {

bool onPath(const std::string& name) {
  std::string path = getEnv("PATH");
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (dir.empty()) continue;
    std::string full = dir + "/" + name;
    if (::access(full.c_str(), X_OK) == 0) return true;
  }
  return false;
}

// dbus-send splits array items at commas, and a URI holds no blanks: every
// byte but the unreserved ones and "/" is percent-encoded.
std::string fileURI(const std::string& path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

class LinuxLauncher : public Launcher {
 public:
  void openAppWindow(const std::string& url) override {
    for (const char* browser : {"microsoft-edge", "chromium", "chromium-browser", "google-chrome"}) {
      if (onPath(browser) && startProcess({browser, "--app=" + url})) return;
    }
    openBrowser(url);
  }
  void openBrowser(const std::string& url) override { startProcess({"xdg-open", url}); }
  void reveal(const std::string& path) override {
    std::string uri = fileURI(path);
    if (onPath("dbus-send") &&
        startProcess({"dbus-send", "--session", "--dest=org.freedesktop.FileManager1", "--type=method_call",
                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                      "array:string:" + uri, "string:"}))
      return;
    startProcess({"xdg-open", posixpath::dir(path)});
  }
  void open(const std::string& path) override { startProcess({"xdg-open", path}); }
};

}  // namespace

std::shared_ptr<Launcher> makeLauncher(const std::string& overrideProgram) {
  if (!overrideProgram.empty()) return makeOverrideLauncher(overrideProgram);
  return std::make_shared<LinuxLauncher>();
}

}  // namespace marovane::platform
