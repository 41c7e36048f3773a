// A Drive folder tree of 200 files downloaded through the API and the
// workers while the fake keeps cutting connections.
#include <gtest/gtest.h>

#include <random>

#include "support/test_support.h"
#include "transfer/transfer_support.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;
using transfer_test::eventually;

namespace {

// Builds a Drive tree in a fake Google, asks the server over HTTP to download its top folder, and
// compares what lands on disk with what was put in. The map filled along with the tree is the
// reference, keyed by the path below the destination. Clock, connection and faults are set before
// the workers start and the request is posted. The test then polls the queue until its entries
// have ended, and checks statuses, bytes and the requests that carried a range.
constexpr int kFiles = 200;

// Random bytes, a word at a time.
std::string randomBytes(std::mt19937& rng, size_t size) {
  std::string s(size, 0);
  // Low byte first, with the last word used only in part: a size of 6 draws two words and takes
  // four bytes of the first, two of the second.
  for (size_t i = 0; i < size; i += 4) {
    uint32_t w = rng();
    for (size_t k = 0; k < 4 && i + k < size; ++k) s[i + k] = static_cast<char>(w >> (8 * k));
  }
  return s;
}

TEST(EndToEnd, NestedFolderOf200FilesArrivesByteForByteDespiteCuts) {
  TempDir config, dest;
  fake::FakeGoogle google;
  ASSERT_TRUE(google.start());
  InProcessServer server(config.path());
  App& app = server.app();
  app.clock = std::make_shared<transfer_test::FakeClock>();
  transfer_test::connect(app, google);

  std::mt19937 rng(7);
  std::map<std::string, std::string> want;  // relative path -> content
  std::string top = google.addFolder("Kho", "root");
  int made = 0;
  // Four levels of up to ten files and two subfolders each: 1 + 2 + 4 + 8 folders hold 150 files,
  // so the loop below calls this again for the other 50. That second pass reuses folder names; the
  // running number in the file names keeps the paths distinct.
  std::function<void(const std::string&, const std::string&, int)> fill = [&](const std::string& id,
                                                                                 const std::string& rel, int depth) {
    for (int i = 0; i < 10 && made < kFiles; ++i, ++made) {
      // An empty file, a large one, and small ones in every folder.
      size_t size = i == 0 ? 0 : (i == 1 ? 1024 * 1024 : rng() % (64 * 1024));
      std::string content = randomBytes(rng, size);
      std::string name = "tệp " + std::to_string(made) + ".bin";
      google.addFile(name, id, content);
      want[rel + "/" + name] = content;
    }
    if (depth < 3)
      for (int k = 0; k < 2 && made < kFiles; ++k) {
        std::string sub = "thư mục " + std::to_string(depth) + "-" + std::to_string(k);
        fill(google.addFolder(sub, id), rel + "/" + sub, depth + 1);
      }
  };
  while (made < kFiles) fill(top, "Kho", 0);
  ASSERT_EQ(want.size(), static_cast<size_t>(kFiles));

  // Cut one media answer in four, forty times, after 16 KiB.
  for (int k = 0; k < 40; ++k) {
    fake::Fault f;
    f.queryContains = "alt=media";
    f.cutAfter = 16 * 1024;
    f.skip = 4 * k;
    google.addFault(f);
  }
  startTransferWorkers(app, 3);
  json body = {{"items", {{{"id", top}, {"name", "Kho"}, {"size", 0}, {"is_dir", true}}}},
               {"dest_dir", dest.path()}};
  auto r = server.client().Post("/api/transfer/download", body.dump(), "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200);

  ASSERT_TRUE(eventually(
      [&] {
        auto states = testing_support::describeQueue(
            app, [](const testing_support::Entry& e) { return testing_support::statusOf(e); });
        // The queue may still be filling after the answer, and without this count a few finished
        // entries would end the wait early. A failed entry ends it too, so the checks below can
        // name it.
        if (states.size() < static_cast<size_t>(kFiles)) return false;
        for (const auto& s : states)
          if (s != "completed" && s != "failed") return false;
        return true;
      },
      std::chrono::seconds(30)))
      << [&] {
           std::string out;
           for (const auto& r : google.requests()) out += r + "\n";
           for (const auto& line : testing_support::describeQueue(app, [](const testing_support::Entry& item) {
                  return item.id + " " + testing_support::statusOf(item) + " " + std::to_string(item.doneBytes) +
                         "/" + std::to_string(item.totalBytes) + " " + item.errorMsg + "\n";
                }))
             out += line;
           return out;
         }();
  for (const auto& line : testing_support::describeQueue(
           app, [](const testing_support::Entry& item) { return testing_support::statusOf(item) + " " + item.errorMsg; }))
    EXPECT_EQ(line.substr(0, line.find(' ')), "completed") << line;
  for (const auto& [rel, content] : want) {
    std::string got = dest.read(rel);
    // When the file on disk is a mere prefix, diff equals its length. Otherwise the message
    // searches the expected content for the bytes found at diff, which shows whether they belong
    // at another offset.
    size_t diff = std::mismatch(got.begin(), got.end(), content.begin(), content.end()).first - got.begin();
    EXPECT_TRUE(got == content) << rel << ": " << got.size() << " bytes of " << content.size() << ", first difference at "
                                << diff << " (found at " << (diff < got.size() ? content.find(got.substr(diff, 64)) : 0)
                                << ")";
  }
  size_t cuts = 0;
  {
    std::lock_guard<std::mutex> g(google.mu);
    for (const auto& range : google.mediaRanges) cuts += range.empty() ? 0 : 1;
  }
  EXPECT_GE(cuts, 10u);  // resumed with Range after cuts
}

}  // namespace
