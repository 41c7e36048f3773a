// Downloads end byte-identical to the Drive file when they resume from a
// part file or lose their connection, for stored and generated content.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "transfer/download_names.h"
#include "transfer/download_run.h"
#include "transfer/transfer_support.h"

using namespace marovane;

namespace {

// The fake server fills a generated file from the same seed, so this string is what a correct
// download must hold byte for byte.
std::string generated(uint64_t seed, int64_t size) {
  std::string s(static_cast<size_t>(size), '\0');
  fake::generatedBytes(seed, 0, s.data(), s.size());
  return s;
}

struct Case {
  const char* what;
  bool generatedContent;
  int64_t partBytes;  // already on disk
  int64_t cutAfter;   // fault on the first media answer; -1 none
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing case is printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DownloadContent : public ::testing::TestWithParam<Case> {};

TEST_P(DownloadContent, EndsByteIdenticalToTheDriveFile) {
  const Case& c = GetParam();
  fake::FakeGoogle google;
  ASSERT_TRUE(google.start());
  const int64_t size = 300007;
  std::string want = generated(11, size);
  std::string id = c.generatedContent ? google.addGeneratedFile("a.bin", "root", size, 11)
                                      : google.addFile("a.bin", "root", want);
  if (c.cutAfter >= 0) {
    fake::Fault f;
    f.pathPrefix = "/drive/v3/files/" + id;
    // The path prefix also matches metadata requests for this file; this narrows the fault to
    // requests for its bytes.
    f.queryContains = "alt=media";
    f.cutAfter = c.cutAfter;
    google.addFault(f);
  }
  testing_support::TempDir dir;
  std::string dest = dir.file("a.bin");
  // The part file is a true prefix of the content, so keeping its 40,000 bytes and adding the
  // other 260,007 gives the whole file. With partBytes 0 no part file is written, not even an
  // empty one.
  if (c.partBytes > 0) dir.write("a.bin" + std::string(kPartSuffix), want.substr(0, c.partBytes));

  App app;
  app.clock = std::make_shared<transfer_test::FakeClock>();
  transfer_test::connect(app, google);
  auto item = transfer_test::downloadItem(app, id, dest, size);
  testing_support::addAs(app, item, "working");
  runDownloadTask(app, item);

  EXPECT_EQ(transfer_test::snap(app, *item).status, "completed") << transfer_test::snap(app, *item).errorMsg;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300,007-byte strings on a
  // mismatch.
  EXPECT_TRUE(dir.read("a.bin") == want) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    StoredAndGenerated, DownloadContent,
    ::testing::Values(Case{"stored, resumed", false, 40000, -1}, Case{"generated, resumed", true, 40000, -1},
                      Case{"generated, whole", true, 0, -1}, Case{"generated, cut", true, 0, 150001},
                      Case{"generated, resumed and cut", true, 40000, 70000}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
