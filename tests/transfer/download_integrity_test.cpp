// A download ends byte-identical to the Drive file or fails: servers that
// lie about ranges or content, part files that are not what they seem, and
// Drive names that collide with part files or do not fit the file system.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/files.h"
#include "support/test_support.h"
#include "transfer/download_names.h"
#include "transfer/download_plan.h"
#include "transfer/download_run.h"
#include "transfer/transfer_support.h"
#include "transfer/workers.h"

using namespace marovane;
using testing_support::TempDir;

namespace {

std::string generated(uint64_t seed, int64_t size) {
  std::string s(static_cast<size_t>(size), '\0');
  fake::generatedBytes(seed, 0, s.data(), s.size());
  return s;
}

// A fresh server, folder and app for one download, so faults and part files of one case cannot
// reach the next. Members are destroyed in reverse order: app goes first, while the server and the
// folder still exist.
struct DownloadRun {
  fake::FakeGoogle google;
  TempDir dir;
  App app;
  // A constructor cannot use ASSERT_TRUE, which returns a value-less result from the function, so
  // a failed start is only recorded here.
  DownloadRun() {
    EXPECT_TRUE(google.start());
    app.clock = std::make_shared<transfer_test::FakeClock>();
    transfer_test::connect(app, google);
  }
  // The entry is queued as already working because most tests call runDownloadTask themselves
  // instead of starting workers. The total is what the entry believes, and may differ from the
  // size Drive reports.
  TransferItemPtr item(const std::string& id, const std::string& name, int64_t total) {
    auto it = transfer_test::downloadItem(app, id, dir.file(name), total);
    app.queue.addForTest(it, TransferStatus::Working);
    return it;
  }
  // Matches only requests for the file's bytes, not its metadata. The caller sets what goes wrong
  // and must still pass the result to addFault.
  fake::Fault media(const std::string& id) {
    fake::Fault f;
    f.pathPrefix = "/drive/v3/files/" + id;
    f.queryContains = "alt=media";
    return f;
  }
};

// Paths here are UTF-8; u8path keeps Windows from reading them in the local code page.
bool exists(const std::string& p) { return std::filesystem::exists(std::filesystem::u8path(p)); }

struct LyingCase {
  const char* what;
  std::string drive;   // the Drive file's content
  int64_t total;       // the entry's size
  std::string part;    // already on disk ("" none)
  // Called once the file has its id and before the download starts, so the fault is in place for
  // the first request.
  std::function<void(DownloadRun&, const std::string& id)> lie;
  bool completes;      // else it fails, leaving nothing behind
};

void PrintTo(const LyingCase& c, std::ostream* os) { *os << c.what; }

class LyingServer : public ::testing::TestWithParam<LyingCase> {};

TEST_P(LyingServer, EndsByteIdenticalOrFailedNeverWrongBytes) {
  const LyingCase& c = GetParam();
  DownloadRun r;
  std::string id = r.google.addFile("a.bin", "root", c.drive);
  c.lie(r, id);
  if (!c.part.empty()) r.dir.write("a.bin" + std::string(kPartSuffix), c.part);
  auto item = r.item(id, "a.bin", c.total);
  runDownloadTask(r.app, item);

  auto s = transfer_test::snap(r.app, *item);
  if (c.completes) {
    EXPECT_EQ(s.status, "completed") << s.errorMsg;
    EXPECT_TRUE(r.dir.read("a.bin") == c.drive);
  } else {
    EXPECT_EQ(s.status, "failed");
    // The message must speak of a mismatch ("không khớp"), so a failure for another reason, such
    // as a lost connection, does not pass.
    EXPECT_NE(s.errorMsg.find("không khớp"), std::string::npos) << s.errorMsg;
    EXPECT_FALSE(exists(r.dir.file("a.bin")));
    // A part file left behind would be picked up as the start of a later download of the same
    // name.
    EXPECT_FALSE(exists(r.dir.file("a.bin") + kPartSuffix));
  }
}

const std::string kContent = generated(5, 120000);

INSTANTIATE_TEST_SUITE_P(
    Faults, LyingServer,
    ::testing::Values(
        LyingCase{"206 without Content-Range on resume", kContent, 120000, kContent.substr(0, 40000),
                  [](DownloadRun& r, const std::string& id) {
                    fake::Fault f = r.media(id);
                    // Without Content-Range a 206 does not say where its bytes belong, so they
                    // cannot simply be appended to the 40,000 already on disk.
                    f.noContentRange = true;
                    r.google.addFault(f);
                  },
                  true},
        LyingCase{"short HTML 200 before a resume", kContent, 120000, kContent.substr(0, 40000),
                  [](DownloadRun& r, const std::string& id) {
                    fake::Fault f = r.media(id);
                    // A 200 answers a range request with a whole body from byte 0. Here that body
                    // is a short page, which must neither replace nor extend the 40,000 good bytes
                    // in the part file.
                    f.status = 200;
                    f.body = "<html><body>Đăng nhập mạng</body></html>";
                    f.contentType = "text/html";
                    r.google.addFault(f);
                  },
                  true},
        LyingCase{"part file of someone else's bytes", kContent, 120000, std::string(40000, 'x'),
                  [](DownloadRun&, const std::string&) {}, true},
        LyingCase{"size-0 entry sent 50,000 bytes", "", 0, "",
                  [](DownloadRun& r, const std::string& id) {
                    fake::Fault f = r.media(id);
                    f.status = 200;
                    // Drive's file and the entry are both empty, so a single byte received is
                    // already too many.
                    f.body = std::string(50000, 'z');
                    f.contentType = "application/octet-stream";
                    f.times = -1;
                    r.google.addFault(f);
                  },
                  false},
        LyingCase{"every answer of the right size but other bytes", kContent, 120000, "",
                  [](DownloadRun& r, const std::string& id) {
                    fake::Fault f = r.media(id);
                    f.status = 200;
                    // Seed 6 instead of 5 gives other bytes at the same 120,000 length, so a size
                    // check passes and only the content can tell them apart.
                    f.body = generated(6, 120000);
                    f.contentType = "application/octet-stream";
                    // Each new attempt gets the same wrong bytes, so fetching again cannot rescue
                    // the download and it has to fail.
                    f.times = -1;
                    r.google.addFault(f);
                  },
                  false}),
    [](const auto& info) { return std::to_string(info.index); });

// A download is hashed only while Drive may name a checksum for the file.
// One that Drive names only once the bytes are in is still checked, against
// the part file read back; one that Drive never names is accepted.
TEST(DownloadIntegrity, ChecksumNamedOnlyAtTheEndIsStillChecked) {
  struct Case {
    const char* what;
    int answersWithout;  // metadata answers without checksums; -1 all
    bool corrupt;
    bool completes;
  } cases[] = {
      {"never named", -1, false, true},
      {"named at the end, right bytes", 1, false, true},
      {"named at the end, wrong bytes", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DownloadRun r;
    const std::string want = generated(12, 300000);
    const std::string id = r.google.addFile("a.bin", "root", want);
    fake::Fault meta;
    meta.pathPrefix = "/drive/v3/files/" + id;
    meta.queryContains = "fields=modifiedTime";
    meta.status = 200;
    {
      // The server answers on its own threads and shares this map, so reading it needs the lock.
      std::lock_guard<std::mutex> g(r.google.mu);
      // Time and size are the file's true ones; the answer lacks nothing but the checksums, so it
      // gives no other sign that the file changed.
      meta.body = "{\"modifiedTime\":\"" + r.google.files[id].modifiedTime + "\",\"size\":\"300000\"}";
    }
    // With 1, the first metadata answer has no checksum and a later one comes from the server
    // itself, with the checksum. With -1 none ever has one, and the download must be accepted
    // without it.
    meta.times = c.answersWithout;
    r.google.addFault(meta);
    if (c.corrupt) {
      fake::Fault f = r.media(id);
      f.corrupt = true;
      f.times = -1;
      r.google.addFault(f);
    }
    auto item = r.item(id, "a.bin", 300000);
    runDownloadTask(r.app, item);
    auto s = transfer_test::snap(r.app, *item);
    if (c.completes) {
      ASSERT_EQ(s.status, "completed") << s.errorMsg;
      EXPECT_TRUE(r.dir.read("a.bin") == want);
    } else {
      EXPECT_EQ(s.status, "failed");
      EXPECT_NE(s.errorMsg.find("không khớp"), std::string::npos) << s.errorMsg;
      EXPECT_FALSE(exists(r.dir.file("a.bin")));
      EXPECT_FALSE(exists(r.dir.file("a.bin") + kPartSuffix));
    }
  }
}

// The server stops after 100,000 bytes, the part file is cut to 1,000 under the running download,
// and the rest is then let through. Bytes counted as received are no longer on disk, so the count
// alone cannot prove the file whole.
TEST(DownloadIntegrity, PartFileCutShortDuringTheDownloadIsNotTakenAsTheFile) {
  DownloadRun r;
  std::string want = generated(9, 300000);
  std::string id = r.google.addFile("a.bin", "root", want);
  fake::Fault f = r.media(id);
  f.holdAfter = 100000;
  r.google.addFault(f);
  auto item = r.item(id, "a.bin", 300000);
  // The download blocks while the server holds its answer, so it needs a thread of its own.
  std::thread worker([&] { runDownloadTask(r.app, item); });
  const std::string part = r.dir.file("a.bin") + kPartSuffix;
  ASSERT_TRUE(transfer_test::eventually([&] {
    int64_t n = 0;
    // The size cannot be read until the part file exists, and the cut must wait until the held
    // bytes have reached the disk; an earlier one could be followed by more of them.
    return platform::fileSize(part, n) && n >= 100000;
  }));
  // Must come before releaseHeld: once released, the download may finish and the part file may be
  // gone.
  std::filesystem::resize_file(part, 1000);
  r.google.releaseHeld();
  worker.join();
  auto s = transfer_test::snap(r.app, *item);
  ASSERT_EQ(s.status, "completed") << s.errorMsg;
  EXPECT_TRUE(r.dir.read("a.bin") == want);
}

TEST(DownloadIntegrity, RangeAnswerForAnotherFileSizeIsRefused) {
  DownloadRun r;
  std::string id = r.google.addFile("a.bin", "root", kContent);
  r.dir.write("a.bin" + std::string(kPartSuffix), kContent.substr(0, 40000));
  // The entry believes in a longer file than Drive's answer describes, and
  // Drive's metadata cannot be read to correct it.
  fake::Fault meta;
  meta.pathPrefix = "/drive/v3/files/" + id;
  meta.queryContains = "fields=modifiedTime";
  meta.status = 400;
  meta.times = -1;
  r.google.addFault(meta);
  // One byte more than the 120,000 in kContent, so the total in the range answer contradicts the
  // entry even though the part file's bytes are right.
  auto item = r.item(id, "a.bin", 120001);
  runDownloadTask(r.app, item);
  EXPECT_EQ(transfer_test::snap(r.app, *item).status, "failed");
  EXPECT_FALSE(exists(r.dir.file("a.bin")));
}

// The second file has the very name under which X keeps its part file. Two workers can fetch both
// at once, so without a changed local name one would write into the other.
TEST(DownloadIntegrity, FolderHoldingANameAndItsPartFileNameKeepsBoth) {
  DownloadRun r;
  std::string folder = r.google.addFolder("Kho", "root");
  std::string real = generated(1, 90000), decoy = generated(2, 30000);
  r.google.addFile("X", folder, real);
  r.google.addFile("X.marovane-part", folder, decoy);
  enqueueDownload(r.app, {folder, "Kho", 0, true, ""}, r.dir.path());
  startTransferWorkers(r.app, 2);
  ASSERT_TRUE(transfer_test::eventually([&] {
    auto items = r.app.queue.entries();
    // Until both files are queued, the loop below could find everything finished too early; on an
    // empty queue it would succeed at once.
    if (items.size() < 2) return false;
    for (const auto& it : items)
      if (!isFinished(transfer_test::statusOf(r.app, *it))) return false;
    return true;
  }));
  for (const auto& it : r.app.queue.entries()) {
    auto s = transfer_test::snap(r.app, *it);
    EXPECT_EQ(s.status, "completed") << s.errorMsg;
  }
  EXPECT_TRUE(r.dir.read("Kho/X") == real);
  EXPECT_TRUE(r.dir.read("Kho/X_marovane-part") == decoy);
}

// Returns exactly the asked number of code points, not bytes, and does not end inside a character.
// Most words hold letters of two or three bytes, so the result is longer in bytes than in
// characters.
std::string longVietnameseName(size_t chars) {
  std::string s;
  const char* words[] = {"Báo", "cáo", "tổng", "kết", "năm", "học", "trường", "đại", "học", "quốc", "gia"};
  size_t n = 0;
  for (size_t i = 0; n < chars; ++i) {
    // The 11 is the length of words and must change with it.
    std::string w = words[i % 11];
    s += w + " ";
    // No word with its space is shorter than 4 characters, so the estimate never runs ahead of the
    // text: for 300 the loop adds 75 words, at least 300 characters.
    n += 4;  // roughly; cut below
  }
  // Count characters, not bytes.
  size_t count = 0, at = 0;
  while (at < s.size() && count < chars) {
    // Steps over the first byte, then over the continuation bytes (10xxxxxx) after it. "Báo" takes
    // 4 bytes but counts as 3, since á is C3 A1.
    ++at;
    while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
    ++count;
  }
  return s.substr(0, at);
}

// Checks lead and continuation bytes only, which is enough to notice a name cut in the middle of a
// character.
bool validUTF8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 0xC3 >> 5 is 6, so 2 bytes; 0xE1 >> 4 is 14, so 3.
    // A continuation byte in this place gives 0 and is refused.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

TEST(DownloadIntegrity, LongNamesAreCutAtACharacterKeepingTheExtension) {
  struct {
    std::string in;
    std::string ext;
  } cases[] = {
      {longVietnameseName(300) + ".pdf", ".pdf"},
      {longVietnameseName(300), ""},
      {std::string(400, 'a') + ".tar", ".tar"},
      {longVietnameseName(80) + "." + std::string(200, 'e'), ""},  // an extension too long to keep
  };
  for (const auto& c : cases) {
    std::string out = safeLocalName(c.in);
    EXPECT_LE(out.size(), kMaxLocalNameBytes) << c.in;
    // File systems commonly allow 255 units per name. The part suffix and a namesake number up to
    // " (10000)", 8 bytes, must still fit after the cut.
    EXPECT_LE(out.size() + std::string(kPartSuffix).size() + std::string(" (10000)").size(), 255u);
    EXPECT_TRUE(validUTF8(out)) << out;
    if (!c.ext.empty()) {
      EXPECT_EQ(out.substr(out.size() - c.ext.size()), c.ext) << out;
    }
    // rfind from position 0 is a starts-with test: what precedes the kept extension must be an
    // unchanged beginning of the input. With an empty ext the whole result must be.
    EXPECT_EQ(c.in.rfind(out.substr(0, out.size() - c.ext.size()), 0), 0u) << out;
  }
  EXPECT_EQ(safeLocalName("ngắn.txt"), "ngắn.txt");
  // The part suffix is recognised in any case, since on a file system that ignores case it would
  // name the same file.
  EXPECT_EQ(safeLocalName("a.MAROVANE-PART"), "a_MAROVANE-PART");
}

// Names Windows would send to a device, or refuses, still land as files;
// names that differ only in what is refused become one name, and the
// download's namesake rule then keeps both files.
TEST(DownloadIntegrity, DeviceNamesAndRefusedCharactersGetSafeNames) {
  // The device name is matched without regard to case and only as the whole text before the first
  // dot: "con.txt" becomes "con_.txt", while "CONSOLE.txt" and "com10" stay. A final dot or space
  // is dropped, as Windows would drop it.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"CON", "CON_"},          {"con.txt", "con_.txt"}, {"Aux.tar.gz", "Aux_.tar.gz"},
      {"nul.", "nul_"},         {"COM1.log", "COM1_.log"}, {"lpt9", "lpt9_"},
      {"COM0.log", "COM0.log"}, {"CONSOLE.txt", "CONSOLE.txt"}, {"com10", "com10"},
      {"a:b", "a_b"},           {"a?b", "a_b"},          {"x.txt ", "x.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeLocalName(c.in), c.out) << c.in;
}

TEST(DownloadIntegrity, ThreeHundredCharacterVietnameseNameDownloads) {
  DownloadRun r;
  std::string name = longVietnameseName(300) + ".bin";
  // Guards the premise: a name that fits in 255 bytes would download without being shortened and
  // prove nothing.
  ASSERT_GT(name.size(), 255u);
  std::string want = generated(3, 5000);
  std::string id = r.google.addFile(name, "root", want);
  enqueueDownload(r.app, {id, name, 5000, false, ""}, r.dir.path());
  startTransferWorkers(r.app, 1);
  ASSERT_TRUE(transfer_test::eventually([&] {
    auto items = r.app.queue.entries();
    return !items.empty() && isFinished(transfer_test::statusOf(r.app, *items[0]));
  }));
  auto s = transfer_test::snap(r.app, *r.app.queue.entries()[0]);
  ASSERT_EQ(s.status, "completed") << s.errorMsg;
  // The saved name is the shortened one, so it is taken from the entry's destination rather than
  // from name.
  EXPECT_TRUE(r.dir.read(std::filesystem::u8path(s.destination).filename().string()) == want);
}

}  // namespace
