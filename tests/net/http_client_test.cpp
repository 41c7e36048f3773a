// The build's HTTP client (libcurl on Linux, WinHTTP on Windows) against
// plain loopback servers: the same cases for both implementations.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "net/http_client.h"

using namespace marovane;

namespace {

// A loopback peer on its own thread, stopped on destruction.
class Peer {
 public:
  // A pooled client connection must not hold stop() for long.
  explicit Peer(const char* address = "127.0.0.1") : address_(address) { server_.set_keep_alive_timeout(1); }
  ~Peer() { stop(); }
  httplib::Server& server() { return server_; }
  void start() {
    port_ = server_.bind_to_any_port(address_);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  void stop() {
    if (thread_.joinable()) {
      server_.stop();
      thread_.join();
    }
  }
  std::string url(const std::string& path) const { return "http://" + address_ + ":" + std::to_string(port_) + path; }

 private:
  std::string address_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

// What a handler saw, kept for the test to check after the reply. Read
// through get(): the handler's thread wrote it, and the reply's way back
// over the socket is no ordering the thread checker can see.
class Seen {
 public:
  struct What {
    std::string method, body, authorization, range;
    std::set<int> remotePorts;
  };
  void record(const httplib::Request& req) {
    std::lock_guard<std::mutex> g(lock_);
    what_.method = req.method;
    what_.body = req.body;
    what_.authorization = req.get_header_value("Authorization");
    what_.range = req.get_header_value("Range");
    what_.remotePorts.insert(req.remote_port);
  }
  What get() {
    std::lock_guard<std::mutex> g(lock_);
    return what_;
  }

 private:
  std::mutex lock_;
  What what_;
};

}  // namespace

// A peer that sends the headers and a first part of the body, then goes
// silent without closing: the reader must get a network error instead of
// waiting forever.
TEST(HttpClientTest, BodyThatStopsMovingEndsInNetworkError) {
  Peer peer;
  std::atomic<bool> release{false};
  peer.server().Get("/f", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1 << 20, "application/octet-stream",
                             [&](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0) return sink.write("x", 1);
                               while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               return false;
                             });
  });
  peer.start();

  HttpRequest req;
  req.url = peer.url("/f");
  req.stallLimit = std::chrono::seconds(1);
  auto client = makeHttpClient();
  std::unique_ptr<HttpResponse> resp;
  Error err = client->send(req, resp);
  std::string body;
  if (err.ok()) err = resp->readAll(body);
  resp.reset();
  release = true;
  peer.stop();

  EXPECT_EQ(err.kind(), ErrorKind::Network) << err.message();
#ifndef _WIN32
  // libcurl hands over what arrived before the stall; WinHTTP may hold a
  // partial buffer back, which the download's retry fetches again by Range.
  EXPECT_EQ(body, "x");
#endif
}

TEST(HttpClientTest, FailuresToReachOrFinishAreNetworkErrors) {
  Peer peer;
  // Announces more than it sends, then closes.
  peer.server().Get("/short", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("abc", 3);
      return false;
    });
  });
  peer.start();
  std::string closedPort;
  {
    Peer gone;
    gone.start();
    closedPort = gone.url("/");
  }
  for (const std::string& url : {closedPort, peer.url("/short")}) {
    HttpRequest req;
    req.url = url;
    int status = 0;
    std::string body;
    Error err = makeHttpClient()->fetch(req, status, body);
    EXPECT_EQ(err.kind(), ErrorKind::Network) << url << ": " << err.message();
    EXPECT_FALSE(err.message().empty());
  }
}

TEST(HttpClientTest, StatusHeadersAndBodyOfAnErrorReplyAreHandedOver) {
  Peer peer;
  peer.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_header("X-Reason", "notFound");
    res.set_content("{\"error\":\"không có\"}", "application/json");
  });
  peer.start();
  HttpRequest req;
  req.url = peer.url("/missing");
  std::unique_ptr<HttpResponse> resp;
  ASSERT_TRUE(makeHttpClient()->send(req, resp).ok());
  EXPECT_EQ(resp->status(), 404);
  EXPECT_EQ(resp->header("x-reason"), "notFound");
  std::string body;
  EXPECT_TRUE(resp->readAll(body).ok());
  EXPECT_EQ(body, "{\"error\":\"không có\"}");
}

// Range goes on to wherever the file was moved; the bearer token only to
// the scheme, host and port it was given for.
TEST(HttpClientTest, RedirectKeepsRangeAndSendsAuthorizationOnlyToTheSameOrigin) {
  Seen same, other, otherPort;
  Peer target, elsewhere("127.0.0.2"), samehost;
  target.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    same.record(req);
    res.set_content("moved content", "text/plain");
  });
  elsewhere.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    other.record(req);
    res.set_content("moved content", "text/plain");
  });
  samehost.server().Get("/file", [&](const httplib::Request& req, httplib::Response& res) {
    otherPort.record(req);
    res.set_content("moved content", "text/plain");
  });
  target.start();
  elsewhere.start();
  samehost.start();
  const std::string toOther = elsewhere.url("/file"), toOtherPort = samehost.url("/file");
  target.server().Get("/same", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/file", 302); });
  target.server().Get("/other", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(toOther, 307); });
  target.server().Get("/port", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(toOtherPort, 307);
  });

  struct Case {
    const char* path;
    Seen* at;
    const char* wantAuthorization;
  } cases[] = {{"/same", &same, "Bearer secret"}, {"/other", &other, ""}, {"/port", &otherPort, ""}};
  for (const Case& c : cases) {
    HttpRequest req;
    req.url = target.url(c.path);
    req.headers = {{"Authorization", "Bearer secret"}, {"Range", "bytes=6-"}};
    int status = 0;
    std::string body;
    ASSERT_TRUE(makeHttpClient()->fetch(req, status, body).ok()) << c.path;
    EXPECT_EQ(status, 206) << c.path;
    EXPECT_EQ(body, "content") << c.path;
    EXPECT_EQ(c.at->get().range, "bytes=6-") << c.path;
    EXPECT_EQ(c.at->get().authorization, c.wantAuthorization) << c.path;
  }
}

TEST(HttpClientTest, CredentialsFollowOnlyToTheSameSchemeHostAndPort) {
  const struct {
    const char *from, *to;
    bool follow;
  } cases[] = {
      {"https://www.googleapis.com/drive/v3/files/x", "https://WWW.googleapis.com:443/other", true},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?c", true},
      {"https://www.googleapis.com/a", "https://content.googleapis.com/a", false},  // a subdomain too
      {"https://googleapis.com/a", "https://www.googleapis.com/a", false},
      {"https://www.googleapis.com/a", "http://www.googleapis.com/a", false},
      {"http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
      {"http://127.0.0.1/a", "http://user@127.0.0.2/a", false},
      {"http://[::1]:80/a", "http://[::1]/b", true},
      {"http://host/a", "relative/b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(credentialsMayFollow(c.from, c.to), c.follow) << c.from << " → " << c.to;
}

TEST(HttpClientTest, PostAnswered303GoesOnAsGetWithoutBody) {
  Seen seen;
  Peer peer;
  peer.server().Post("/form", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/done", 303); });
  peer.server().Get("/done", [&](const httplib::Request& req, httplib::Response& res) {
    seen.record(req);
    res.set_content("ok", "text/plain");
  });
  peer.start();
  HttpRequest req;
  req.method = "POST";
  req.url = peer.url("/form");
  req.body = "a=1";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  int status = 0;
  std::string body;
  ASSERT_TRUE(makeHttpClient()->fetch(req, status, body).ok());
  EXPECT_EQ(status, 200);
  EXPECT_EQ(body, "ok");
  EXPECT_EQ(seen.get().method, "GET");
  EXPECT_EQ(seen.get().body, "");
}

TEST(HttpClientTest, StreamedBodyArrivesWholeAndItsSourceErrorIsReturnedAsIs) {
  Seen seen;
  Peer peer;
  peer.server().Put("/up", [&](const httplib::Request& req, httplib::Response& res) {
    seen.record(req);
    res.set_content(std::to_string(req.body.size()), "text/plain");
  });
  peer.start();
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>('a' + i % 26);

  struct Case {
    bool failHalfway;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    size_t at = 0;
    HttpRequest req;
    req.method = "PUT";
    req.url = peer.url("/up");
    req.bodyLength = static_cast<int64_t>(content.size());
    req.bodySource = [&](char* buf, size_t len, Error& err) -> size_t {
      if (c.failHalfway && at >= content.size() / 2) {
        err = Error::localFile("Không đọc được tệp nguồn");
        return 0;
      }
      size_t n = std::min(len, content.size() - at);
      std::memcpy(buf, content.data() + at, n);
      at += n;
      return n;
    };
    int status = 0;
    std::string body;
    Error err = makeHttpClient()->fetch(req, status, body);
    if (c.failHalfway) {
      EXPECT_EQ(err.kind(), ErrorKind::LocalFile);
      EXPECT_EQ(err.message(), "Không đọc được tệp nguồn");
    } else {
      ASSERT_TRUE(err.ok()) << err.message();
      EXPECT_EQ(status, 200);
      EXPECT_EQ(seen.get().body, content);
    }
  }
}

// Reads smaller than what the connection brings at once keep the rest for
// the next ones, larger ones take what there is: whatever their sizes, the
// body arrives whole and in order, and the connection serves the next request.
TEST(HttpClientTest, BodyArrivesWholeWhateverTheReadSizes) {
  // Declared first: the peer's thread reads it until the peer has stopped.
  std::string content(8 << 20, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
  Seen seen;
  Peer peer;
  peer.server().Get("/big", [&](const httplib::Request& req, httplib::Response& res) {
    seen.record(req);
    res.set_content(content, "application/octet-stream");
  });
  peer.start();
  auto client = makeHttpClient();
  const std::vector<size_t> cycles[] = {{1, 7, 4093}, {1 << 20, 1, 300000, 65536}, {16 << 20}};
  for (const auto& sizes : cycles) {
    HttpRequest req;
    req.url = peer.url("/big");
    std::unique_ptr<HttpResponse> resp;
    ASSERT_TRUE(client->send(req, resp).ok());
    std::string body;
    std::vector<char> buf(16 << 20);
    for (size_t i = 0;; ++i) {
      Error err;
      const size_t n = resp->read(buf.data(), sizes[i % sizes.size()], err);
      ASSERT_TRUE(err.ok()) << err.message();
      if (n == 0) break;
      body.append(buf.data(), n);
    }
    EXPECT_EQ(body.size(), content.size());
    EXPECT_TRUE(body == content) << "reads of " << sizes[0] << "... bytes";
  }
  EXPECT_EQ(seen.get().remotePorts.size(), 1u);
}

TEST(HttpClientTest, SequentialRequestsReuseTheConnection) {
  Seen seen;
  Peer peer;
  peer.server().Get("/r", [&](const httplib::Request& req, httplib::Response& res) {
    seen.record(req);
    res.set_content("x", "text/plain");
  });
  peer.start();
  auto client = makeHttpClient();
  for (int i = 0; i < 3; ++i) {
    HttpRequest req;
    req.url = peer.url("/r");
    int status = 0;
    std::string body;
    ASSERT_TRUE(client->fetch(req, status, body).ok());
  }
  EXPECT_EQ(seen.get().remotePorts.size(), 1u);
}
