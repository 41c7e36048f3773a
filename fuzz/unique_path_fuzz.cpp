// uniquePath's split of a name into stem and extension: the candidate is
// the stem, " (n)" and the extension, and the extension never holds a
// separator.
#include <cstdlib>
#include <string>

#include "transfer/download_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A path under a folder that does not exist, so that the first candidate
  // is free and nothing on disk is touched.
  std::string name(reinterpret_cast<const char*>(data), size);
  // Past the system's path length every test fails, every candidate counts
  // as taken and uniquePath rightly gives up.
  if (name.find('\0') != std::string::npos || name.size() > 3000) return 0;
  std::string path = "/nonexistent-marovane-fuzz/" + name;
  std::string out;
  marovane::Error err = marovane::uniquePath(path, out, [](const std::string&) { return false; });
  if (err) std::abort();
  // The extension is everything from the last dot of the last element.
  size_t element = path.find_last_of("/\\") + 1;
  size_t dot = path.rfind('.');
  size_t split = dot != std::string::npos && dot >= element ? dot : path.size();
  if (out != path.substr(0, split) + " (1)" + path.substr(split)) std::abort();
  return 0;
}
