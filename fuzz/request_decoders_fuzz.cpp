// The pure decoders of the API's request bodies, fed any bytes: the first
// byte picks the decoder, the rest is the body. A body that decodes, written
// back as the page would send it, decodes to the same request; trimmed names
// carry no outer white space; nothing throws.
#include <cstdlib>
#include <string>
#include <vector>

#include "api/wire.h"
#include "base/json_out.h"
#include "drive/drive.h"
#include "transfer/download_plan.h"
#include "transfer/link_id.h"

namespace {

using marovane::json;

// Each request function decodes the body, writes the result back as JSON under the request's field
// names, decodes that and aborts if the two results differ. The download and upload decoders can
// refuse a body, which ends the run quietly. The other four return a request for whatever they are
// given, so their checks run on every body. The table near the end ties the input's first byte to
// one of the six functions.
void check(bool ok) {
  if (!ok) std::abort();
}

bool trimmed(const std::string& s) {
  // Only these six ASCII characters count as white space; comparing them directly also avoids
  // isspace, which is undefined for negative char values.
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  return s.empty() || (!space(s.front()) && !space(s.back()));
}

void download(const std::string& body) {
  std::vector<marovane::DriveRef> items;
  std::string dest;
  if (!marovane::decodeDownloadRequest(body, items, dest)) return;
  // Made an array explicitly: a default json is null, so an empty item list would otherwise be
  // written as null instead of [].
  json list = json::array();
  for (const auto& r : items) list.push_back({{"id", r.id}, {"name", r.name}, {"size", r.size}, {"is_dir", r.isDir}});
  std::vector<marovane::DriveRef> again;
  std::string destAgain;
  check(marovane::decodeDownloadRequest(marovane::encodeJSON(json{{"items", list}, {"dest_dir", dest}}), again,
                                        destAgain));
  // The counts are compared first, which keeps again[i] within range in the loop below.
  check(destAgain == dest && again.size() == items.size());
  for (size_t i = 0; i < items.size(); ++i)
    check(again[i].id == items[i].id && again[i].name == items[i].name && again[i].size == items[i].size &&
          again[i].isDir == items[i].isDir);
}

void upload(const std::string& body) {
  std::vector<std::string> paths;
  std::string folder;
  if (!marovane::decodeUploadRequest(body, paths, folder)) return;
  std::vector<std::string> again;
  std::string folderAgain;
  check(marovane::decodeUploadRequest(marovane::encodeJSON(json{{"paths", paths}, {"folder_id", folder}}), again,
                                      folderAgain));
  check(again == paths && folderAgain == folder);
}

void link(const std::string& body) {
  auto r = marovane::decodeLinkRequest(body);
  auto again = marovane::decodeLinkRequest(marovane::encodeJSON(json{{"link", r.link}, {"dest_dir", r.destDir}}));
  check(again.link == r.link && again.destDir == r.destDir);
  std::string id = marovane::parseDriveID(r.link);
  check(id.empty() || r.link.find(id) != std::string::npos);
}

void mkdir(const std::string& body) {
  auto r = marovane::decodeMkdirRequest(body);
  // The round trip alone could not show this: a decoder that never trimmed would return " a " both
  // times and still agree with itself.
  check(trimmed(r.name));
  auto again = marovane::decodeMkdirRequest(marovane::encodeJSON(json{{"name", r.name}, {"parent_id", r.parentID}}));
  check(again.name == r.name && again.parentID == r.parentID);
}

void rename(const std::string& body) {
  auto r = marovane::decodeRenameRequest(body);
  check(trimmed(r.name));
  auto again = marovane::decodeRenameRequest(marovane::encodeJSON(json{{"file_id", r.fileID}, {"name", r.name}}));
  check(again.fileID == r.fileID && again.name == r.name);
}

void remove(const std::string& body) {
  auto r = marovane::decodeDeleteRequest(body);
  auto again =
      marovane::decodeDeleteRequest(marovane::encodeJSON(json{{"file_ids", r.fileIDs}, {"permanent", r.permanent}}));
  check(again.fileIDs == r.fileIDs && again.permanent == r.permanent);
}

// The order gives the first byte its meaning: 0 runs download and 7 runs upload, since 7 % 6 is 1.
// Adding or moving an entry sends saved inputs to other decoders.
void (*const kDecoders[])(const std::string&) = {download, upload, link, mkdir, rename, remove};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // At least one byte is needed to pick the decoder, and size - 1 below would wrap around at zero.
  // A single byte gives an empty body.
  if (size == 0) return 0;
  std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  kDecoders[data[0] % (sizeof kDecoders / sizeof kDecoders[0])](body);
  return 0;
}
