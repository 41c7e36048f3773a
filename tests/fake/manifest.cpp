// The update manifest of the publisher's host, with its status and delay
// set by the test.
#include <chrono>
#include <thread>

#include "fake/fake_google.h"

namespace fake {

void registerManifestRoutes(FakeGoogle& g, httplib::Server& s) {
  s.Get("/marovane/latest.json", [&g](const httplib::Request& req, httplib::Response& res) {
    int status;
    std::string body;
    long delayMs;
    {
      std::lock_guard<std::mutex> lock(g.mu);
      status = g.manifestStatus;
      body = g.manifestBody;
      delayMs = g.manifestDelayMs;
      g.manifestRequestHeaders = req.headers;
    }
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    res.status = status;
    res.set_header("Cache-Control", "no-cache");
    res.set_content(body, "application/json");
  });
}

}  // namespace fake
