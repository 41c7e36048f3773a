// Starting programs on Windows: CreateProcessW, never waited for.
#include <cwchar>

#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/launcher_override.h"
#include "platform/paths.h"
#include "platform/system.h"
#include "platform/win_util.h"

namespace marovane::platform {

bool startProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::wstring line;
  if (!toWide(windowsCommandLine(argv), line)) return false;
  // The environment block: "NAME=value" entries, each ended by a NUL, the
  // block by another, less what the child must not see.
  std::wstring env;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1)
      if (passesToChild(narrow(e))) env.append(e).push_back(L'\0');
    FreeEnvironmentStringsW(block);
  }
  env.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // No application name: the system searches the program as a command line
  // would. Handles are not inherited, so a browser that outlives us does
  // not hold the listener. Never waited for: the handles go at once.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT,
                      env.data(), nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

namespace {

class WindowsLauncher : public Launcher {
 public:
  void openAppWindow(const std::string& url) override {
    for (const char* root : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
      std::string dir = getEnv(root);
      if (dir.empty()) continue;
      std::string edge = winpath::join(dir, "Microsoft\\Edge\\Application\\msedge.exe");
      FileInfo info;
      if (!statPath(edge, info) && startProcess({edge, "--app=" + url})) return;
    }
    openBrowser(url);
  }
  void openBrowser(const std::string& url) override {
    startProcess({"rundll32", "url.dll,FileProtocolHandler", url});
  }
  void reveal(const std::string& path) override { startProcess({"explorer", "/select,", path}); }
  // Explorer opens a file with the program its type is associated with.
  void open(const std::string& path) override { startProcess({"explorer", path}); }
};

}  // namespace

std::shared_ptr<Launcher> makeLauncher(const std::string& overrideProgram) {
  if (!overrideProgram.empty()) return makeOverrideLauncher(overrideProgram);
  return std::make_shared<WindowsLauncher>();
}

}  // namespace marovane::platform
