// Every API handler that reads a JSON request body, fed any bytes: the
// first byte picks the handler, the rest is the body. The App is not
// signed in and launches nothing, so a body that decodes ends in a refusal
// without leaving the process. Every answer is a 4xx/5xx plain text line
// or a JSON document.
#include <cstdlib>
#include <memory>
#include <string>

#include "api/handlers.h"
#include "base/json_out.h"

namespace {

class NoLauncher : public marovane::platform::Launcher {
 public:
  void openAppWindow(const std::string&) override {}
  void openBrowser(const std::string&) override {}
  void reveal(const std::string&) override {}
  void open(const std::string&) override {}
};

const marovane::Handler kHandlers[] = {
    marovane::handleStartDownload, marovane::handleStartUpload, marovane::handleDownloadLink,
    marovane::handleDriveMkdir,    marovane::handleDriveRename, marovane::handleDriveDelete,
};

marovane::App& app() {
  static marovane::App* a = [] {
    auto* made = new marovane::App;
    made->config.driveAPI = "http://127.0.0.1:1";
    made->configDirOverride = "/nonexistent-marovane-fuzz";
    made->http = marovane::makeCurlClient();
    made->launcher = std::make_shared<NoLauncher>();
    return made;
  }();
  return *a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kCount = sizeof kHandlers / sizeof kHandlers[0];
  httplib::Request req;
  req.method = "POST";
  req.path = "/api/fuzz";
  req.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  httplib::Response res;
  kHandlers[data[0] % kCount](app(), req, res);
  if (res.status == 200) {
    if (res.get_header_value("Content-Type") != "application/json" ||
        marovane::json::parse(res.body, nullptr, false).is_discarded())
      std::abort();
  } else if (res.status < 400 || res.status > 599 || res.body.size() < 2 || res.body.back() != '\n') {
    std::abort();
  }
  return 0;
}
