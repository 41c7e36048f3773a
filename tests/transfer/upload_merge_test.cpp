// Uploading again: a folder merges into its namesake on Drive, identical
// files are skipped, changed ones become new revisions of the same file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "support/test_support.h"
#include "transfer/transfer_support.h"
#include "transfer/upload_plan.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::InProcessServer;
using testing_support::TempDir;
using transfer_test::eventually;

namespace {

// Two rounds go over the same local paths, with three workers sending for real. What Drive held
// after the first round is kept in before, the local files are changed, and the second round's
// result is matched to it by name. Equal ids then show that a file or folder was reused and not
// made anew.
TEST(UploadAgain, MergesFoldersSkipsIdenticalFilesAndAddsRevisions) {
  TempDir config, local;
  fake::FakeGoogle google;
  ASSERT_TRUE(google.start());
  InProcessServer server(config.path());
  App& app = server.app();
  app.clock = std::make_shared<transfer_test::FakeClock>();
  transfer_test::connect(app, google);
  startTransferWorkers(app, 3);

  std::filesystem::create_directories(local.file("Album"));
  local.write("Album/same.txt", "unchanged");
  local.write("Album/edited.txt", "B");
  local.write("solo.txt", "first");
  // Finished entries are cleared first, so the count covers this round alone. The count also
  // matters because all_of is true for an empty list.
  auto round = [&](size_t entries) {
    app.queue.clearFinished();
    enqueueUpload(app, local.file("Album"), "");
    enqueueUpload(app, local.file("solo.txt"), "");
    return eventually([&] {
      auto all = app.queue.entries();
      return all.size() == entries && std::all_of(all.begin(), all.end(), [&](const TransferItemPtr& it) {
               return isFinished(transfer_test::statusOf(app, *it));
             });
    });
  };
  // The map would hide a second file of the same name by overwriting it, so the count is checked
  // before each insertion. The lock is held because the workers' requests change the same files.
  auto onDrive = [&] {
    std::lock_guard<std::mutex> g(google.mu);
    std::map<std::string, fake::FakeFile> byName;
    for (const auto& [id, f] : google.files) {
      EXPECT_EQ(byName.count(f.name), 0u) << "two of " << f.name;
      byName[f.name] = f;
    }
    return byName;
  };

  // Three entries, one for each file: the folder itself gets none. Drive then holds four items,
  // Album and its three files.
  ASSERT_TRUE(round(3));
  const auto before = onDrive();
  ASSERT_EQ(before.size(), 4u);

  local.write("Album/edited.txt", "C");  // same size, other bytes
  local.write("Album/new.txt", "new");
  local.write("solo.txt", "second, longer");
  // Four entries, since the skipped same.txt still counts as one beside edited.txt, new.txt and
  // solo.txt.
  ASSERT_TRUE(round(4));

  const auto after = onDrive();
  ASSERT_EQ(after.size(), 5u);  // one folder, four files: nothing twice
  EXPECT_EQ(after.at("Album").id, before.at("Album").id);
  EXPECT_EQ(after.at("new.txt").content, "new");
  EXPECT_EQ(after.at("new.txt").parents, std::vector<std::string>{before.at("Album").id});
  struct Case {
    const char* name;
    const char* content;
    std::vector<std::string> revisions;
  } cases[] = {{"same.txt", "unchanged", {}}, {"edited.txt", "C", {"B"}}, {"solo.txt", "second, longer", {"first"}}};
  // A changed file keeps its id and holds the old bytes as a revision, "B" for edited.txt. An
  // identical one gains no revision.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(after.at(c.name).id, before.at(c.name).id);
    EXPECT_EQ(after.at(c.name).content, c.content);
    EXPECT_EQ(after.at(c.name).revisions, c.revisions);
  }
  // The second round's entries are still queued, as only the next round would clear them, so their
  // final texts can be read here. A plain upload such as new.txt ends with an empty message.
  const auto said = testing_support::describeQueue(app, [](const testing_support::Entry& it) {
    return it.name + ":" + testing_support::statusOf(it) + ":" + it.errorMsg;
  });
  EXPECT_NE(std::find(said.begin(), said.end(), "same.txt:skipped:đã có trên Google Drive với nội dung giống hệt"),
            said.end());
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "edited.txt:completed:đã thành phiên bản mới của tệp cùng tên trên Google Drive"),
            said.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "new.txt:completed:"), said.end());
}

}  // namespace
