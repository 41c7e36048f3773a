// Part files: made exactly the size asked, written at any offset from
// several threads, bytes already there kept when opened again.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "support/test_support.h"

using namespace marovane;

namespace {

// Exercises the file layer on real files in a temporary folder: part files opened at a set size
// and written by offset, syncing by path, and renaming without overwriting. Calls return an Error
// that tests true on failure, so ASSERT_FALSE around a call means it succeeded. Contents are read
// back only after close().
TEST(PartFile, TakesTheSizeAskedAndKeepsWhatIsThere) {
  testing_support::TempDir dir;
  struct Case {
    const char* what;
    std::string before;  // "" : no file
    int64_t size;
    std::string after;
  } cases[] = {
      {"new file", "", 6, std::string(6, '\0')},
      {"shorter file extended", "abc", 5, std::string("abc\0\0", 5)},
      {"longer file cut", "abcdefgh", 4, "abcd"},
      {"same size kept", "abcd", 4, "abcd"},
  };
  for (const Case& c : cases) {
    std::string path = dir.file(c.what);
    // An empty `before` creates nothing, so openPartFile() has to make the file and fill its 6
    // bytes with zeros.
    if (!c.before.empty()) dir.write(c.what, c.before);
    std::unique_ptr<platform::PartFile> f;
    ASSERT_FALSE(platform::openPartFile(path, c.size, 0644, f)) << c.what;
    ASSERT_FALSE(f->close());
    EXPECT_EQ(dir.read(c.what), c.after) << c.what;
  }
}

// Four threads share one PartFile, each filling its own 65536-byte block with its own letter,
// 262144 bytes in all. A write that depended on a shared file position would land in another
// thread's block.
TEST(PartFile, ThreadsWriteTheirOwnOffsets) {
  testing_support::TempDir dir;
  std::string path = dir.file("p");
  const int kThreads = 4, kBlock = 1 << 16;
  std::unique_ptr<platform::PartFile> f;
  ASSERT_FALSE(platform::openPartFile(path, kThreads * kBlock, 0644, f));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::string block(kBlock, static_cast<char>('a' + t));
      // Back to front in small pieces, so writes of the threads interleave.
      for (int at = kBlock - 1024; at >= 0; at -= 1024) EXPECT_FALSE(f->writeAt(t * kBlock + at, block.data(), 1024));
    });
  // All writers must be done before the sync and the close.
  for (auto& t : threads) t.join();
  ASSERT_FALSE(f->sync());
  ASSERT_FALSE(f->close());
  std::string got = dir.read("p");
  ASSERT_EQ(got.size(), static_cast<size_t>(kThreads * kBlock));
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(got.substr(static_cast<size_t>(t * kBlock), kBlock), std::string(kBlock, static_cast<char>('a' + t)));
}

// The message has to name the path that failed, since that is what the user can act on.
TEST(PartFile, AnUnwritableFolderIsAClearError) {
  std::unique_ptr<platform::PartFile> f;
  Error err = platform::openPartFile("/nonexistent-folder/x.part", 10, 0644, f);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find("Không mở được /nonexistent-folder/x.part"), std::string::npos) << err.message();
}

// A finished download is synced by its path after its writer has closed;
// a path with no file is a clear error.
TEST(SyncFile, SyncsAClosedFileByItsPath) {
  testing_support::TempDir dir;
  std::unique_ptr<platform::OutputFile> out;
  ASSERT_FALSE(platform::openForWrite(dir.file("done"), false, 0644, out));
  const std::string data(3 << 20, 'x');
  ASSERT_FALSE(out->write(data.data(), data.size()));
  ASSERT_FALSE(out->close());
  Error err = platform::syncFile(dir.file("done"));
  EXPECT_FALSE(err) << err.message();
  // A plain comparison keeps 3 MiB of data out of the log when it fails.
  EXPECT_TRUE(dir.read("done") == data);

  err = platform::syncFile(dir.file("none"));
  ASSERT_TRUE(err);
  // rfind() with position 0 matches only at the start, so the message must begin with this text.
  EXPECT_EQ(err.message().rfind("Không mở được " + dir.file("none"), 0), 0u) << err.message();
}

// A taken name gives an error that isNameTaken() recognises and leaves both files as they were; a
// free one moves the file, so the old name is gone.
TEST(RenameNoReplace, MovesOnlyToAFreeName) {
  testing_support::TempDir dir;
  dir.write("a", "A");
  dir.write("b", "B");
  Error err = platform::renameNoReplace(dir.file("a"), dir.file("b"));
  EXPECT_TRUE(err.isNameTaken()) << err.message();
  EXPECT_EQ(dir.read("a"), "A");
  EXPECT_EQ(dir.read("b"), "B");
  EXPECT_TRUE(platform::renameNoReplace(dir.file("a"), dir.file("c")).ok());
  EXPECT_EQ(dir.read("c"), "A");
  EXPECT_FALSE(std::filesystem::exists(dir.file("a")));
}

}  // namespace
