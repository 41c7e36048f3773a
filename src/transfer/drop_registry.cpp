/*
 * Tracks under one mutex how far each file of an incoming drop has got, without touching the disk
 * itself. A drop goes through open(), then a beginChunk() and endChunk() pair around each write,
 * then close() and planned(), which erases it. The writing flag reserves a file between the pair,
 * so the caller can write with the mutex released. cancel() and expire() erase only drops that are
 * not closed yet.
 */
#include "transfer/drop_registry.h"

#include <algorithm>

namespace marovane {

void DropRegistry::open(const std::string& id, std::string folderID, std::vector<DroppedFile> files,
                        MonoTime now) {
  Drop d;
  d.folderID = std::move(folderID);
  d.lastSeen = now;
  d.files.reserve(files.size());
  for (auto& f : files) d.files.push_back({std::move(f), 0, false});
  MutexLock lock(mu_);
  drops_[id] = std::move(d);
}

Error DropRegistry::beginChunk(const std::string& id, size_t index, int64_t offset, int64_t len, MonoTime now,
                               DroppedFile& file, bool& write, int64_t& received) {
  MutexLock lock(mu_);
  auto it = drops_.find(id);
  if (it == drops_.end() || it->second.closed)
    return {ErrorKind::NotFound, "Lượt thả file này đã kết thúc hoặc đã bị huỷ."};
  Drop& d = it->second;
  if (index >= d.files.size()) return Error::badInput("Không có file này trong lượt thả.");
  File& f = d.files[index];
  if (f.writing) return Error::badInput("File \"" + f.dropped.path + "\" đang được ghi dở.");
  // A chunk must start where the file's bytes end; one that came already
  // (sent again after a lost reply) is taken as it is.
  if (offset < 0 || len < 0 || offset > f.received)
    return Error::badInput("Phần dữ liệu của \"" + f.dropped.path + "\" đến sai thứ tự.");
  // offset lies between 0 and received here, so this subtraction cannot overflow as offset + len
  // could.
  if (len > f.dropped.size - offset)
    return Error::badInput("Dữ liệu của \"" + f.dropped.path + "\" dài hơn kích thước đã báo.");
  d.lastSeen = now;
  file = f.dropped;
  received = f.received;
  // With 100 bytes received, a chunk at 60 of length 30 ends at 90 and needs no write; one of
  // length 60 ends at 120 and is written whole, from 60.
  write = offset + len > f.received;
  f.writing = write;
  return {};
}

bool DropRegistry::endChunk(const std::string& id, size_t index, int64_t written) {
  MutexLock lock(mu_);
  auto it = drops_.find(id);
  if (it == drops_.end() || index >= it->second.files.size()) return false;
  File& f = it->second.files[index];
  f.writing = false;
  // A failed write passes 0 and leaves the count alone, so the same chunk can be sent again at the
  // same offset.
  if (written > f.received) f.received = written;
  return true;
}

Error DropRegistry::close(const std::string& id, std::string& folderID) {
  MutexLock lock(mu_);
  auto it = drops_.find(id);
  if (it == drops_.end() || it->second.closed)
    return {ErrorKind::NotFound, "Lượt thả file này đã kết thúc hoặc đã bị huỷ."};
  Drop& d = it->second;
  // An empty file passes without any chunk, as 0 equals 0.
  for (const File& f : d.files)
    if (f.writing || f.received != f.dropped.size)
      return Error::badInput("Chưa nhận đủ dữ liệu của \"" + f.dropped.path + "\".");
  d.closed = true;
  folderID = d.folderID;
  return {};
}

void DropRegistry::planned(const std::string& id) {
  MutexLock lock(mu_);
  drops_.erase(id);
}

bool DropRegistry::cancel(const std::string& id) {
  MutexLock lock(mu_);
  auto it = drops_.find(id);
  if (it == drops_.end() || it->second.closed) return false;
  drops_.erase(it);
  return true;
}

std::vector<std::string> DropRegistry::expire(MonoTime now, std::chrono::seconds idle) {
  std::vector<std::string> gone;
  MutexLock lock(mu_);
  for (auto it = drops_.begin(); it != drops_.end();) {
    const bool writing = std::any_of(it->second.files.begin(), it->second.files.end(),
                                     [](const File& f) { return f.writing; });
    // lastSeen is not renewed when a chunk ends, so a slow write is spared by its flag, not by its
    // time.
    if (!it->second.closed && !writing && now - it->second.lastSeen > idle) {
      gone.push_back(it->first);
      it = drops_.erase(it);
    } else {
      ++it;
    }
  }
  return gone;
}

bool DropRegistry::inUse(const std::string& id) {
  MutexLock lock(mu_);
  return drops_.count(id) > 0;
}

int64_t DropRegistry::bytesToCome() {
  int64_t n = 0;
  MutexLock lock(mu_);
  // Bytes of a chunk still being written count as to come until endChunk().
  for (const auto& [id, d] : drops_)
    if (!d.closed)
      for (const File& f : d.files) n += f.dropped.size - f.received;
  return n;
}

}  // namespace marovane
