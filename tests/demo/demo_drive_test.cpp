// The local demo Drive: its sample tree and its state folder, through the
// fake's real HTTP routes and real files on disk.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake/demo_drive.h"
#include "support/test_support.h"

namespace {

using fake::demo::DriveState;
using testing_support::TempDir;
const char* kFolder = "application/vnd.google-apps.folder";

// A demo Drive serving on loopback with its state in dir, as the program runs it.
struct DemoDrive {
  // Declared before state and so destroyed after it: state was opened on g and must not outlive
  // it.
  fake::FakeGoogle g;
  std::unique_ptr<DriveState> state;
  std::string error;

  // When the state is refused, state stays null, error says why and no server is started, so a
  // test checks state before it uses client().
  explicit DemoDrive(const std::string& dir) {
    state = DriveState::open(g, dir, error);
    if (!state) return;
    // Set before start(), so no request can change the tree without being saved. The hook captures
    // this and runs as part of the request, which is why a change is on disk by the time its
    // answer arrives.
    g.afterChange = [this] {
      std::string why;
      EXPECT_TRUE(state->save(why)) << why;
    };
    // Port 0 lets the system pick a free one; client() asks g.port() for it.
    g.start(0);
  }
  // Once the server is stopped, no request can call afterChange on a state that is being
  // destroyed. This also runs when start() was never reached, and again after a test's own stop(),
  // so stop() must allow both.
  ~DemoDrive() { g.stop(); }  // before the state goes
  httplib::Client client() {
    httplib::Client c("127.0.0.1", g.port());
    return c;
  }
  // Gives the first match in the order of files, or null. The pointer goes into g.files, so hold
  // g.mu while the server runs and copy what is needed before letting go.
  const fake::FakeFile* byName(const std::string& name) {
    for (const auto& [id, f] : g.files)
      if (f.name == name) return &f;
    return nullptr;
  }
};

// A missing file reads as an empty string, the same as an empty one; a test that needs the file to
// exist has to check that separately.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string out(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0, '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  return out;
}

// Maps each path to the file's bytes, so comparing two listings of one directory shows a file
// changed, added or removed. Directories themselves are not listed.
std::map<std::string, std::string> listing(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[e.path().string()] = readFile(e.path().string());
  return out;
}

TEST(DemoSampleDrive, IsRealisticAndTheSameAtEveryStart) {
  fake::FakeGoogle a, b;
  // The recipes map a file's ID to the short text its content is generated from.
  auto recipesA = fake::demo::seedSampleDrive(a);
  fake::demo::seedSampleDrive(b);

  size_t files = 0, folders = 0, docs = 0, noDownload = 0, shared = 0, inDrives = 0;
  std::set<std::string> types;
  size_t smallest = SIZE_MAX, largest = 0;
  for (const auto& [id, f] : a.files) {
    ASSERT_TRUE(b.files.count(id));
    EXPECT_EQ(f.name, b.files[id].name);
    EXPECT_EQ(f.content, b.files[id].content) << f.name;
    EXPECT_EQ(f.modifiedTime, b.files[id].modifiedTime);
    if (f.mimeType == kFolder) {
      ++folders;
    } else if (!f.hasSize) {
      // An entry without a size, such as a Google document, has no bytes of its own, so there is
      // no recipe to check.
      ++docs;
      EXPECT_TRUE(f.content.empty());
    } else {
      ++files;
      types.insert(f.mimeType);
      smallest = std::min(smallest, f.content.size());
      largest = std::max(largest, f.content.size());
      bool ok = false;
      // The recipe must give back the exact bytes, because after a restart sample content is made
      // again from it. at() throws when a file with a size has no recipe, which fails the test as
      // well.
      EXPECT_EQ(fake::demo::generateContent(recipesA.at(id), ok), f.content) << f.name;
      EXPECT_TRUE(ok);
    }
    if (!f.canDownload) ++noDownload;
    if (f.sharedWithMe) ++shared;
    // Counts what lies directly in a shared drive: the parent is then the drive's own ID. Reading
    // parents[0] needs every entry to have a parent.
    for (const auto& d : a.drives)
      if (f.parents[0] == d.id) ++inDrives;
  }
  // These are ranges, not exact counts, so the sample tree can be edited freely as long as it
  // keeps its variety.
  EXPECT_GE(files, 200u);
  EXPECT_LE(files, 600u);
  EXPECT_GE(folders, 10u);
  EXPECT_GE(docs, 3u);
  EXPECT_GE(noDownload, 1u);
  EXPECT_GE(shared, 3u);
  EXPECT_GE(a.drives.size(), 1u);
  EXPECT_GE(inDrives, 3u);
  EXPECT_GE(types.size(), 8u);
  // At least one file under 10,240 bytes and one over 4,194,304, so both small and large transfers
  // can be tried.
  EXPECT_LT(smallest, 10u * 1024);
  EXPECT_GT(largest, 4u * 1024 * 1024);

  // A shortcut to a folder, and one to a file reached by link only (its key).
  bool folderShortcut = false, keyedShortcut = false;
  for (const auto& [id, f] : a.files) {
    if (f.mimeType != fake::kShortcutMime) continue;
    // at() throws for a shortcut whose target is not in the tree, so a dangling one fails the
    // test.
    const auto& target = a.files.at(f.shortcutTarget);
    folderShortcut |= target.mimeType == kFolder;
    // Reached by link only: the target has a resource key but is neither owned by the user nor
    // shared with them.
    keyedShortcut |= !target.resourceKey.empty() && !target.ownedByMe && !target.sharedWithMe;
  }
  EXPECT_TRUE(folderShortcut);
  EXPECT_TRUE(keyedShortcut);

  // Folders nest at least three levels below My Drive.
  int deepest = 0;
  for (const auto& [id, f] : a.files) {
    int depth = 0;
    // Climbs by first parent until an ID is not an entry of files. Something inside A/B/C, where
    // A's parent is no entry, passes C, B and A and gets depth 3. A cycle of parents would never
    // end here. Since count(p) comes first, files[p] does not insert anything.
    for (std::string p = f.parents[0]; a.files.count(p); p = a.files[p].parents[0]) ++depth;
    deepest = std::max(deepest, depth);
  }
  EXPECT_GE(deepest, 3);
}

TEST(DemoDriveState, ChangesAreOnDiskWhenAnsweredAndComeBackAfterARestart) {
  TempDir tmp;
  const std::string dir = tmp.file("state");
  std::string folderID, uploadedID, renamedID, deletedID;
  // 307,207 bytes, an odd length, so a size rounded to whole blocks would show.
  const std::string upload(300 * 1024 + 7, 'u');
  {
    DemoDrive d(dir);
    ASSERT_TRUE(d.state) << d.error;
    auto c = d.client();
    auto made = c.Post("/drive/v3/files", R"({"name":"Thư mục mới","mimeType":"application/vnd.google-apps.folder","parents":["root"]})",
                       "application/json");
    ASSERT_TRUE(made);
    ASSERT_EQ(made->status, 200);
    folderID = nlohmann::json::parse(made->body)["id"];
    // Written before the answer: the file on disk already names it.
    EXPECT_NE(readFile(dir + "/drive.json").find("Thư mục mới"), std::string::npos);

    // A resumable upload takes two steps: this POST announces size and metadata and returns a
    // session address, then the bytes go there with PUT.
    httplib::Headers h = {{"X-Upload-Content-Length", std::to_string(upload.size())}};
    auto session = c.Post("/upload/drive/v3/files?uploadType=resumable", h,
                          R"({"name":"tải lên.bin","parents":[")" + folderID + R"("]})", "application/json");
    ASSERT_TRUE(session);
    std::string location = session->get_header_value("Location");
    // Location is a full URL, but the client already knows host and port, so only the part from
    // "/upload/" on is kept.
    location = location.substr(location.find("/upload/"));
    // Content-Range counts from zero and includes the last byte: 307,207 bytes are "bytes
    // 0-307206/307207".
    auto put = c.Put(location, {{"Content-Range", "bytes 0-" + std::to_string(upload.size() - 1) + "/" +
                                                      std::to_string(upload.size())}},
                     upload, "application/octet-stream");
    ASSERT_TRUE(put);
    ASSERT_EQ(put->status, 200);
    uploadedID = nlohmann::json::parse(put->body)["id"];

    {
      // The server's threads share g.files, hence the lock. It is released before the next
      // requests, whose handlers need it. Both names come from the sample tree and must be changed
      // here if they change there.
      std::lock_guard<std::mutex> lock(d.g.mu);
      renamedID = d.byName("Ghi chú cuộc họp.txt")->id;
      deletedID = d.byName("Âm nhạc")->id;
    }
    auto renamed = c.Patch("/drive/v3/files/" + renamedID, R"({"name":"Biên bản họp.txt"})", "application/json");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->status, 200);
    auto deleted = c.Delete("/drive/v3/files/" + deletedID);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->status, 204);
    d.g.stop();
  }

  DemoDrive again(dir);
  ASSERT_TRUE(again.state) << again.error;
  // Held to the end of the test, so newID() below must not lock mu itself. Declared after again,
  // it is released before that object stops its server.
  std::lock_guard<std::mutex> lock(again.g.mu);
  auto& files = again.g.files;
  ASSERT_TRUE(files.count(folderID));
  EXPECT_EQ(files[folderID].mimeType, kFolder);
  ASSERT_TRUE(files.count(uploadedID));
  EXPECT_EQ(files[uploadedID].content, upload);
  EXPECT_EQ(files[uploadedID].parents, std::vector<std::string>{folderID});
  // If the entry were missing, files[renamedID] would insert an empty one, and this comparison
  // would then fail.
  EXPECT_EQ(files[renamedID].name, "Biên bản họp.txt");
  EXPECT_FALSE(files[renamedID].content.empty());  // sample bytes made again
  EXPECT_FALSE(files.count(deletedID));
  // Deleting a folder takes its contents along; a child left behind would still name it as parent.
  for (const auto& [id, f] : files) EXPECT_NE(f.parents[0], deletedID) << f.name;
  // New ids never reuse persisted ones.
  EXPECT_FALSE(files.count(again.g.newID("file")));
  EXPECT_FALSE(files.count(again.g.newID("folder")));
}

TEST(DemoDriveState, DeletingAnUploadedFileRemovesItsBytesFromTheFolder) {
  TempDir tmp;
  const std::string dir = tmp.file("state");
  DemoDrive d(dir);
  ASSERT_TRUE(d.state) << d.error;
  auto c = d.client();
  auto session = c.Post("/upload/drive/v3/files?uploadType=resumable", {{"X-Upload-Content-Length", "5"}},
                        R"({"name":"a.txt"})", "application/json");
  ASSERT_TRUE(session);
  std::string location = session->get_header_value("Location");
  auto put = c.Put(location.substr(location.find("/upload/")), {{"Content-Range", "bytes 0-4/5"}}, "hello",
                   "application/octet-stream");
  ASSERT_TRUE(put);
  std::string id = nlohmann::json::parse(put->body)["id"];
  // The saved state names an uploaded file's bytes in "blob", a file name under blobs/. Sample
  // files carry a "recipe" instead.
  auto doc = nlohmann::json::parse(readFile(dir + "/drive.json"));
  std::string blob;
  for (const auto& f : doc["files"])
    if (f["id"] == id) blob = f["blob"];
  ASSERT_FALSE(blob.empty());
  EXPECT_EQ(readFile(dir + "/blobs/" + blob), "hello");

  // This only checks that an answer came; the two lines below check what the deletion did.
  ASSERT_TRUE(c.Delete("/drive/v3/files/" + id));
  EXPECT_FALSE(std::filesystem::exists(dir + "/blobs/" + blob));
  // Searched with its quotes, so that an ID which merely begins with this one does not count as a
  // match.
  EXPECT_EQ(readFile(dir + "/drive.json").find("\"" + id + "\""), std::string::npos);
}

TEST(DemoDriveState, AnUploadCutOffByARestartContinuesWhereItStopped) {
  TempDir tmp;
  const std::string dir = tmp.file("state");
  std::string bytes(200000, '\0');
  // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so bytes joined at a wrong
  // offset show up. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 in the low eight bits.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::string total = std::to_string(bytes.size());
  std::string target;
  {
    DemoDrive d(dir);
    ASSERT_TRUE(d.state) << d.error;
    auto c = d.client();
    auto session = c.Post("/upload/drive/v3/files?uploadType=resumable", {{"X-Upload-Content-Length", total}},
                          R"({"name":"dở dang.bin"})", "application/json");
    ASSERT_TRUE(session);
    target = session->get_header_value("Location");
    target = target.substr(target.find("/upload/"));
    auto half = c.Put(target, {{"Content-Range", "bytes 0-79999/" + total}}, bytes.substr(0, 80000),
                      "application/octet-stream");
    ASSERT_TRUE(half);
    // 308 means the session waits for more. Bytes 0 to 79,999 are now acknowledged and must
    // survive the restart.
    EXPECT_EQ(half->status, 308);
  }
  // A save cut short after the bytes but before the state: more bytes on
  // disk than recorded, which were never acknowledged.
  std::ofstream(dir + "/sessions/" + target.substr(target.rfind('=') + 1), std::ios::app) << "xyz";

  // The session's file holds 80,003 bytes against 80,000 recorded; opening must go by the record
  // and drop the extra three.
  DemoDrive again(dir);
  ASSERT_TRUE(again.state) << again.error;
  auto c = again.client();
  auto status = c.Put(target, {{"Content-Range", "bytes */" + total}}, "", "application/octet-stream");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, 308);
  // The end is included, so 79999 means 80,000 bytes are held and the next chunk starts at 80000.
  EXPECT_EQ(status->get_header_value("Range"), "bytes=0-79999");
  auto rest = c.Put(target, {{"Content-Range", "bytes 80000-199999/" + total}}, bytes.substr(80000),
                    "application/octet-stream");
  ASSERT_TRUE(rest);
  ASSERT_EQ(rest->status, 200);
  const std::string id = nlohmann::json::parse(rest->body)["id"];
  {
    std::lock_guard<std::mutex> lock(again.g.mu);
    EXPECT_EQ(again.g.files[id].content, bytes);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/sessions"));  // the bytes live with the file now
}

TEST(DemoDriveState, ADamagedStateIsRefusedClearlyAndLeftAsItWas) {
  struct Case {
    // what labels the case in the trace; reason is the part of the error message that belongs to
    // this damage alone.
    const char* what;
    std::function<void(const std::string& dir)> damage;
    const char* reason;
  };
  // Parses and writes the whole document back, so the file stays valid JSON and the edit is the
  // only thing wrong with it.
  auto editDoc = [](const std::string& dir, const std::function<void(nlohmann::json&)>& edit) {
    auto doc = nlohmann::json::parse(readFile(dir + "/drive.json"));
    edit(doc);
    std::ofstream(dir + "/drive.json", std::ios::binary | std::ios::trunc) << doc.dump();
  };
  // The message counts entries from one, so damaging files[3] is reported as entry 4.
  const std::vector<Case> cases = {
      {"cut short", [](const std::string& dir) { std::filesystem::resize_file(dir + "/drive.json", 5000); },
       "không phải JSON hợp lệ"},
      {"another program's file",
       [&](const std::string& dir) { editDoc(dir, [](nlohmann::json& j) { j["format"] = 2; }); },
       "không phải tệp trạng thái của Drive mẫu"},
      {"an entry of the wrong shape",
       [&](const std::string& dir) { editDoc(dir, [](nlohmann::json& j) { j["files"][3]["name"] = 7; }); },
       "mục 4 của \"files\" sai dạng"},
      {"a blob gone",
       [](const std::string& dir) {
         // Only the bytes go; drive.json still lists the uploaded file, and the error has to name
         // it.
         for (const auto& e : std::filesystem::directory_iterator(dir + "/blobs")) std::filesystem::remove(e.path());
       },
       "thiếu dữ liệu của tệp \"giữ.txt\""},
      {"a bad recipe",
       [&](const std::string& dir) {
         editDoc(dir, [](nlohmann::json& j) {
           for (auto& f : j["files"])
             if (f.contains("recipe")) f["recipe"] = "jpg:1";
         });
       },
       "công thức nội dung sai"},
  };
  // One sound state with an uploaded file, copied for each damage.
  TempDir sound;
  {
    // The block ends the server and gives up the state before the folder is copied below.
    DemoDrive d(sound.file("state"));
    ASSERT_TRUE(d.state) << d.error;
    auto http = d.client();
    auto session = http.Post("/upload/drive/v3/files?uploadType=resumable", {{"X-Upload-Content-Length", "3"}},
                             R"({"name":"giữ.txt"})", "application/json");
    ASSERT_TRUE(session);
    std::string location = session->get_header_value("Location");
    ASSERT_TRUE(http.Put(location.substr(location.find("/upload/")), {{"Content-Range", "bytes 0-2/3"}}, "abc",
                         "application/octet-stream"));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    const std::string dir = tmp.file("state");
    // Each case damages its own copy, so no damage carries over into the next one.
    std::filesystem::copy(sound.file("state"), dir, std::filesystem::copy_options::recursive);
    c.damage(dir);
    // Taken after the damage and before opening: a refused open may not repair, rewrite or add a
    // file.
    const auto before = listing(dir);

    fake::FakeGoogle g;
    std::string error;
    auto state = DriveState::open(g, dir, error);
    EXPECT_FALSE(state);
    EXPECT_NE(error.find(dir + "/drive.json bị hỏng"), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_NE(error.find("Tệp được giữ nguyên"), std::string::npos) << error;
    // Nothing may be half loaded: the entries before the bad one must not stay in the fake either.
    EXPECT_TRUE(g.files.empty());
    EXPECT_EQ(listing(dir), before);
  }
}

TEST(DemoDriveState, RefusesBlobsWithoutTheirStateAndASecondProcess) {
  TempDir tmp;
  const std::string dir = tmp.file("state");
  {
    DemoDrive first(dir);
    ASSERT_TRUE(first.state) << first.error;
    fake::FakeGoogle g;
    std::string error;
    // Both opens happen in one process, so the lock has to work there too. A classic fcntl record
    // lock would not, as it never conflicts within its own process.
    EXPECT_FALSE(DriveState::open(g, dir, error));
    EXPECT_NE(error.find("đang được một Drive mẫu khác dùng"), std::string::npos) << error;
    EXPECT_TRUE(g.files.empty());
  }
  {
    DemoDrive reopened(dir);  // the lock went with the first
    EXPECT_TRUE(reopened.state) << reopened.error;
  }

  // Blobs without drive.json are uploads whose names are lost. Starting over with a new sample
  // tree would hide that, so open() must refuse and create nothing.
  std::filesystem::remove(dir + "/drive.json");
  tmp.write("state/blobs/file9", "đã tải lên");
  fake::FakeGoogle g;
  std::string error;
  EXPECT_FALSE(DriveState::open(g, dir, error));
  EXPECT_NE(error.find("thiếu drive.json"), std::string::npos) << error;
  EXPECT_EQ(tmp.read("state/blobs/file9"), "đã tải lên");
  EXPECT_FALSE(std::filesystem::exists(dir + "/drive.json"));
}

TEST(DemoDrive, IsNotPartOfTheProductBinary) {
  const std::string binary = readFile(testing_support::binaryPath());
  // readFile gives an empty string for a missing file, and no text is found in that; without this
  // check a wrong path would pass.
  ASSERT_GT(binary.size(), 100000u);
  for (std::string text : {"marovane-demo-drive", "marovane-demo-secret", "fake_google listening on"}) {
    // search returns end() when the text does not occur. The searcher skips ahead through the
    // binary instead of comparing at every byte.
    std::boyer_moore_horspool_searcher find(text.begin(), text.end());
    EXPECT_EQ(std::search(binary.begin(), binary.end(), find), binary.end()) << text;
  }
}

}  // namespace
