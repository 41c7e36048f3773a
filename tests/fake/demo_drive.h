// The local demo Drive: a sample tree made deterministically (no stored
// content), and its state kept in a folder so that changes survive a restart.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "fake/fake_google.h"

namespace fake::demo {

// The OAuth client the demo accepts; the run script gives the app the same.
inline constexpr const char* kClientID = "marovane-demo";
inline constexpr const char* kClientSecret = "marovane-demo-secret";

// How a sample file's bytes are made again at each start: "kind:seed:size".
std::string generateContent(const std::string& recipe, bool& ok);

// Fills an empty service with the sample Drive: folders nested several levels,
// a few hundred files of mixed types and sizes, Google documents, a file whose
// owner disabled downloads, items shared with the user, two shared drives.
// Returns the recipe of every generated file, by id.
std::map<std::string, std::string> seedSampleDrive(FakeGoogle& g);

// A state folder held by one process (a lock file), with:
//   drive.json  files (metadata, and a recipe or a blob name for the bytes),
//               upload sessions, shared drives, permissions, sign-in grants,
//               the next id;
//   blobs/      the bytes of files that were uploaded, one file each;
//   sessions/   the bytes received so far by unfinished upload sessions.
// Every write goes to a temporary sibling, is flushed and renamed over.
class DriveState {
 public:
  // Locks dir (made when missing) and loads its state into g, or seeds the
  // sample Drive and writes it when dir holds none. A damaged or foreign
  // state is refused with a clear error and left exactly as it was.
  static std::unique_ptr<DriveState> open(FakeGoogle& g, const std::string& dir, std::string& error);
  ~DriveState();
  DriveState(const DriveState&) = delete;
  DriveState& operator=(const DriveState&) = delete;

  // Writes the state when it changed since the last save: new blobs first,
  // then drive.json, then blobs no longer referenced are removed.
  bool save(std::string& error);

  std::string stateFile() const { return dir_ + "/drive.json"; }

 private:
  DriveState(FakeGoogle& g, std::string dir, int lockFD) : g_(g), dir_(std::move(dir)), lockFD_(lockFD) {}
  bool load(const std::string& text, std::string& error);
  // Snapshots the state (and the quota use it gives); writes it when asked.
  bool persist(bool write, std::string& error);

  FakeGoogle& g_;
  std::string dir_;
  int lockFD_;
  std::mutex saveMu_;  // one save at a time, snapshots in order; taken before g_.mu
  std::map<std::string, std::string> recipes_;  // file id -> recipe (sample files)
  std::map<std::string, std::string> blobs_;    // file id -> blob file name, written
  std::map<std::string, size_t> sessionSizes_;  // upload session id -> bytes written to sessions/
  std::string lastSaved_;                       // drive.json as last written
};

}  // namespace fake::demo
