// Local names on the download side: numbered variants and safe names.
#include "transfer/download.h"
#include "transfer/local_files.h"

namespace marovane {

namespace {

constexpr int kMaxCandidates = 10000;

}  // namespace

Error uniquePath(const std::string& path, std::string& out, const std::function<bool(const std::string&)>& taken) {
  std::string ext;
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find_first_of("/\\", dot) == std::string::npos) ext = path.substr(dot);
  std::string stem = path.substr(0, path.size() - ext.size());
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    // A candidate with a part file belongs to an unfinished download of
    // another entry: taking it would mix two files' bytes.
    if (pathExists(candidate) || pathExists(partPathFor(candidate))) continue;
    if (taken && taken(candidate)) continue;
    out = candidate;
    return {};
  }
  return Error::localFile("Không tìm được tên trống cho tệp " + path + " (đã thử " + std::to_string(kMaxCandidates) +
                      " tên).");
}

std::string safeLocalName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' || c == '|' || c == '?' ||
        c == '*')
      c = '_';
  }
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out.empty() ? "khong-ten" : out;
}

}  // namespace marovane
