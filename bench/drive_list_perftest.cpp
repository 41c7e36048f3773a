// Listing a Drive folder of 50,000 entries (50 pages of 1,000): the JSON
// work alone (decode, convert, encode) on the pages held in memory. The
// whole road through "/api/drive/list" is the driver's drive-list.
#include <benchmark/benchmark.h>

#include <sstream>

#include "api/wire.h"
#include "drive/drive.h"
#include "fake/fake_google.h"
#include "net/http_client.h"

namespace {

constexpr int kEntries = 50000;

struct Setup {
  fake::FakeGoogle google;
  std::string folder;

  Setup() {
    google.start();
    folder = google.addFolder("lớn", "root");
    for (int i = 0; i < kEntries; ++i)
      google.addFile("tệp số " + std::to_string(i) + ".jpg", folder, std::string(i % 7, 'x'));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_DriveListJSONWork(benchmark::State& state) {
  Setup& s = setup();
  // The 50 pages as the fake sends them.
  std::vector<std::string> pages;
  std::string token;
  httplib::Client c("127.0.0.1", s.google.port());
  c.set_url_encode(false);  // the target is escaped already
  do {
    std::string target = "/drive/v3/files?pageSize=1000&orderBy=folder,name_natural&q=" +
                         marovane::queryEscape("'" + s.folder + "' in parents and trashed = false") +
                         "&fields=" +
                         marovane::queryEscape(
                             "nextPageToken,files(id,name,mimeType,size,webViewLink,modifiedTime,"
                             "capabilities/canDownload)") +
                         (token.empty() ? "" : "&pageToken=" + token);
    auto r = c.Get(target);
    if (!r || r->status != 200) {
      state.SkipWithError(("fake page failed: " + (r ? r->body : std::string("no reply"))).c_str());
      return;
    }
    pages.push_back(r->body);
    token = marovane::jsonText(marovane::json::parse(r->body), "nextPageToken");
  } while (!token.empty());

  for (auto _ : state) {
    std::vector<marovane::DriveItem> items;
    for (const std::string& body : pages) {
      std::istringstream in(body);
      marovane::json page;
      in >> page;
      for (const auto& f : page["files"]) items.push_back(marovane::toItem(marovane::apiFileFromJSON(f)));
    }
    std::string out;
    for (const auto& item : items) out += marovane::encodeJSON(marovane::driveItemJSON(item));
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DriveListJSONWork)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
