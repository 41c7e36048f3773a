// The libcurl client against a plain loopback server that misbehaves.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "net/http_client.h"

using namespace marovane;

// A peer that sends the headers and a first part of the body, then goes
// silent without closing: the reader must get a network error instead of
// waiting forever.
TEST(CurlClientTest, BodyThatStopsMovingEndsInNetworkError) {
  httplib::Server peer;
  std::atomic<bool> release{false};
  peer.Get("/f", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1 << 20, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("x", 1);
                               while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               return false;
                             });
  });
  int port = peer.bind_to_any_port("127.0.0.1");
  std::thread t([&] { peer.listen_after_bind(); });
  while (!peer.is_running()) std::this_thread::yield();

  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/f";
  req.stallLimit = std::chrono::seconds(1);
  auto client = makeCurlClient();
  std::unique_ptr<HttpResponse> resp;
  Error err = client->send(req, resp);
  std::string body;
  if (err.ok()) err = resp->readAll(body);
  resp.reset();
  release = true;
  peer.stop();
  t.join();

  EXPECT_EQ(err.kind(), ErrorKind::Network) << err.message();
  EXPECT_EQ(body, "x");  // what arrived before the stall is handed over
}
