/*
 * Turns a range record into a short text and back, and keeps that text in a file. Saving encodes
 * the record, closes it with a checksum line and writes it atomically. Loading verifies the
 * checksum before it parses a field, then checks the ranges against the size. The caller's record
 * is filled only when every check has passed.
 */
#include "transfer/range_record.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

#include "platform/files.h"

namespace marovane {

namespace {

constexpr const char* kMagic = "marovane-ranges 1\n";

// 64-bit FNV-1a over the first n bytes. The unsigned cast keeps bytes above 127 from being
// sign-extended, so the result is the same whether char is signed or not.
uint64_t fnv1a(const std::string& s, size_t n) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (size_t i = 0; i < n; ++i) {
    h ^= static_cast<unsigned char>(s[i]);
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string checkLine(const std::string& body) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "check %016" PRIx64 "\n", fnv1a(body, body.size()));
  return buf;
}

// A non-negative decimal number filling the whole token.
bool parseCount(const std::string& s, int64_t& out) {
  // Eighteen digits stay below the int64_t maximum of about 9.2e18, so the loop cannot overflow.
  if (s.empty() || s.size() > 18) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// Missing ranges 0-10 and 50-100 become "missing 0:10 50:100"; with none, the bare word remains
// and decodes to an empty list.
std::string encodeRangeRecord(const RangeRecord& r) {
  std::string body = kMagic;
  body += "size " + std::to_string(r.size) + "\n";
  body += "modified " + r.modifiedTime + "\n";
  body += "missing";
  for (const ByteRange& m : r.missing) body += " " + std::to_string(m.first) + ":" + std::to_string(m.end);
  body += "\n";
  return body + checkLine(body);
}

bool decodeRangeRecord(const std::string& text, RangeRecord& out) {
  size_t checkAt = text.rfind("check ");
  if (checkAt == std::string::npos || checkAt == 0 || text[checkAt - 1] != '\n') return false;
  std::string body = text.substr(0, checkAt);
  // Compares everything from the check line to the end, so text appended after it fails too.
  if (text.compare(checkAt, std::string::npos, checkLine(body)) != 0) return false;
  if (body.rfind(kMagic, 0) != 0) return false;

  std::istringstream lines(body.substr(std::string(kMagic).size()));
  std::string sizeLine, modifiedLine, missingLine, extra;
  // Exactly three lines must follow the magic: the fourth read has to fail.
  if (!std::getline(lines, sizeLine) || !std::getline(lines, modifiedLine) || !std::getline(lines, missingLine) ||
      std::getline(lines, extra))
    return false;
  RangeRecord r;
  if (sizeLine.rfind("size ", 0) != 0 || !parseCount(sizeLine.substr(5), r.size)) return false;
  if (modifiedLine.rfind("modified ", 0) != 0) return false;
  r.modifiedTime = modifiedLine.substr(9);
  if (missingLine.rfind("missing", 0) != 0) return false;
  std::istringstream tokens(missingLine.substr(7));
  std::string token;
  int64_t last = 0;
  while (tokens >> token) {
    size_t colon = token.find(':');
    ByteRange m;
    if (colon == std::string::npos || !parseCount(token.substr(0, colon), m.first) ||
        !parseCount(token.substr(colon + 1), m.end))
      return false;
    // Starting at the previous end is allowed: 0:10 10:20 passes, 0:10 5:20 does not.
    if (m.first < last || m.end <= m.first || m.end > r.size) return false;
    last = m.end;
    r.missing.push_back(m);
  }
  out = std::move(r);
  return true;
}

Error saveRangeRecord(const std::string& path, const RangeRecord& r) {
  return platform::writeFileAtomic(path, encodeRangeRecord(r), 0644);
}

// Missing and Invalid stay apart because planResume may continue a part file that has no record,
// but discards one whose record is invalid.
RecordState loadRangeRecord(const std::string& path, RangeRecord& out) {
  platform::FileInfo info;
  if (platform::statPath(path, info)) return RecordState::Missing;
  std::string text;
  if (!platform::readFile(path, text) || !decodeRangeRecord(text, out)) return RecordState::Invalid;
  return RecordState::Valid;
}

}  // namespace marovane
