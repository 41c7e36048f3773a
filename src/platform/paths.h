// Local paths: as text for the page and the saved files, and the path
// rules of both flavours (pure functions, both testable on Linux).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marovane::platform {

// --- local paths as text ---------------------------------------------------
// The path as UTF-8 text that the page and transfers.json hand back
// unchanged: the path itself when it is UTF-8; on Linux a path with other
// bytes becomes "raw:" and the path with those bytes and "%" written %XX.
std::string pathToText(const std::string& native);
// The local path of such text (any other text is the path itself).
std::string pathFromText(const std::string& text);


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

// True when name can be one file or folder name on this platform, kept as
// it is: not empty, "." or "..", and without a separator or a character
// (or, on Windows, an ending or a device name) the system refuses or
// reads otherwise.
bool diskTakesName(std::string_view name);

}  // namespace marovane::platform
