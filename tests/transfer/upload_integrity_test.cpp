// A source rewritten or grown while it uploads never ends "completed" with a
// Drive copy of mixed content: it is sent once more from its new content,
// and a second change fails the entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "api/wire.h"
#include "persist/persist.h"
#include "platform/paths.h"
#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/source_check.h"
#include "transfer/transfer_support.h"
#include "transfer/upload_plan.h"
#include "transfer/upload_run.h"

using namespace marovane;
using testing_support::TempDir;

namespace {

std::string bytesOf(size_t n, int salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 4099 + salt * 7) & 0xff);
  return s;
}

void rewriteInPlace(const std::string& path, const std::string& content, bool keepModTime) {
  auto p = std::filesystem::u8path(path);
  auto before = std::filesystem::last_write_time(p);
  {
    FILE* f = std::fopen(path.c_str(), "r+b");  // same file, same identity
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
  if (keepModTime) std::filesystem::last_write_time(p, before);
}

void append(const std::string& path, const std::string& more) {
  FILE* f = std::fopen(path.c_str(), "ab");
  ASSERT_NE(f, nullptr);
  std::fwrite(more.data(), 1, more.size(), f);
  std::fclose(f);
}

struct Upload {
  fake::FakeGoogle google;
  TempDir dir;
  std::shared_ptr<transfer_test::FakeClock> clock = std::make_shared<transfer_test::FakeClock>();
  App app;
  TransferItemPtr item;

  // With pauseEachRequest, every session's next read waits on the paused
  // queue, where the test (on the clock's sleep) changes the source.
  explicit Upload(bool pauseEachRequest) {
    if (pauseEachRequest) google.afterChange = [this] { app.queue.pause(); };
    EXPECT_TRUE(google.start());
    app.clock = clock;
    app.configDirOverride = dir.file("config");
    transfer_test::connect(app, google);
  }
  void entry(const std::string& content) {
    dir.write("a.bin", content);
    item = testing_support::makeItem(
        transfer_test::uploadEntry(app, "a.bin", dir.file("a.bin"), static_cast<int64_t>(content.size())));
    app.queue.addForTest(item, TransferStatus::Working);
  }
  size_t sessionsOpened() {
    std::lock_guard<std::mutex> g(google.mu);
    return google.uploads.size();
  }
  // Contents of the Drive files named a.bin.
  std::vector<std::string> onDrive() {
    std::lock_guard<std::mutex> g(google.mu);
    std::vector<std::string> out;
    for (const auto& [id, f] : google.files)
      if (f.name == "a.bin" && !f.trashed) out.push_back(f.content);
    return out;
  }
};

TEST(UploadIntegrity, SourceChangedWhileUploadingIsSentAgainFromItsNewContent) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> change;  // applied once
  } cases[] = {
      {"rewritten in place", [](const std::string& p) { rewriteInPlace(p, bytesOf(300000, 2), false); }},
      {"appended", [](const std::string& p) { append(p, bytesOf(5000, 3)); }},
      {"replaced by another file",
       [](const std::string& p) {
         std::string tmp = p + ".new";
         FILE* f = std::fopen(tmp.c_str(), "wb");
         std::string c = bytesOf(300000, 4);
         std::fwrite(c.data(), 1, c.size(), f);
         std::fclose(f);
         std::filesystem::rename(tmp, p);
       }},
  };
  for (const auto& c : cases) {
    Upload u(true);
    u.entry(bytesOf(300000, 1));
    int changes = 0;
    u.clock->setOnSleep([&](int64_t) {
      if (!u.app.queue.paused()) return;
      if (changes++ == 0) c.change(u.item->job.localPath);
      u.app.queue.resume();
    });
    runUploadTask(u.app, u.item);
    auto s = transfer_test::snap(u.app, *u.item);
    EXPECT_EQ(s.status, "completed") << c.what << ": " << s.errorMsg;
    std::string now = u.dir.read("a.bin");
    EXPECT_EQ(s.total, static_cast<int64_t>(now.size())) << c.what;
    auto drive = u.onDrive();
    ASSERT_EQ(drive.size(), 1u) << c.what;
    EXPECT_TRUE(drive[0] == now) << c.what;
    EXPECT_EQ(u.sessionsOpened(), 2u) << c.what;
    EXPECT_LT(u.clock->sleptMs(), 1000) << c.what << ": a change is no network fault to wait for";
  }
}

TEST(UploadIntegrity, SourceThatKeepsChangingFails) {
  Upload u(true);
  u.entry(bytesOf(100000, 1));
  u.clock->setOnSleep([&](int64_t) {
    if (!u.app.queue.paused()) return;
    append(u.item->job.localPath, "x");
    u.app.queue.resume();
  });
  runUploadTask(u.app, u.item);
  auto s = transfer_test::snap(u.app, *u.item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_EQ(s.errorMsg, kSourceChanged);
  EXPECT_TRUE(u.onDrive().empty());
}

// The file the user chose is the only one read for its entry: swapped for a
// link to another file after it was queued (and after a restart), the
// entry fails and nothing reaches Drive.
TEST(UploadIntegrity, SourceSwappedForALinkAfterItWasChosenIsNotRead) {
  Upload u(false);
  u.dir.write("a.bin", "chosen");
  u.dir.write("id_ed25519", "SECRET KEY");
  enqueueUpload(u.app, u.dir.file("a.bin"), "");
  ASSERT_EQ(u.app.queue.entries().size(), 1u);
  saveQueue(u.app);
  App next;
  next.configDirOverride = u.app.configDirOverride;
  restoreQueue(next);
  ASSERT_EQ(next.queue.entries().size(), 1u);
  EXPECT_EQ(next.queue.entries()[0]->job.sourceInode, u.app.queue.entries()[0]->job.sourceInode);
  EXPECT_NE(next.queue.entries()[0]->job.sourceInode, 0u);

  std::filesystem::remove(u.dir.file("a.bin"));
  std::filesystem::create_symlink(u.dir.file("id_ed25519"), u.dir.file("a.bin"));
  TransferItemPtr item = u.app.queue.claim();
  ASSERT_TRUE(item);
  runUploadTask(u.app, item);
  auto s = transfer_test::snap(u.app, *item);
  EXPECT_EQ(s.status, "failed");
  EXPECT_NE(s.errorMsg.find("đã bị thay bằng một tệp khác"), std::string::npos) << s.errorMsg;
  EXPECT_EQ(u.sessionsOpened(), 0u);
  EXPECT_TRUE(u.onDrive().empty());
}

// Size, time and identity all kept: only the checksum tells the Drive copy
// (old first half, new second half) from the file.
TEST(UploadIntegrity, MixedDriveCopyFoundByItsChecksumIsDeletedAndSentAgain) {
  Upload u(false);
  // Small enough that the whole source is read into the connection while
  // the service holds the cut request: the rewrite below happens while the
  // program reads nothing, so only the checksum can see it.
  const std::string before = bytesOf(150000, 1), after = bytesOf(150000, 5);
  u.entry(before);
  fake::Fault cut;
  cut.uploadData = true;
  cut.cutRequestAfter = 120000;
  cut.holdCut = true;
  u.google.addFault(cut);
  std::thread worker([&] { runUploadTask(u.app, u.item); });
  ASSERT_TRUE(transfer_test::eventually([&] {
    std::lock_guard<std::mutex> g(u.google.mu);
    for (const auto& [id, s] : u.google.uploads)
      if (s.data.size() >= 120000) return true;
    return false;
  }));
  ASSERT_TRUE(transfer_test::eventually([&] { return transfer_test::snap(u.app, *u.item).done == 150000; }));
  rewriteInPlace(u.item->job.localPath, after, true);
  u.google.releaseHeld();
  worker.join();
  auto s = transfer_test::snap(u.app, *u.item);
  EXPECT_EQ(s.status, "completed") << s.errorMsg;
  auto drive = u.onDrive();
  ASSERT_EQ(drive.size(), 1u);
  EXPECT_TRUE(drive[0] == after);
}

#ifndef _WIN32
// The page hands back the listing's text form of a name that is not UTF-8;
// the upload reads that very file.
TEST(UploadIntegrity, SourceNamedInBytesThatAreNotUTF8Uploads) {
  Upload u(false);
  const std::string native = u.dir.file("b\xe1o c\xe1o.bin"), content = bytesOf(70000, 7);
  u.dir.write("b\xe1o c\xe1o.bin", content);
  std::vector<std::string> paths;
  std::string folder, folderPath;
  ASSERT_TRUE(decodeUploadRequest(json{{"paths", {platform::pathToText(native)}}}.dump(), paths, folder, folderPath));
  ASSERT_EQ(paths, std::vector<std::string>{native});
  auto item = testing_support::makeItem(transfer_test::uploadEntry(u.app, "b\xe1o c\xe1o.bin", paths[0], 0));
  u.app.queue.addForTest(item, TransferStatus::Working);
  runUploadTask(u.app, item);
  auto s = transfer_test::snap(u.app, *item);
  ASSERT_EQ(s.status, "completed") << s.errorMsg;
  std::lock_guard<std::mutex> g(u.google.mu);
  ASSERT_EQ(u.google.files.size(), 1u);
  EXPECT_TRUE(u.google.files.begin()->second.content == content);
  EXPECT_EQ(u.google.files.begin()->second.name, "b\xef\xbf\xbdo c\xef\xbf\xbdo.bin");
}
#endif

}  // namespace
