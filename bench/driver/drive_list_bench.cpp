// "/api/drive/list" over one folder with many entries, beside the bare
// fetch of the same pages from the fake (what no client can avoid).
#include <cstdio>
#include <thread>

#include <httplib.h>

#include "api/handlers.h"
#include "driver/bench_app.h"
#include "driver/measure.h"
#include "fake/fake_google.h"
#include "server/server.h"

namespace bench {

namespace {

// Fetches every page of the folder listing as raw bytes; returns the pages.
int fetchPages(marovane::App& app, const std::string& folder, size_t& bytes) {
  std::string token;
  int pages = 0;
  // Starts from zero on each call, so the caller gets the bytes of one listing, not a sum over
  // runs.
  bytes = 0;
  for (;;) {
    marovane::HttpRequest req;
    req.url = app.config.driveAPI + "/drive/v3/files?" +
              marovane::formEncode({{"fields", "nextPageToken,files(id,name,mimeType,size,webViewLink,modifiedTime,"
                                               "capabilities/canDownload)"},
                                    {"includeItemsFromAllDrives", "true"},
                                    {"orderBy", "folder,name_natural"},
                                    {"pageSize", "1000"},
                                    {"q", "'" + folder + "' in parents and trashed = false"},
                                    {"supportsAllDrives", "true"}});
    if (!token.empty()) req.url += "&pageToken=" + token;
    req.headers.emplace_back("Authorization", "Bearer bench-access-token");
    int status = 0;
    std::string body;
    // A transport error and a status other than 200 both give -1, which the caller tells apart
    // from a page count.
    if (app.http->fetch(req, status, body) || status != 200) return -1;
    bytes += body.size();
    ++pages;
    // A search in the raw text stands in for JSON parsing, so that the bare time holds almost
    // nothing but the fetch. It needs the key written without a space before the value; otherwise
    // the listing would seem to end at this page.
    size_t at = body.find("\"nextPageToken\":\"");
    if (at == std::string::npos) return pages;
    // 17 is the length of the searched text, quotes and colon included. In {"nextPageToken":"abc"}
    // the match is at 1, the token begins at 18 and its closing quote is at 21, so three
    // characters are taken.
    at += 17;
    token = body.substr(at, body.find('"', at) - at);
  }
}

}  // namespace

// --entries N --runs R
int runDriveListBench(const Args& a) {
  int entries = static_cast<int>(intArg(a, "entries", 50000));
  int runs = static_cast<int>(intArg(a, "runs", 3));
  fake::FakeGoogle google;
  if (!google.start()) return 1;
  std::string folder = google.addFolder("Ảnh chụp", "root");
  {
    // The fake is already started, so its map is filled under its own lock; newID is called with
    // that lock held.
    std::lock_guard<std::mutex> g(google.mu);
    for (int i = 0; i < entries; ++i) {
      fake::FakeFile f;
      f.id = google.newID("file");
      // Counting from 100000 keeps the numbers six digits wide for up to 900,000 entries.
      f.name = "IMG_" + std::to_string(100000 + i) + " chuyến đi Đà Lạt.jpg";
      f.mimeType = "image/jpeg";
      f.parents = {folder};
      f.content = "x";
      google.files[f.id] = f;
    }
  }
  auto app = makeSignedInApp(google.url(), arg(a, "config", "/tmp"));
  marovane::Server server(*app, marovane::apiRoutes());
  std::string err;
  if (!server.listen(err) || !server.registerRoutes(err)) return 1;
  // serve() keeps its thread busy until stop(), so it gets a thread of its own while this one acts
  // as the client.
  std::thread serving([&] { server.serve(); });
  httplib::Client client("127.0.0.1", static_cast<int>(app->serverPort.load()));
  client.set_default_headers({{"X-Marovane-Page-Key", app->config.pageKey}});
  client.set_read_timeout(300, 0);

  std::vector<double> ours, bare;
  size_t replyBytes = 0, pageBytes = 0;
  int pages = 0;
  // Each run times the bare pages first and then the whole route over the same folder, so the two
  // medians differ by what the server adds.
  for (int r = 0; r < runs; ++r) {
    Stopwatch b;
    pages = fetchPages(*app, folder, pageBytes);
    bare.push_back(b.seconds());
    Stopwatch t;
    auto res = client.Get("/api/drive/list?folder_id=" + folder);
    // One check covers both halves: a failed bare fetch (pages is -1) ends the benchmark just as a
    // failed reply does.
    if (!res || res->status != 200 || pages < 0) {
      std::fprintf(stderr, "listing failed\n");
      return 1;
    }
    ours.push_back(t.seconds());
    replyBytes = res->body.size();
  }
  // The stop must come before the join, which waits for serve() to return.
  server.stop();
  serving.join();
  char line[512];
  std::snprintf(line, sizeof line,
                "entries=%d pages=%d page_bytes=%zu reply_bytes=%zu list_s=%.3f bare_pages_s=%.3f", entries, pages,
                pageBytes, replyBytes, percentile(ours, 50), percentile(bare, 50));
  printResult(line);
  return 0;
}

}  // namespace bench
