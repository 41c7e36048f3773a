#include "transfer/download_names.h"

#include <algorithm>

#include "app/log.h"
#include "base/text.h"
#include "platform/files.h"
#include "transfer/range_record.h"

namespace marovane {

namespace {

constexpr int kMaxCandidates = 10000;

// Where the suffix of a file a download keeps beside its destination (its
// part file, its range record, or the ".tmp" of either's atomic save)
// begins in name; npos when there is none.
size_t workSuffixAt(std::string_view name) {
  static const std::string kWorkSuffixes[] = {kPartSuffix, kRangeRecordSuffix, std::string(kPartSuffix) + ".tmp",
                                              std::string(kRangeRecordSuffix) + ".tmp"};
  for (const std::string& s : kWorkSuffixes) {
    if (name.size() >= s.size() && equalsIgnoringASCIICase(name.substr(name.size() - s.size()), s))
      return name.size() - s.size();
  }
  return std::string_view::npos;
}

void trimEnd(std::string& s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
}

// Windows opens a device, not a file, for these names, with or without an
// extension and in any case ("con.txt" is the console): such a stem gets
// a "_", so that the bytes land in a file.
bool isDeviceName(std::string_view name) {
  const std::string_view stem = name.substr(0, name.find('.'));
  static const char* kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* d : kDevices)
    if (equalsIgnoringASCIICase(stem, d)) return true;
  if (stem.size() != 4 || stem[3] < '1' || stem[3] > '9') return false;
  return equalsIgnoringASCIICase(stem.substr(0, 3), "COM") || equalsIgnoringASCIICase(stem.substr(0, 3), "LPT");
}

}  // namespace

bool isWorkFileName(std::string_view name) { return workSuffixAt(name) != std::string_view::npos; }

std::string fitNameLength(const std::string& name, size_t maxBytes) {
  if (name.size() <= maxBytes) return name;
  std::string ext;
  size_t dot = name.rfind('.');
  // An extension that is itself most of the budget is not worth keeping.
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= maxBytes / 4) ext = name.substr(dot);
  size_t keep = maxBytes - ext.size();
  // Back off to the first byte of a UTF-8 character.
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  std::string stem = name.substr(0, keep);
  if (!ext.empty()) trimEnd(stem);
  return stem + ext;
}

Error uniquePath(const std::string& path, std::string& out, const std::function<bool(const std::string&)>& taken) {
  std::string ext;
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && path.find_first_of("/\\", dot) == std::string::npos) ext = path.substr(dot);
  std::string stem = path.substr(0, path.size() - ext.size());
  for (int n = 1; n <= kMaxCandidates; ++n) {
    std::string candidate = stem + " (" + std::to_string(n) + ")" + ext;
    // A candidate with a part file belongs to an unfinished download of
    // another entry: taking it would mix two files' bytes.
    if (platform::pathExists(candidate) || platform::pathExists(partPathFor(candidate)) ||
        platform::pathExists(rangeRecordPathFor(candidate)))
      continue;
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
  trimEnd(out);
  // A name that looks like another download's part file or range record
  // would be taken for it, and overwritten or deleted with it.
  if (size_t at = workSuffixAt(out); at != std::string::npos) out[at] = '_';
  out = fitNameLength(out, kMaxLocalNameBytes);
  trimEnd(out);
  if (isDeviceName(out)) {
    const size_t dot = std::min(out.find('.'), out.size());
    out = out.substr(0, dot) + "_" + out.substr(dot);
  }
  return out.empty() ? "khong-ten" : out;
}

std::string rangeRecordPathFor(const std::string& destination) { return destination + kRangeRecordSuffix; }

void discardWorkFile(const std::string& path) {
  if (Error err = platform::removeFile(path)) logLine("Không xoá được tệp tạm: " + err.message());
}

void discardWorkFiles(const std::string& destination) {
  discardWorkFile(partPathFor(destination));
  discardWorkFile(rangeRecordPathFor(destination));
}

}  // namespace marovane
