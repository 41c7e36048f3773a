// The demo Drive's state folder: loaded whole or not at all, written after
// every change before the change is answered, never over a file it could not
// read.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "fake/demo_drive.h"

namespace fake::demo {
namespace {

using json = nlohmann::json;
// Keeps the demo service's state in a locked folder and brings it back at the next start. open
// takes the lock, then either has load read drive.json into the service or seeds the sample tree
// and saves it. Both ways end in persist, which turns the state into text under the service's
// mutex and, when asked and when the text has changed, writes new bytes, then the document, then
// removes what it no longer names. recipes_, blobs_ and sessionSizes_ tell persist which bytes
// need no writing, so they must be filled before it runs.
const char* kFormat = "marovane-demo-drive";
// load accepts this number only, so raising it refuses every state saved before. A new member that
// has a default when absent needs no new number.
constexpr int kVersion = 1;

std::string sysError() { return std::strerror(errno); }

// Makes each prefix that ends before a slash, then the whole path: "/a/b" gives "/a" and "/a/b".
// Starting at 1 skips the empty prefix before a leading slash.
bool makeDirs(const std::string& dir, std::string& error) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      error = "không tạo được thư mục " + part + ": " + sysError();
      return false;
    }
  }
  return true;
}

// Temporary sibling, flushed, renamed over, then the folder flushed.
bool writeAtomic(const std::string& dir, const std::string& name, const std::string& data, std::string& error) {
  // The temporary file sits in the same folder because rename can replace a file in one step only
  // within one file system.
  const std::string path = dir + "/" + name, tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "không ghi được " + tmp + ": " + sysError();
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on from
  // done. Empty data still gives an empty file.
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // Without the flush before the rename, a crash could leave the final name on data that never
  // reached the disk.
  bool ok = done == data.size() && ::fsync(fd) == 0;
  if (!ok) error = "không ghi được " + tmp + ": " + sysError();
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "không đổi tên được " + tmp + ": " + sysError();
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself lasts through a power cut only once the folder is flushed. The new file is
  // already in place, so the outcome here does not change the return value.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

// 1: read; 0: absent; -1: error.
int readWhole(const std::string& path, std::string& out, std::string& error) {
  struct stat st;
  // Only ENOENT counts as absent. Other failures go on to the open below and come back as an
  // error, so a state that exists but cannot be read is not taken for a new folder and seeded
  // over.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "không đọc được " + path + ": " + sysError();
    return -1;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    error = "không đọc được " + path;
    return -1;
  }
  out = buf.str();
  return 1;
}

bool hasEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool any = false;
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) any = true;
  ::closedir(d);
  return any;
}

// A file name for a blob: the id when it is a plain name, else its hex.
std::string blobName(const std::string& id) {
  bool plain = !id.empty() && id.size() <= 100 && id[0] != '.';
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '.') plain = false;
  if (plain) return id;
  static const char* hex = "0123456789abcdef";
  // Plain names hold no underscore, so the x_ names cannot clash with them: the id "a_b" becomes
  // "x_615f62".
  std::string out = "x_";
  for (unsigned char c : id) (out += hex[c >> 4]) += hex[c & 15];
  return out;
}

// Tests a name read from drive.json before it is joined to a path: with no slash and no leading
// dot it stays directly inside its folder. The underscore is allowed for the x_ names of blobName.
bool plainBlobName(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.size() > 210) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
  return true;
}

// What persist copies out under the service's mutex, so that the slow disk writes can run after
// the mutex is released.
struct Snapshot {
  std::string text;
  std::vector<std::pair<std::string, std::string>> newBlobs;  // id, content
  std::map<std::string, std::string> newNames;                 // id -> blob name
  std::set<std::string> ids;
  std::vector<std::pair<std::string, std::string>> sessionData;  // id, bytes received
  // Also holds sessions whose bytes are already on disk, unlike sessionData, so that the clean-up
  // spares their files.
  std::set<std::string> sessionsWithData;
};

}  // namespace

std::unique_ptr<DriveState> DriveState::open(FakeGoogle& g, const std::string& dirIn, std::string& error) {
  std::string dir = dirIn;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || !makeDirs(dir, error) || !makeDirs(dir + "/blobs", error) ||
      !makeDirs(dir + "/sessions", error)) {
    if (dir.empty()) error = "chưa chỉ thư mục trạng thái";
    return nullptr;
  }
  const std::string lockPath = dir + "/lock";
  // Close-on-exec matters because a child process that inherited the descriptor would keep the
  // lock alive after this process ends.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "không mở được " + lockPath + ": " + sysError();
    return nullptr;
  }
  // A second start fails at once instead of waiting. The system drops the lock when its holder
  // ends, so a lock file left behind blocks nobody.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    error = "thư mục " + dir + " đang được một Drive mẫu khác dùng";
    ::close(fd);
    return nullptr;
  }
  // From here the object owns fd, and each later failure closes it through the destructor. The
  // private constructor rules out make_unique.
  std::unique_ptr<DriveState> s(new DriveState(g, dir, fd));
  std::string text;
  int found = readWhole(s->stateFile(), text, error);
  if (found < 0) return nullptr;
  if (found == 1) {
    if (!s->load(text, error)) {
      error = "tệp trạng thái " + s->stateFile() + " bị hỏng (" + error +
              "). Tệp được giữ nguyên; hãy chuyển nó sang chỗ khác để bắt đầu lại với Drive mẫu ban đầu";
      return nullptr;
    }
    return s;
  }
  // Blobs without a document mean a state that lost its drive.json, not a new folder. A first
  // start cut short does not end up here, since sample files are saved as recipes and not as
  // blobs.
  if (hasEntries(dir + "/blobs")) {
    error = "thư mục " + dir + " có dữ liệu tệp (blobs) nhưng thiếu drive.json; dữ liệu được giữ nguyên. "
            "Hãy chuyển thư mục này sang chỗ khác để bắt đầu lại với Drive mẫu ban đầu";
    return nullptr;
  }
  // Must be set before the save, or persist would write a blob for every sample file.
  s->recipes_ = seedSampleDrive(g);
  if (!s->save(error)) return nullptr;
  return s;
}

DriveState::~DriveState() {
  // Closing the descriptor releases the lock. Nothing is written here, so changes since the last
  // save are lost.
  if (lockFD_ >= 0) ::close(lockFD_);
}

bool DriveState::load(const std::string& text, std::string& error) {
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "không phải JSON hợp lệ";
    return false;
  }
  if (!j.contains("format") || j["format"] != kFormat) {
    error = "không phải tệp trạng thái của Drive mẫu";
    return false;
  }
  // On a non-const object a missing member reads as null, which is no integer, so a state without
  // a version is refused too.
  if (!j["version"].is_number_integer() || j["version"].get<int>() != kVersion) {
    error = "phiên bản " + j["version"].dump() + " không được hỗ trợ";
    return false;
  }
  // Everything is gathered in locals first, so a bad file, drive or upload entry returns before g_
  // is touched.
  std::map<std::string, FakeFile> files;
  std::map<std::string, std::string> recipes, blobs;
  std::vector<SharedDrive> drives;
  std::vector<std::string> permissions;
  std::map<std::string, std::string> refreshTokens;
  std::map<std::string, UploadSession> sessions;
  std::map<std::string, size_t> sessionSizes;
  // Position in "files", counted from 1, for the error messages. It goes back to 0 after that
  // loop, so the catch shows the library's own text for later errors.
  size_t at = 0;
  try {
    for (const json& e : j.at("files")) {
      ++at;
      FakeFile f;
      f.id = e.at("id").get<std::string>();
      f.name = e.at("name").get<std::string>();
      f.mimeType = e.at("mimeType").get<std::string>();
      f.parents = e.at("parents").get<std::vector<std::string>>();
      f.modifiedTime = e.at("modifiedTime").get<std::string>();
      f.trashed = e.at("trashed").get<bool>();
      f.canDownload = e.at("canDownload").get<bool>();
      f.sharedWithMe = e.at("sharedWithMe").get<bool>();
      f.hasSize = e.at("hasSize").get<bool>();
      if (e.contains("webViewLink")) f.webViewLink = e["webViewLink"].get<std::string>();
      // Members added later: a state written before them reads as before.
      f.ownedByMe = e.value("ownedByMe", !f.sharedWithMe);
      f.abusive = e.value("abusive", false);
      f.resourceKey = e.value("resourceKey", std::string());
      f.shortcutTarget = e.value("shortcutTarget", std::string());
      if (f.id.empty() || files.count(f.id)) {
        error = "mã tệp trống hoặc trùng ở mục " + std::to_string(at);
        return false;
      }
      if (e.contains("recipe")) {
        bool ok = false;
        recipes[f.id] = e["recipe"].get<std::string>();
        f.content = generateContent(recipes[f.id], ok);
        if (!ok) {
          error = "công thức nội dung sai ở tệp \"" + f.name + "\"";
          return false;
        }
      } else if (e.contains("blob")) {
        const std::string name = e["blob"].get<std::string>();
        if (!plainBlobName(name)) {
          error = "tên dữ liệu sai ở tệp \"" + f.name + "\"";
          return false;
        }
        if (readWhole(dir_ + "/blobs/" + name, f.content, error) != 1) {
          error = "thiếu dữ liệu của tệp \"" + f.name + "\" (blobs/" + name + ")";
          return false;
        }
        blobs[f.id] = name;
      }
      files[f.id] = std::move(f);
    }
    at = 0;
    for (const json& d : j.at("drives"))
      drives.push_back({d.at("id").get<std::string>(), d.at("name").get<std::string>()});
    for (const json& u : j.value("uploads", json::array())) {
      UploadSession us;
      us.id = u.at("id").get<std::string>();
      us.name = u.at("name").get<std::string>();
      us.parent = u.at("parent").get<std::string>();
      us.mimeType = u.at("mimeType").get<std::string>();
      us.total = u.at("total").get<int64_t>();
      us.expired = u.at("expired").get<bool>();
      us.expiredStatus = u.at("expiredStatus").get<int>();
      us.fileID = u.at("fileID").get<std::string>();
      const size_t received = u.at("received").get<size_t>();
      if (received > 0) {
        const std::string name = u.at("data").get<std::string>();
        // A save cut short may have written more bytes than the state
        // records: those were never acknowledged.
        if (!plainBlobName(name) || readWhole(dir_ + "/sessions/" + name, us.data, error) != 1 ||
            us.data.size() < received) {
          error = "thiếu dữ liệu của phiên tải lên \"" + us.name + "\" (sessions/" + name + ")";
          return false;
        }
        // With 150 bytes on disk and 100 recorded, the session resumes at 100.
        us.data.resize(received);
        sessionSizes[us.id] = received;
      }
      sessions[us.id] = std::move(us);
    }
    permissions = j.at("permissions").get<std::vector<std::string>>();
    refreshTokens = j.at("refreshTokens").get<std::map<std::string, std::string>>();
    std::lock_guard<std::mutex> lock(g_.mu);
    g_.files = std::move(files);
    g_.uploads = std::move(sessions);
    g_.drives = std::move(drives);
    g_.permissions = std::move(permissions);
    g_.refreshTokens = std::move(refreshTokens);
    g_.lastAccessToken = j.at("accessToken").get<std::string>();
    g_.nextID = j.at("nextID").get<int64_t>();
    g_.userName = j.at("user").at("name").get<std::string>();
    g_.userEmail = j.at("user").at("email").get<std::string>();
    g_.quotaLimit = j.at("quotaLimit").get<int64_t>();
  } catch (const json::exception& e) {
    error = at ? "mục " + std::to_string(at) + " của \"files\" sai dạng" : std::string("sai dạng: ") + e.what();
    return false;
  }
  recipes_ = std::move(recipes);
  blobs_ = std::move(blobs);
  sessionSizes_ = std::move(sessionSizes);
  // What is on disk is current: the first change writes, not the start.
  return persist(false, error);
}

bool DriveState::save(std::string& error) { return persist(true, error); }

bool DriveState::persist(bool write, std::string& error) {
  // Held through the disk writes too, so an older snapshot cannot be written after a newer one.
  std::lock_guard<std::mutex> lock(saveMu_);
  Snapshot snap;
  {
    std::lock_guard<std::mutex> glock(g_.mu);
    json files = json::array();
    int64_t usage = 0;
    for (const auto& [id, f] : g_.files) {
      json e = {{"id", f.id},
                {"name", f.name},
                {"mimeType", f.mimeType},
                {"parents", f.parents},
                {"modifiedTime", f.modifiedTime},
                {"trashed", f.trashed},
                {"canDownload", f.canDownload},
                {"sharedWithMe", f.sharedWithMe},
                {"hasSize", f.hasSize}};
      if (!f.webViewLink.empty()) e["webViewLink"] = f.webViewLink;
      e["ownedByMe"] = f.ownedByMe;
      if (f.abusive) e["abusive"] = true;
      if (!f.resourceKey.empty()) e["resourceKey"] = f.resourceKey;
      if (!f.shortcutTarget.empty()) e["shortcutTarget"] = f.shortcutTarget;
      // A recipe is enough to make the bytes again, so it comes first. Other content is named by
      // its blob, and an empty file gets neither member and loads as empty.
      if (auto r = recipes_.find(id); r != recipes_.end()) {
        e["recipe"] = r->second;
      } else if (!f.content.empty()) {
        auto b = blobs_.find(id);
        // The id alone decides, so bytes are written once per id. New names stay in the snapshot
        // until their write succeeds, so a failed save tries them again.
        if (b == blobs_.end()) {
          snap.newNames[id] = blobName(id);
          snap.newBlobs.emplace_back(id, f.content);
          e["blob"] = snap.newNames[id];
        } else {
          e["blob"] = b->second;
        }
      }
      if (f.ownedByMe) usage += static_cast<int64_t>(f.content.size());
      snap.ids.insert(id);
      files.push_back(std::move(e));
    }
    // Upload sessions outlive a restart, as Google's do, so that an upload
    // cut off by it continues; a finished one stays while its file does.
    json uploads = json::array();
    for (const auto& [id, u] : g_.uploads) {
      if (!u.fileID.empty() && !g_.files.count(u.fileID)) continue;
      json e = {{"id", u.id},
                {"name", u.name},
                {"parent", u.parent},
                {"mimeType", u.mimeType},
                {"total", u.total},
                {"expired", u.expired},
                {"expiredStatus", u.expiredStatus},
                {"fileID", u.fileID},
                {"received", u.data.size()}};
      if (!u.data.empty()) {
        e["data"] = blobName(id);
        snap.sessionsWithData.insert(id);
        auto w = sessionSizes_.find(id);
        // Only lengths are compared, which relies on received bytes being added at the end and not
        // changed in place.
        if (w == sessionSizes_.end() || w->second != u.data.size()) snap.sessionData.emplace_back(id, u.data);
      }
      uploads.push_back(std::move(e));
    }
    json drives = json::array();
    for (const auto& d : g_.drives) drives.push_back({{"id", d.id}, {"name", d.name}});
    json doc = {{"format", kFormat},
                {"version", kVersion},
                {"nextID", g_.nextID.load()},
                {"user", {{"name", g_.userName}, {"email", g_.userEmail}}},
                {"quotaLimit", g_.quotaLimit},
                {"drives", drives},
                {"files", files},
                {"uploads", uploads},
                {"permissions", g_.permissions},
                {"refreshTokens", g_.refreshTokens},
                {"accessToken", g_.lastAccessToken}};
    g_.quotaUsage = usage;
    // JSON objects are written with sorted keys and the files come from a sorted map, so an
    // unchanged state gives the same text and the comparison below holds.
    snap.text = doc.dump(1) + "\n";
  }
  // After a load the snapshot counts as already written, so the next line returns and later saves
  // compare against it.
  if (!write) lastSaved_ = snap.text;
  if (snap.text == lastSaved_) return true;
  // Bytes before the document that names them.
  for (const auto& [id, content] : snap.newBlobs) {
    // A failure here leaves the old drive.json with all its blobs. Those already written are
    // recorded in blobs_, so the next try skips them.
    if (!writeAtomic(dir_ + "/blobs", snap.newNames[id], content, error)) return false;
    blobs_[id] = snap.newNames[id];
  }
  for (const auto& [id, data] : snap.sessionData) {
    if (!writeAtomic(dir_ + "/sessions", blobName(id), data, error)) return false;
    sessionSizes_[id] = data.size();
  }
  // The new state counts from this rename on; a crash before it leaves the previous document to
  // load.
  if (!writeAtomic(dir_, "drive.json", snap.text, error)) return false;
  lastSaved_ = snap.text;
  // Must follow the new document, because the old one may still name these blobs.
  for (auto it = blobs_.begin(); it != blobs_.end();) {
    if (snap.ids.count(it->first)) {
      ++it;
      continue;
    }
    ::unlink((dir_ + "/blobs/" + it->second).c_str());
    it = blobs_.erase(it);
  }
  for (auto it = sessionSizes_.begin(); it != sessionSizes_.end();) {
    if (snap.sessionsWithData.count(it->first)) {
      ++it;
      continue;
    }
    ::unlink((dir_ + "/sessions/" + blobName(it->first)).c_str());
    it = sessionSizes_.erase(it);
  }
  // Recipes have no file of their own, so dropping the map entry is enough.
  for (auto it = recipes_.begin(); it != recipes_.end();) it = snap.ids.count(it->first) ? std::next(it) : recipes_.erase(it);
  return true;
}

}  // namespace fake::demo
