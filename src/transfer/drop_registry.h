// The drops from the computer that the program is receiving: what each
// announced and how much of each file has come. In memory only: a drop cut
// off by a restart is not continued.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"

namespace marovane {

// One file of a drop: its path as dropped ('/' between the pieces), the
// size the page announced and the file's modification time, when the page
// gave one (its copy gets it, and Drive from the copy).
struct DroppedFile {
  std::string path;
  int64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> modTime;
};

class DropRegistry {
 public:
  using MonoTime = std::chrono::steady_clock::time_point;

  // A drop being received, with the Drive folder it goes to.
  void open(const std::string& id, std::string folderID, std::vector<DroppedFile> files, MonoTime now) EXCLUDES(mu_);

  // A chunk of file `index` at offset, len bytes long. On success file is
  // what was announced of it and received how many of its bytes have come;
  // with `write` the file is the caller's until endChunk(), without it
  // these bytes came already (a chunk sent again) and nothing is to be
  // done. Fails when the drop is not being received (NotFound), or for an
  // index, offset or length that does not fit what was announced, or a
  // file another chunk is being written to (BadInput).
  Error beginChunk(const std::string& id, size_t index, int64_t offset, int64_t len, MonoTime now,
                   DroppedFile& file, bool& write, int64_t& received) EXCLUDES(mu_);
  // Ends the chunk begun on file index; written is what reached the disk
  // (0 after a failure). False when the drop went meanwhile (cancelled):
  // the caller removes what it wrote.
  bool endChunk(const std::string& id, size_t index, int64_t written) EXCLUDES(mu_);

  // Every byte came: the drop is planned from now on (no more chunks, not
  // cancellable). BadInput naming the first file still short; NotFound
  // when there is no such drop being received.
  Error close(const std::string& id, std::string& folderID) EXCLUDES(mu_);
  // The planning of a closed drop ended: it is forgotten.
  void planned(const std::string& id) EXCLUDES(mu_);
  // Forgets a drop being received; false when there is none (or it is
  // being planned).
  bool cancel(const std::string& id) EXCLUDES(mu_);
  // Forgets the drops being received that saw nothing for longer than idle
  // (a page closed midway) and returns their IDs.
  std::vector<std::string> expire(MonoTime now, std::chrono::seconds idle) EXCLUDES(mu_);

  // Received or planned right now: their staging folders are in use.
  bool inUse(const std::string& id) EXCLUDES(mu_);
  // Bytes announced and not yet come, over every drop being received.
  int64_t bytesToCome() EXCLUDES(mu_);

 private:
  struct File {
    DroppedFile dropped;
    int64_t received = 0;
    bool writing = false;
  };
  struct Drop {
    std::string folderID;
    std::vector<File> files;
    MonoTime lastSeen{};
    bool closed = false;
  };

  Mutex mu_;
  std::map<std::string, Drop> drops_ GUARDED_BY(mu_);
};

}  // namespace marovane
