// MAROVANE_LAUNCHER: one program in place of every platform launcher.
#include "platform/launcher_override.h"

namespace marovane::platform {
namespace {

// The action word and the URL or path go to startProcess as separate arguments, so a path with
// spaces stays whole: reveal("/a b") passes {program_, "reveal", "/a b"}. The methods return
// nothing, so startProcess's result goes no further.
class OverrideLauncher : public Launcher {
 public:
  explicit OverrideLauncher(std::string program) : program_(std::move(program)) {}
  void openAppWindow(const std::string& url) override { startProcess({program_, "window", url}); }
  void openBrowser(const std::string& url) override { startProcess({program_, "browser", url}); }
  void reveal(const std::string& path) override { startProcess({program_, "reveal", path}); }
  void open(const std::string& path) override { startProcess({program_, "open", path}); }

 private:
  std::string program_;
};

}  // namespace

std::shared_ptr<Launcher> makeOverrideLauncher(const std::string& program) {
  return std::make_shared<OverrideLauncher>(program);
}

}  // namespace marovane::platform
