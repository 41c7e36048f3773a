/*
 * Linux side of the platform layer: process set-up, the program's folders, whole-file reads and
 * writes, and the launching of desktop programs. The folder functions turn environment variables
 * into paths, and configDir also creates its folder through makeDirs. Launches end in
 * startProcess, which filters the environment and reports only whether the child started, so the
 * launcher can try its next choice when it did not. initProcess has to run before the first
 * launch, because nothing here collects a child's exit status.
 */
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/launcher_override.h"
#include "platform/platform.h"
#include "platform/sys_error.h"

extern char** environ;

namespace marovane::platform {

std::string platformName() { return "Linux"; }
std::string osName() { return "linux"; }
std::string archName() {
#if defined(__aarch64__)
  return "arm64";
#else
  return "amd64";
#endif
}

void initProcess() {
  // With SIGCHLD ignored the kernel discards an ended child at once, so no wait call is needed.
  // With SIGPIPE ignored a write to a closed peer fails with EPIPE instead of ending the process.
  std::signal(SIGCHLD, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
}

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// Creates one prefix per round, parents first: "/a/b" gives mkdir("/a"), then mkdir("/a/b").
// Searching from pos + 1 skips the leading slash, and an existing folder merely makes its mkdir
// fail, which is ignored.
void makeDirs(const std::string& path, int mode) {
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    cur = path.substr(0, pos);
    if (!cur.empty()) ::mkdir(cur.c_str(), static_cast<mode_t>(mode));
  }
}

std::string homeDir() {
  std::string home = getEnv("HOME");
  if (!home.empty()) return home;
  // The password database serves a process started without HOME; its static record is copied into
  // the returned string.
  if (struct passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

std::string configDir() {
  std::string base = getEnv("APPDATA");
  if (base.empty()) base = getEnv("USERPROFILE");
  if (base.empty()) {
    base = getEnv("XDG_CONFIG_HOME");
    // HOME is read directly, not through homeDir(), so without any of these variables the result
    // is the relative "Marovane" and not a folder from the password database.
    if (base.empty() && !getEnv("HOME").empty()) base = getEnv("HOME") + "/.config";
  }
  std::string dir = base.empty() ? std::string("Marovane") : posixpath::join(base, "Marovane");
  makeDirs(dir, 0755);
  return dir;
}

// Unlike configDir, this only names the folder and does not create it.
std::string dataKeyDir() {
  std::string base = getEnv("XDG_DATA_HOME");
  if (base.empty()) base = homeDir() + "/.local/share";
  return posixpath::join(base, "Marovane");
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return false;
  // Assigned only after the whole read, so a failure leaves the caller's string as it was.
  out = ss.str();
  return true;
}

Error writeFileAtomic(const std::string& path, const std::string& data, int mode) {
  static std::mutex locksGuard;
  static std::map<std::string, std::mutex> locks;
  // locksGuard covers just the map lookup, so writes to different paths do not wait for each
  // other. Map nodes never move and no entry is erased, which keeps the pointer valid after the
  // guard is released.
  std::mutex* pathLock;
  {
    std::lock_guard<std::mutex> g(locksGuard);
    pathLock = &locks[path];
  }
  std::lock_guard<std::mutex> hold(*pathLock);

  std::string tmp = path + ".tmp";
  auto fail = [&](const char* what) {
    // The error is built first because unlink may overwrite errno.
    Error err = systemError(what, tmp, errno);
    ::unlink(tmp.c_str());
    return err;
  };
  // open() reduces mode by the umask and ignores it for a leftover temporary; the fchmod that
  // follows sets it exactly.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail("Không tạo được");
  ::fchmod(fd, mode);
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("Không ghi được");
    }
    // write() may take fewer bytes than asked, so the next round continues from off.
    off += static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd) != 0) {
    ::close(fd);
    return fail("Không ghi xuống đĩa được");
  }
  if (::close(fd) != 0) return fail("Không ghi được");
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("Không đổi tên được");
  return {};
}

bool startProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // These pointers borrow from argv, and those in env from environ; both lists need a closing null
  // pointer.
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
  // Closing starts at 3, so the child keeps standard input, output and error.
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
    // An empty PATH entry traditionally means the current folder; skipping it keeps that folder
    // out of the search.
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
  // The bytes must be unsigned: a negative char would index before the start of hex. A blank
  // (0x20) becomes "%20" and a comma (0x2C) "%2C".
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
    // Reached when dbus-send is missing or cannot be started; this opens the containing folder
    // without selecting the file.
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
