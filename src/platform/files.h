// Files, folders and volumes. Errors carry the path and the system's
// reason in Vietnamese.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "base/error.h"

namespace marovane::platform {

// --- files ------------------------------------------------------------------
// The Computer view's pseudo-path (volumes and places instead of a folder).
inline constexpr const char* kDrivesPath = "::drives";
// True unless the file system answers that nothing is there: any other
// failure of the test counts as "exists".
bool pathExists(const std::string& path);
// Size of a regular file (following links); false when it cannot be examined.
bool fileSize(const std::string& path, int64_t& size);
// True when the path (links followed) names a folder.
bool isDirectory(const std::string& path);
// "Downloads" in the home folder when it is a folder, else the home folder:
// where an empty local pane opens and where a link download goes by default.
std::string defaultDownloadFolder();
// Hidden and system names, the same for the listing and the folder upload:
// a leading "." or "$", and, compared without regard to ASCII case,
// "desktop.ini", "Thumbs.db", "System Volume Information", "pagefile.sys",
// "hiberfil.sys", "swapfile.sys" and "DumpStack.log.tmp".
bool isHiddenName(std::string_view name);

// Creates the folder and its missing parents; failures are ignored.
void makeDirs(const std::string& path, int mode);
// Temporary sibling, fsync, rename over path; the temporary is removed on
// failure. Concurrent calls for the same path are serialised.
Error writeFileAtomic(const std::string& path, const std::string& data, int mode);
bool readFile(const std::string& path, std::string& out);

// What the file system tells of a path, following links.
struct FileInfo {
  std::string name;  // last path element
  bool isDir = false;
  int64_t size = 0;
  std::chrono::system_clock::time_point modTime{};
  // Identity of the file on its volume (device and inode; on Windows the
  // volume serial number and file index).
  uint64_t device = 0;
  uint64_t inode = 0;
  // The path itself is a symbolic link (or another reparse point);
  // statPath follows it, so the rest describes what it leads to.
  bool isLink = false;
};
// Errors carry the path and the system's reason in Vietnamese.
Error statPath(const std::string& path, FileInfo& info);
// The names in a folder, ordered byte by byte, "." and ".." left out. When
// reading fails midway, the names read so far; none when it cannot be opened.
std::vector<std::string> listNames(const std::string& path);
// Deletes a file; a missing file is no error.
Error removeFile(const std::string& path);
// Sets the file's modification time (links followed).
Error setModTime(const std::string& path, std::chrono::system_clock::time_point t);
// Renames, replacing the target.
Error renameFile(const std::string& from, const std::string& to);
// Renames only when nothing has the name `to` (checked by the file system in
// the same step, case-insensitively where it compares so); a NameTaken error
// otherwise, with both files left as they were.
Error renameNoReplace(const std::string& from, const std::string& to);

// A file opened for reading; closed on destruction.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Returns 0 at the end; err set on a read failure.
  virtual size_t read(char* buf, size_t len, Error& err) = 0;
  // The identity (FileInfo::device, inode) of the file this handle reads,
  // whatever its path names now; false when it cannot be told.
  virtual bool identity(uint64_t& device, uint64_t& inode) const = 0;
};
// Opens path for reading, positioned at offset bytes from its start.
Error openForRead(const std::string& path, int64_t offset, std::unique_ptr<InputFile>& out);

// A file opened for writing; closed on destruction (close() reports errors).
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all of data or fails.
  virtual Error write(const char* data, size_t len) = 0;
  virtual Error close() = 0;
};
// Opens path for writing, created with mode when missing: appended to, or
// emptied first. Every write goes to the file's current end.
Error openForWrite(const std::string& path, bool append, int mode, std::unique_ptr<OutputFile>& out);

// Returns once every byte written to the file, through any handle, is on
// the disk, and the name it has in its folder.
Error syncFile(const std::string& path);

// A download's part file, written at any offset by several threads at once;
// closed on destruction (close() reports errors).
class PartFile {
 public:
  virtual ~PartFile() = default;
  // Writes all of data at offset or fails; safe from several threads.
  virtual Error writeAt(int64_t offset, const char* data, size_t len) = 0;
  // Returns once everything written so far is on the disk.
  virtual Error sync() = 0;
  // Starts writing [offset, offset + len) to the disk without waiting for
  // it, so that a later sync() finds little left. A hint: failures are
  // left for sync() to report.
  virtual void startWriteBack(int64_t offset, int64_t len) = 0;
  virtual Error close() = 0;
};
// Opens path for positional writes, created with mode when missing and made
// exactly size bytes long: a shorter file is extended (its space reserved
// where the file system allows, so a full disk shows at once), a longer
// one cut. Bytes already there stay.
Error openPartFile(const std::string& path, int64_t size, int mode, std::unique_ptr<PartFile>& out);


// --- folders ----------------------------------------------------------------
// Reads a whole folder in one pass, in no particular order, each entry with
// its information (a symbolic link's of its target). Names for which keep()
// is false are passed over without a look at their information; an entry
// whose information cannot be read, or a link whose target cannot be
// reached, is left out. On failure the error text is the system's reason in
// Vietnamese.
Error readDir(const std::string& path, bool (*keep)(std::string_view name), std::vector<FileInfo>& out);


// --- volumes and free space ---------------------------------------------------
struct Volume {
  std::string label;  // "Ổ " + mount point (Linux), "Ổ C:" (Windows)
  std::string path;
};
// The volumes of the Computer view in their order; a volume whose root
// cannot be read is left out.
std::vector<Volume> listVolumes();
// Bytes available to the user and total bytes of the volume holding path;
// false (both 0) when the query fails.
bool diskSpace(const std::string& path, int64_t& freeBytes, int64_t& totalBytes);

// Removes the folder when it is empty; a folder with something in it, or
// none there, is left as it is (false).
bool removeEmptyFolder(const std::string& path);
// Removes the folder and everything in it (links themselves, never what
// they lead to). A missing folder is no error.
Error removeTree(const std::string& path);

}  // namespace marovane::platform
