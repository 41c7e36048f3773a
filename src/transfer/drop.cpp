// Drops from the computer: the bytes staged in the data folder, then the
// staged copies uploaded through the usual planning.
#include "transfer/drop.h"

#include <set>
#include <tuple>

#include "account/access_token.h"
#include "app/log.h"
#include "base/byte_count.h"
#include "base/utf8.h"
#include "persist/persist.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/download_names.h"
#include "transfer/queue.h"
#include "transfer/upload_plan.h"

namespace marovane {

namespace {

constexpr const char* kStagingFolder = "dropped";
constexpr int kFolderMode = 0700;  // the user's files, owner-only as the other data files
constexpr int kFileMode = 0600;
// A page that sent nothing for this long was closed midway.
constexpr std::chrono::seconds kIdleDrop{30 * 60};
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxNameBytes = 255;
// Beyond what Drive takes in one file (5 TB), and small enough that any
// drop's sum is a number.
constexpr int64_t kMaxFileBytes = int64_t(1) << 43;
constexpr const char* kSourcePrefix = "Thả từ máy tính: ";
constexpr const char* kCopyGone = "File thả từ máy tính không còn trên máy — hãy thả lại file.";

std::string stagingRoot(App& app) { return platform::nativepath::join(app.configDir(), kStagingFolder); }

bool isInside(const std::string& root, const std::string& path) {
  return path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == platform::kPathSeparator;
}

std::vector<std::string> pieces(std::string_view path) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    out.emplace_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return out;
    start = slash + 1;
  }
}

// The local path of a dropped path inside a drop's folder.
std::string localPathOf(const std::string& dropFolder, std::string_view dropped) {
  std::string out = dropFolder;
  for (const std::string& p : pieces(dropped)) out = platform::nativepath::join(out, p);
  return out;
}

// A folder upload leaves these out inside a folder (as the listing does):
// they are neither staged nor sent.
bool leftOutOfFolder(std::string_view dropped) {
  const std::vector<std::string> ps = pieces(dropped);
  for (size_t i = 1; i < ps.size(); ++i)
    if (platform::isHiddenName(ps[i]) || isWorkFileName(ps[i])) return true;
  return false;
}

std::string newDropID() {
  char bytes[16];
  if (!platform::secureRandom(bytes, sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (char b : bytes) {
    id += kHex[static_cast<unsigned char>(b) >> 4];
    id += kHex[static_cast<unsigned char>(b) & 15];
  }
  return id;
}

void removeDropFolder(const std::string& folder) {
  if (Error err = platform::removeTree(folder)) logLine(err.message() + " (" + err.detail() + ")");
}

// Two dropped paths that name one file, or a file and a folder at once.
Error checkDistinct(const DropPlan& plan) {
  std::set<std::string> files, folders;
  auto addParents = [&](const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      folders.insert(path.substr(0, slash));
  };
  for (const std::string& f : plan.folders) {
    folders.insert(f);
    addParents(f);
  }
  for (const DroppedFile& f : plan.files) {
    if (!files.insert(f.path).second)
      return Error::badInput("File \"" + f.path + "\" có hai lần trong lượt thả.");
    addParents(f.path);
  }
  for (const std::string& f : files)
    if (folders.count(f)) return Error::badInput("\"" + f + "\" vừa là file vừa là thư mục trong lượt thả.");
  return {};
}

Error checkSpace(App& app, const std::string& root, int64_t needed) {
  int64_t freeBytes = 0, total = 0;
  if (!platform::diskSpace(root, freeBytes, total)) return {};  // cannot be told: the writes will say
  needed += app.drops.bytesToCome();
  if (needed <= freeBytes) return {};
  return Error::localFile(
      "Ổ đĩa chứa dữ liệu của Marovane không đủ chỗ cho bản sao tạm của các file thả vào: cần " +
      formatBytes(needed) + ", còn trống " + formatBytes(freeBytes) +
      ". Hãy giải phóng bớt dung lượng, hoặc mở thư mục chứa file ở khung \"Máy của anh\" "
      "rồi bấm Tải lên.");
}

// The staging folder of a drop, its folders and its (empty) files. A name
// met twice (a disk that ignores case) is refused, so that two files never
// share one copy.
Error stage(const std::string& folder, const DropPlan& plan, const std::vector<bool>& left) {
  platform::makeDirs(folder, kFolderMode);
  if (!platform::isDirectory(folder)) return Error::localFile("Không tạo được thư mục tạm " + folder + ".");
  for (const std::string& f : plan.folders) {
    if (leftOutOfFolder(f)) continue;
    const std::string path = localPathOf(folder, f);
    platform::makeDirs(path, kFolderMode);
    if (!platform::isDirectory(path))
      return Error::localFile("Không tạo được thư mục tạm cho \"" + f + "\".");
  }
  for (size_t i = 0; i < plan.files.size(); ++i) {
    if (left[i]) continue;
    const std::string path = localPathOf(folder, plan.files[i].path);
    platform::makeDirs(platform::nativepath::dir(path), kFolderMode);
    if (platform::pathExists(path))
      return Error::badInput("Hai file trong lượt thả trùng tên trên ổ đĩa này: \"" + plan.files[i].path +
                             "\".");
    std::unique_ptr<platform::OutputFile> out;
    if (Error err = platform::openForWrite(path, false, kFileMode, out)) return err;
    if (Error err = out->close()) return err;
    // An empty file gets no chunk, which would set its time.
    if (plan.files[i].size == 0 && plan.files[i].modTime)
      std::ignore = platform::setModTime(path, *plan.files[i].modTime);
  }
  return {};
}

// Planning of a closed drop's top-level entries, as the upload of local
// paths plans them; then its staging folder keeps only what was queued.
void planDrop(App& app, const std::string& id, const std::vector<std::string>& paths,
              const std::string& folderID) {
  for (const std::string& p : paths) enqueueUpload(app, p, folderID);
  saveQueue(app);
  app.drops.planned(id);
  sweepDropped(app);
}

std::set<std::string> copiesNeeded(App& app, const std::string& root) {
  std::set<std::string> needed;
  for (const TransferItemPtr& e : app.queue.entries()) {
    if (e->isDownload() || !isInside(root, e->job.localPath)) continue;
    const TransferStatus s = app.queue.snapshot(*e).status();
    if (s == TransferStatus::Completed || s == TransferStatus::Skipped || s == TransferStatus::Cancelled) continue;
    needed.insert(e->job.localPath);
  }
  return needed;
}

// Removes what is not needed under folder; true when something stays.
bool sweepFolder(const std::string& folder, const std::set<std::string>& needed) {
  bool kept = false;
  for (const std::string& name : platform::listNames(folder)) {
    const std::string path = platform::nativepath::join(folder, name);
    if (platform::isDirectory(path)) {
      if (sweepFolder(path, needed) || !platform::removeEmptyFolder(path)) kept = true;
    } else if (needed.count(path)) {
      kept = true;
    } else if (Error err = platform::removeFile(path)) {
      logLine("Không xoá được bản sao tạm của file thả vào: " + err.message());
      kept = true;
    }
  }
  return kept;
}

}  // namespace

Error checkDroppedPath(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes || !isUtf8(path))
    return Error::badInput("Đường dẫn file thả vào không hợp lệ.");
  for (const std::string& p : pieces(path)) {
    if (p.size() > kMaxNameBytes || p.find('\\') != std::string::npos || !platform::diskTakesName(p))
      return Error::badInput("Tên \"" + std::string(path) + "\" không dùng được trên máy này.");
  }
  return {};
}

Error beginDrop(App& app, const DropPlan& plan, std::string& id, std::vector<size_t>& skipped) {
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;
  if (plan.files.empty() && plan.folders.empty()) return Error::badInput("Không có file nào được thả vào.");
  for (const DroppedFile& f : plan.files) {
    if (Error err = checkDroppedPath(f.path)) return err;
    if (f.size < 0 || f.size > kMaxFileBytes) return Error::badInput("File \"" + f.path + "\" quá lớn.");
  }
  for (const std::string& f : plan.folders)
    if (Error err = checkDroppedPath(f)) return err;
  if (Error err = checkDistinct(plan)) return err;

  std::vector<bool> left(plan.files.size());
  std::vector<DroppedFile> announced = plan.files;
  int64_t needed = 0;
  for (size_t i = 0; i < announced.size(); ++i) {
    left[i] = leftOutOfFolder(announced[i].path);
    if (left[i]) {
      skipped.push_back(i);
      announced[i].size = 0;  // nothing is to come
    }
    needed += announced[i].size;
  }

  const std::string root = stagingRoot(app);
  platform::makeDirs(root, kFolderMode);
  for (const std::string& gone : app.drops.expire(app.clock->monotonicNow(), kIdleDrop))
    removeDropFolder(platform::nativepath::join(root, gone));
  if (Error err = checkSpace(app, root, needed)) return err;

  id = newDropID();
  if (id.empty()) return Error::internal("Không tạo được mã cho lượt thả file.");
  // Known before its folder exists, so that a sweep leaves the folder alone.
  app.drops.open(id, plan.folderID, std::move(announced), app.clock->monotonicNow());
  const std::string folder = platform::nativepath::join(root, id);
  if (Error err = stage(folder, plan, left)) {
    app.drops.cancel(id);
    removeDropFolder(folder);
    return err;
  }
  return {};
}

Error receiveDropChunk(App& app, const std::string& id, size_t index, int64_t offset, std::string_view bytes,
                       int64_t& received) {
  const int64_t len = static_cast<int64_t>(bytes.size());
  DroppedFile file;
  bool write = false;
  if (Error err =
          app.drops.beginChunk(id, index, offset, len, app.clock->monotonicNow(), file, write, received))
    return err;
  if (!write) return {};
  const std::string folder = platform::nativepath::join(stagingRoot(app), id);
  const std::string path = localPathOf(folder, file.path);
  const bool last = offset + len == file.size;
  // Written in place: a chunk sent again after a failure writes the same
  // bytes at the same offset. The last one puts the file on the disk, as a
  // finished download is: an upload may start from it at once.
  Error err;
  {
    std::unique_ptr<platform::PartFile> out;
    err = platform::openPartFile(path, file.size, kFileMode, out);
    if (!err) err = out->writeAt(offset, bytes.data(), bytes.size());
    if (!err && last) err = out->sync();
    if (!err) err = out->close();
  }
  // Drive gets the time of the file that was dropped, as it gets a local
  // file's; a time that cannot be set leaves the copy's own.
  if (!err && last && file.modTime) std::ignore = platform::setModTime(path, *file.modTime);
  const int64_t written = err ? 0 : offset + len;
  if (!app.drops.endChunk(id, index, written)) {
    removeDropFolder(folder);  // cancelled while this chunk was written
    return {ErrorKind::NotFound, "Lượt thả file này đã bị huỷ."};
  }
  if (err) return err;
  received = written;
  return {};
}

Error finishDrop(App& app, const std::string& id, size_t& entries) {
  std::string token;
  if (Error err = getValidAccessToken(app, token)) return err;
  std::string folderID;
  if (Error err = app.drops.close(id, folderID)) return err;
  // The top of the drop's folder holds exactly what was dropped.
  const std::string folder = platform::nativepath::join(stagingRoot(app), id);
  std::vector<std::string> files, folders;
  for (const std::string& name : platform::listNames(folder)) {
    const std::string path = platform::nativepath::join(folder, name);
    (platform::isDirectory(path) ? folders : files).push_back(path);
  }
  entries = files.size() + folders.size();
  // As with local paths: files join the queue, and its file, before the
  // page hears they are queued; folders are walked (and made on Drive)
  // afterwards.
  for (const std::string& f : files) enqueueUpload(app, f, folderID);
  if (folders.empty()) {
    planDrop(app, id, {}, folderID);
    return {};
  }
  saveQueue(app);
  app.tasks.spawn(
      [&app, id, folders = std::move(folders), folderID] { planDrop(app, id, folders, folderID); });
  return {};
}

void cancelDrop(App& app, const std::string& id) {
  if (app.drops.cancel(id)) removeDropFolder(platform::nativepath::join(stagingRoot(app), id));
}

void sweepDropped(App& app) {
  const std::string root = stagingRoot(app);
  if (!platform::isDirectory(root)) return;
  // Drops not in use now were planned already, so their entries are in the
  // queue read after this: the other order could miss a drop's entries.
  std::vector<std::string> idle;
  for (const std::string& name : platform::listNames(root))
    if (!app.drops.inUse(name)) idle.push_back(name);
  const std::set<std::string> needed = copiesNeeded(app, root);
  for (const std::string& name : idle) {
    const std::string path = platform::nativepath::join(root, name);
    if (!platform::isDirectory(path)) {
      std::ignore = platform::removeFile(path);
    } else if (!sweepFolder(path, needed)) {
      platform::removeEmptyFolder(path);
    }
  }
}

void startDropSweep(App& app) {
  app.tasks.spawn([&app] { sweepDropped(app); });
}

void releaseDropped(App& app, const TransferItem& item) {
  if (item.isDownload()) return;
  const std::string root = stagingRoot(app);
  if (!isInside(root, item.job.localPath)) return;
  const TransferStatus status = app.queue.snapshot(item).status();
  if (status != TransferStatus::Completed && status != TransferStatus::Skipped &&
      status != TransferStatus::Cancelled)
    return;
  if (Error err = platform::removeFile(item.job.localPath)) {
    logLine("Không xoá được bản sao tạm của file thả vào: " + err.message());
    return;
  }
  // Its folders go with their last file, unless the drop is still being
  // planned (a folder not walked yet may look empty).
  const std::string rest = item.job.localPath.substr(root.size() + 1);
  if (app.drops.inUse(rest.substr(0, rest.find(platform::kPathSeparator)))) return;
  for (std::string p = platform::nativepath::dir(item.job.localPath); isInside(root, p);
       p = platform::nativepath::dir(p))
    if (!platform::removeEmptyFolder(p)) break;
}

Error droppedSourceError(App& app, const std::string& localPath, Error err) {
  if (!isInside(stagingRoot(app), localPath) || platform::pathExists(localPath)) return err;
  return Error::localFile(kCopyGone).withDetail(err.message());
}

std::string shownSource(App& app, const std::string& localPath) {
  const std::string root = stagingRoot(app);
  if (!isInside(root, localPath)) return localPath;
  const std::string rest = localPath.substr(root.size() + 1);
  const size_t sep = rest.find(platform::kPathSeparator);
  return sep == std::string::npos ? localPath : kSourcePrefix + rest.substr(sep + 1);
}

}  // namespace marovane
