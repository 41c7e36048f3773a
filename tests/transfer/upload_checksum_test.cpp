// An upload is compared with the checksum Drive gives for the file it has
// just made: SHA-256 (hashed beside the wire) when Drive answers it, else
// MD5 of the file read again. A Drive copy that differs is deleted and the
// file sent once more.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "transfer/queue.h"
#include "transfer/transfer_support.h"
#include "transfer/upload_run.h"

using namespace marovane;
using testing_support::TempDir;

namespace {

struct ChecksumCase {
  const char* name;
  bool answerChecksums;
  bool answerSha256;
  bool spoilFirstCopy;  // Drive's first copy holds other bytes than were sent
  size_t sessions;      // sessions the upload takes
};

class UploadChecksum : public testing::TestWithParam<ChecksumCase> {};

TEST_P(UploadChecksum, DriveCopyEndsWithTheSourceBytes) {
  const ChecksumCase& c = GetParam();
  fake::FakeGoogle google;
  google.answerChecksums = c.answerChecksums;
  google.answerSha256 = c.answerSha256;
  int made = 0;
  google.onUploadComplete = [&](fake::FakeFile& f) {
    if (c.spoilFirstCopy && made++ == 0 && !f.content.empty()) f.content[f.content.size() / 2] ^= 0x5a;
  };
  ASSERT_TRUE(google.start());
  TempDir dir;
  App app;
  app.clock = std::make_shared<transfer_test::FakeClock>();
  app.configDirOverride = dir.file("config");
  transfer_test::connect(app, google);

  // Several of the pipe's slots, and a partial one at the end.
  std::string content(3 * 256 * 1024 + 12345, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131 + i / 977) & 0xff);
  dir.write("a.bin", content);
  auto item = testing_support::makeItem(
      transfer_test::uploadEntry(app, "a.bin", dir.file("a.bin"), static_cast<int64_t>(content.size())));
  app.queue.addForTest(item, TransferStatus::Working);

  runUploadTask(app, item);

  auto s = transfer_test::snap(app, *item);
  EXPECT_EQ(s.status, "completed") << s.errorMsg;
  std::lock_guard<std::mutex> g(google.mu);
  EXPECT_EQ(google.uploads.size(), c.sessions);
  std::vector<std::string> onDrive;
  for (const auto& [id, f] : google.files)
    if (f.name == "a.bin" && !f.trashed) onDrive.push_back(f.content);
  ASSERT_EQ(onDrive.size(), 1u);
  // Without a checksum from Drive nothing can tell the spoilt copy.
  EXPECT_EQ(onDrive[0] == content, c.answerChecksums || !c.spoilFirstCopy);
}

INSTANTIATE_TEST_SUITE_P(
    ByWhatDriveAnswers, UploadChecksum,
    testing::Values(ChecksumCase{"Sha256Matches", true, true, false, 1},
                    ChecksumCase{"Sha256FindsASpoiltCopy", true, true, true, 2},
                    ChecksumCase{"Md5AloneMatches", true, false, false, 1},
                    ChecksumCase{"Md5AloneFindsASpoiltCopy", true, false, true, 2},
                    ChecksumCase{"NoChecksumAnswered", false, true, true, 1}),
    [](const testing::TestParamInfo<ChecksumCase>& info) { return std::string(info.param.name); });

}  // namespace
