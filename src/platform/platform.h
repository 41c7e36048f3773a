// Everything that differs between Windows and Linux. Nothing outside this
// folder includes an OS header. One implementation file per OS
// (*_linux.cpp here; *_windows.cpp for the Windows build).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace marovane::platform {

// --- names of the build's platform -------------------------------------
std::string platformName();  // "Linux" / "Windows": "[Marovane for Linux] ", "Marovane-Linux/0.2.7"
std::string osName();        // "linux" / "windows": the status reply and the update manifest
std::string archName();      // "amd64" / "arm64"

// Process-wide set-up at start: launched children are never waited for and
// a closed peer must not kill the process.
void initProcess();

// --- environment and folders --------------------------------------------
std::string getEnv(const char* name);  // "" when unset
// APPDATA, else USERPROFILE, joined with "Marovane"; on Linux then
// $XDG_CONFIG_HOME/Marovane, else $HOME/.config/Marovane, else "Marovane".
// Created (0755) when missing, failures ignored; never cached.
std::string configDir();
std::string homeDir();  // $HOME, else the password database
// Folder of the per-user key that protects tokens.json (outside configDir).
std::string dataKeyDir();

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

// --- local paths as text ---------------------------------------------------
// The path as UTF-8 text that the page and transfers.json hand back
// unchanged: the path itself when it is UTF-8; on Linux a path with other
// bytes becomes "raw:" and the path with those bytes and "%" written %XX.
std::string pathToText(const std::string& native);
// The local path of such text (any other text is the path itself).
std::string pathFromText(const std::string& text);

// --- user-scope data protection (tokens.json) -------------------------------
Error protectData(const std::string& plain, std::string& blob);
Error unprotectData(const std::string& blob, std::string& plain);

// --- cryptography (OpenSSL on Linux, BCrypt on Windows) -------------------
// A running digest of a byte stream, for Drive's content checksums.
class Digest {
 public:
  enum class Kind { Sha256, Md5 };
  // Null only when the system cannot make the digest.
  static std::unique_ptr<Digest> create(Kind kind);
  virtual ~Digest() = default;
  virtual void update(const char* data, size_t len) = 0;
  // The raw digest bytes, once; "" when the system failed.
  virtual std::string finish() = 0;
};
// The 32-byte SHA-256 digest of data.
std::string sha256(std::string_view data);
// Fills buf with n bytes from the system's secure random source; false when
// the source fails.
bool secureRandom(char* buf, size_t n);

// --- launching (never through a shell, never waited for) --------------------
class Launcher {
 public:
  virtual ~Launcher() = default;
  virtual void openAppWindow(const std::string& url) = 0;  // app window, else the browser
  virtual void openBrowser(const std::string& url) = 0;    // the shell's URL handler
  virtual void reveal(const std::string& path) = 0;        // show the file in the file manager
  virtual void open(const std::string& path) = 0;          // the file's own program
};
// The platform's launchers; with overrideProgram set (MAROVANE_LAUNCHER) that
// program is started instead with "window URL", "browser URL", "reveal PATH"
// or "open PATH".
std::shared_ptr<Launcher> makeLauncher(const std::string& overrideProgram);
// Starts argv[0] (searched on PATH when it has no "/") with the arguments;
// false when it could not be started. The child gets the program's
// environment less what passesToChild() refuses.
bool startProcess(const std::vector<std::string>& argv);
// Whether an environment entry ("NAME=value") may reach a started child. The
// program's own variables (MAROVANE_*) never do: they hold its OAuth client
// secret, and a browser or file manager has no use for any of them.
bool passesToChild(std::string_view entry);

// --- connections of the loopback server -------------------------------------
// An accepted socket of the server library (its socket_t), as an integer.
using SocketHandle = std::intptr_t;
// Waits at most timeout until the socket can be read (bytes, or the peer's
// end) or, with forWrite, written. False on time-out or failure.
bool waitSocket(SocketHandle sock, bool forWrite, std::chrono::milliseconds timeout);
// Bytes received (0: the peer ended its side; -1: failure). Never blocks
// when waitSocket() said it can be read.
long receiveSome(SocketHandle sock, char* buf, size_t len);
// Bytes sent, or -1; a closed peer never raises a signal.
long sendSome(SocketHandle sock, const char* buf, size_t len);
// Address and port of the peer (or of this end).
void socketAddress(SocketHandle sock, bool peer, std::string& ip, int& port);
// Ends the sending side: the peer reads the end of the stream.
void shutdownSend(SocketHandle sock);
// Shuts both sides and closes.
void closeSocket(SocketHandle sock);

// Gives the heap's free memory back to the system (after a large request).
void releaseFreeMemory();

// --- local time -------------------------------------------------------------
struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int utcOffsetSeconds = 0;  // east of UTC
};
// The wall clock of the user's time zone at the given instant.
LocalTime localTime(int64_t unixSeconds);
int64_t nowUnixSeconds();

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

// --- path rules: pure functions, both flavours testable on Linux -------------
namespace posixpath {
std::string clean(const std::string& p);
std::string join(const std::string& a, const std::string& b);
std::string dir(const std::string& p);   // parent; the parent of "/" is "/"
std::string base(const std::string& p);
bool isAbs(const std::string& p);
bool isRoot(const std::string& p);
}  // namespace posixpath
namespace winpath {
std::string clean(const std::string& p);  // "D:" -> "D:\", "/" -> "\"
std::string join(const std::string& a, const std::string& b);
std::string dir(const std::string& p);
std::string base(const std::string& p);
bool isAbs(const std::string& p);
bool isRoot(const std::string& p);
}  // namespace winpath
// The command line that hands argv to a Windows program unchanged: each
// argument quoted by the rules the C runtime's parser reverses, and only
// when it is empty or holds a blank, a tab or a quote.
std::string windowsCommandLine(const std::vector<std::string>& argv);

// The flavour of the build's platform.
#ifdef _WIN32
namespace nativepath = winpath;
constexpr char kPathSeparator = '\\';
#else
namespace nativepath = posixpath;
constexpr char kPathSeparator = '/';
#endif

// A folder the user named: a bare drive ("D:") means its root; anything
// else is cleaned.
inline std::string userFolder(const std::string& p) {
  return p.size() == 2 && p[1] == ':' ? p + kPathSeparator : nativepath::clean(p);
}

}  // namespace marovane::platform
