/*
 * Turns JSON request bodies into the domain's structs and domain values into JSON replies.
 * Decoders parse with exceptions off, so bad JSON shows up as a value that is not an object; some
 * then refuse the body, others read it as empty. Single records are built as ordered_json, while
 * the folder listing and the queue report are appended straight to a string, which avoids a JSON
 * tree for long lists. That text must be kept well-formed by hand: commas, quotes and braces
 * opened in one step are closed in a later one.
 */
#include "api/wire.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <iterator>

#include "base/text.h"
#include "platform/paths.h"

namespace marovane {
namespace {

namespace path = platform::nativepath;


// Members may be missing or null; a member of the wrong type refuses the body.
template <typename Check, typename Get>
bool member(const json& obj, const char* key, Check check, Get get) {
  auto it = obj.find(key);
  // True without calling get leaves the caller's default in place, so an absent member and a null
  // one look the same afterwards.
  if (it == obj.end() || it->is_null()) return true;
  // check must come first, because get converts the value without testing its type again.
  if (!check(*it)) return false;
  get(*it);
  return true;
}

void appendInt(std::string& out, int64_t v) {
  // The longest int64_t, -9223372036854775808, takes 20 characters, so to_chars can't run out of
  // room. It writes no terminating zero, hence the append up to r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A request body that is not a JSON object reads as {}.
json requestBody(const std::string& body) {
  // With false as the third argument a syntax error yields a discarded value instead of an
  // exception, and a discarded value is not an object.
  json j = json::parse(body, nullptr, false);
  return j.is_object() ? j : json::object();
}

}  // namespace

bool decodeDownloadRequest(const std::string& body, std::vector<DriveRef>& items, std::string& destDir) {
  json doc = json::parse(body, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  auto isString = [](const json& j) { return j.is_string(); };
  bool ok = member(doc, "dest_dir", isString, [&](const json& j) { destDir = platform::pathFromText(j.get<std::string>()); });
  ok = ok && member(doc, "items", [](const json& j) { return j.is_array(); }, [&](const json& list) {
         items.reserve(list.size());
         for (const auto& e : list) {
           DriveRef ref;
           // The chain stops at the first member of the wrong type. Missing members pass and keep
           // DriveRef's defaults, so even an empty object is accepted as an item here.
           bool good = e.is_object() &&
                       member(e, "id", isString, [&](const json& j) { ref.id = j.get<std::string>(); }) &&
                       member(e, "name", isString, [&](const json& j) { ref.name = j.get<std::string>(); }) &&
                       member(e, "size", [](const json& j) { return j.is_number_integer(); },
                              [&](const json& j) { ref.size = j.get<int64_t>(); }) &&
                       member(e, "is_dir", [](const json& j) { return j.is_boolean(); },
                              [&](const json& j) { ref.isDir = j.get<bool>(); }) &&
                       member(e, "mime_type", isString, [&](const json& j) { ref.mimeType = j.get<std::string>(); });
           // This callback returns nothing, so it can't make member fail. It empties the list
           // instead; the function still returns true, and the caller must treat an empty list as
           // a refusal.
           if (!good) {
             items.clear();
             return;
           }
           items.push_back(ref);
         }
       });
  return ok;
}

bool decodeUploadRequest(const std::string& body, std::vector<std::string>& paths, std::string& folderID) {
  json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) return false;
  if (auto it = doc.find("paths"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return false;
    for (const auto& p : *it) {
      if (!p.is_string()) return false;
      // Paths are appended while the list is being checked, so after a false return the vector may
      // hold the entries before the bad one.
      paths.push_back(platform::pathFromText(p.get<std::string>()));
    }
  }
  if (auto it = doc.find("folder_id"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return false;
    folderID = it->get<std::string>();
  }
  return true;
}

namespace {

// A member that is there and not null; null otherwise.
const json* given(const json& obj, const char* key) {
  // The pointer refers into obj, so it is good only while the parsed document lives and is not
  // changed.
  auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}

bool decodeDroppedFile(const json& e, DroppedFile& f) {
  if (!e.is_object()) return false;
  if (const json* path = given(e, "path")) {
    if (!path->is_string()) return false;
    f.path = path->get<std::string>();
  }
  if (const json* size = given(e, "size")) {
    // A JSON integer above the int64_t range is held as unsigned and turns negative in the
    // conversion: 9223372036854775808 is refused by the same test as -1. A size written as 1.0 is
    // a floating-point number and is refused too.
    if (!size->is_number_integer() || size->get<int64_t>() < 0) return false;
    f.size = size->get<int64_t>();
  }
  // File.lastModified: milliseconds since 1970, within what a time point holds.
  if (const json* modified = given(e, "modified")) {
    // Written as a negated "less than" so that a NaN would be refused as well. 8e12 ms is about
    // 253 years either side of 1970; as nanoseconds that is 8e18, below the int64_t limit of about
    // 9.22e18. The check must come before the conversion, which would overflow on larger values.
    if (!modified->is_number() || !(std::abs(modified->get<double>()) < 8e12)) return false;
    // The cast drops a fraction of a millisecond toward zero: 1500.7 becomes 1500.
    f.modTime = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(static_cast<int64_t>(modified->get<double>())));
  }
  return true;
}

}  // namespace

bool decodeDropRequest(const std::string& body, std::string& folderID, std::vector<DroppedFile>& files,
                       std::vector<std::string>& folders) {
  json doc = json::parse(body, nullptr, false);
  if (!doc.is_object()) return false;
  if (const json* id = given(doc, "folder_id")) {
    if (!id->is_string()) return false;
    folderID = id->get<std::string>();
  }
  if (const json* list = given(doc, "files")) {
    if (!list->is_array()) return false;
    for (const json& e : *list) {
      DroppedFile f;
      // One bad file refuses the whole body, though the files before it are already in the output.
      // Callers should use the outputs only after a true return.
      if (!decodeDroppedFile(e, f)) return false;
      files.push_back(std::move(f));
    }
  }
  if (const json* list = given(doc, "folders")) {
    if (!list->is_array()) return false;
    for (const json& e : *list) {
      if (!e.is_string()) return false;
      folders.push_back(e.get<std::string>());
    }
  }
  return true;
}

LinkRequest decodeLinkRequest(const std::string& body) {
  json doc = json::parse(body, nullptr, false);
  return {jsonText(doc, "link"), jsonText(doc, "dest_dir")};
}

MkdirRequest decodeMkdirRequest(const std::string& text) {
  json body = requestBody(text);
  // The braces fill the members in declaration order, which is name first here but fileID first in
  // RenameRequest. Only the name is trimmed; the id passes as sent.
  return {std::string(trimSpace(jsonText(body, "name"))), jsonText(body, "parent_id")};
}

RenameRequest decodeRenameRequest(const std::string& text) {
  json body = requestBody(text);
  return {jsonText(body, "file_id"), std::string(trimSpace(jsonText(body, "name")))};
}

DeleteRequest decodeDeleteRequest(const std::string& text) {
  json body = requestBody(text);
  DeleteRequest out;
  if (auto it = body.find("file_ids"); it != body.end() && it->is_array()) {
    for (const json& id : *it) {
      if (!id.is_string()) {
        out.fileIDs.clear();  // a list of the wrong type reads as absent
        break;
      }
      out.fileIDs.push_back(id.get<std::string>());
    }
  }
  auto perm = body.find("permanent");
  // Only a JSON true counts. The text "true" or the number 1 leaves the flag false, so a malformed
  // flag can't make a delete permanent.
  out.permanent = perm != body.end() && perm->is_boolean() && perm->get<bool>();
  return out;
}

ordered_json driveItemJSON(const DriveItem& item) {
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // record.
  ordered_json j = ordered_json::object();
  j["id"] = item.id;
  j["name"] = item.name;
  j["mime_type"] = item.mimeType;
  j["size"] = item.size;
  j["is_dir"] = item.isDir;
  j["is_google_doc"] = item.isGoogleDoc;
  j["web_view_link"] = item.webViewLink;
  j["modified_time"] = item.modifiedTime;
  j["can_download"] = item.canDownload;
  if (!item.shortcutTarget.empty()) j["shortcut_target_id"] = item.shortcutTarget;
  return j;
}

void appendLocalItemJSON(std::string& out, const LocalItem& item) {
  out += "{\"name\":";
  appendJSONString(out, item.name);
  out += ",\"path\":";
  appendJSONString(out, item.path);
  out += item.isDir ? ",\"is_dir\":true" : ",\"is_dir\":false";
  // A folder is written with size 0 whatever its item holds.
  out += ",\"size\":" + std::to_string(item.isDir ? 0 : item.size);
  out += ",\"mod_time\":";
  appendJSONString(out, item.modTime);
  if (!item.kind.empty()) {
    out += ",\"kind\":";
    appendJSONString(out, item.kind);
  }
  // Zero stands for "not set" here, so a volume with no free space at all is sent without "free".
  if (item.free != 0) out += ",\"free\":" + std::to_string(item.free);
  if (item.total != 0) out += ",\"total\":" + std::to_string(item.total);
  out += '}';
}

std::string encodeDrivesReply(const std::vector<LocalItem>& items) {
  std::string out = "{\"current_path\":\"::drives\",\"items\":[";
  bool first = true;
  for (const LocalItem& item : items) {
    if (!first) out += ',';
    first = false;
    appendLocalItemJSON(out, item);
  }
  out += "],\"parent_path\":\"\"}";
  return out;
}

std::string encodeFolderReply(const FolderListing& listing, int64_t freeBytes) {
  // The folder part of every item's path, escaped once: join(folder, "x")
  // without its "x" is the folder with exactly one separator after it.
  std::string prefix = path::join(listing.path, "x");
  // For /home/a the join gives /home/a/x, which leaves /home/a/ here.
  prefix.pop_back();
  std::string escapedPrefix;
  appendJSONString(escapedPrefix, prefix);
  escapedPrefix.pop_back();  // the closing quote

  std::string out;
  // Only a guess at the final size, to spare reallocations in large folders; a wrong one costs
  // time, not correctness.
  size_t estimate = 96 + listing.path.size() * 2 + listing.parent.size();
  for (const auto& e : listing.entries) estimate += 2 * e.name.size() + escapedPrefix.size() + 96;
  out.reserve(estimate);

  out += "{\"current_path\":";
  appendJSONString(out, platform::pathToText(listing.path));
  out += ",\"free\":";
  appendInt(out, freeBytes);
  out += ",\"items\":[";
  std::string name;
  bool first = true;
  for (const auto& e : listing.entries) {
    if (!first) out += ',';
    first = false;
    // One buffer serves all the entries, so it must be emptied before each name is escaped into
    // it.
    name.clear();
    appendJSONString(name, e.name);
    out += "{\"name\":";
    out += name;
    out += ",\"path\":";
    if (const std::string text = platform::pathToText(e.name); text == e.name) {
      // escapedPrefix still has its opening quote but no closing one, and name has both. Skipping
      // name's first character joins them: "/home/a/ and b.txt" make "/home/a/b.txt". This saves
      // escaping the folder again for each entry.
      out += escapedPrefix;
      out.append(name, 1, std::string::npos);
    } else {
      // A name that is not UTF-8 shows with U+FFFD; its path stays exact.
      appendJSONString(out, platform::pathToText(prefix + e.name));
    }
    // Both kinds of entry must end with the quote of "mod_time" open: a folder opens it here, a
    // file after its size. The closing text below relies on that.
    out += e.isDir ? ",\"is_dir\":true,\"size\":0,\"mod_time\":\"" : ",\"is_dir\":false,\"size\":";
    if (!e.isDir) {
      appendInt(out, e.size);
      out += ",\"mod_time\":\"";
    }
    // floor rounds toward the past, so half a second before 1970 gives -1; a plain duration_cast
    // would give 0.
    appendLocalTime(out, std::chrono::floor<std::chrono::seconds>(e.modTime.time_since_epoch()).count());
    out += "\"}";
  }
  out += "],\"parent_path\":";
  appendJSONString(out, platform::pathToText(listing.parent));
  out += '}';
  return out;
}

ordered_json transferItemJSON(const TransferJob& job, const TransferProgress& progress) {
  ordered_json j;
  j["id"] = job.id;
  j["direction"] = job.direction;
  j["name"] = job.name;
  j["source"] = job.source;
  // The destination is read from the progress, not from the job, unlike the name and the source.
  j["destination"] = progress.destination;
  j["total_bytes"] = progress.totalBytes;
  j["done_bytes"] = progress.doneBytes;
  j["progress_pct"] = progress.progressPct;
  j["speed"] = progress.speed;
  j["status"] = statusText(progress.status());
  if (!progress.errorMsg.empty()) j["error_msg"] = progress.errorMsg;
  if (!progress.errorDetail.empty()) j["error_detail"] = progress.errorDetail;
  return j;
}

// Must keep the names, order and conditions of transferItemJSON; a member added to one has to be
// added to the other, or their bytes differ.
void appendTransferItemJSON(std::string& out, const TransferJob& job, const TransferProgress& progress) {
  out += "{\"id\":";
  appendJSONString(out, job.id);
  out += ",\"direction\":";
  appendJSONString(out, job.direction);
  out += ",\"name\":";
  appendJSONString(out, job.name);
  out += ",\"source\":";
  appendJSONString(out, job.source);
  out += ",\"destination\":";
  appendJSONString(out, progress.destination);
  out += ",\"total_bytes\":";
  appendJSONNumber(out, progress.totalBytes);
  out += ",\"done_bytes\":";
  appendJSONNumber(out, progress.doneBytes);
  out += ",\"progress_pct\":";
  appendJSONNumber(out, progress.progressPct);
  out += ",\"speed\":";
  appendJSONNumber(out, progress.speed);
  out += ",\"status\":\"";
  out += statusText(progress.status());  // plain ASCII words
  out += '"';
  if (!progress.errorMsg.empty()) {
    out += ",\"error_msg\":";
    appendJSONString(out, progress.errorMsg);
  }
  if (!progress.errorDetail.empty()) {
    out += ",\"error_detail\":";
    appendJSONString(out, progress.errorDetail);
  }
  out += '}';
}

namespace {

// The key is written without escaping, so it must be plain text with no quotes or backslashes.
// Pass first as true for the opening member of an object, or the output starts with a comma.
void appendCount(std::string& out, const char* key, int64_t n, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
  appendJSONNumber(out, n);
}

// Walks the entries once, both to write them and to add up counts and totals. Those sums cover all
// the entries even when only the changed ones are written, so a client can take them as they are
// instead of adjusting its old ones.
void encodeQueue(std::string& out, const QueueReport& r) {
  out += "{\"version\":";
  appendJSONNumber(out, static_cast<int64_t>(r.version));
  out += r.paused ? ",\"paused\":true" : ",\"paused\":false";
  out += r.full ? ",\"items\":" : ",\"changed\":";
  // Sized on Restored being the highest status value. A status placed after it would index past
  // the end, so this bound must move with the enum.
  int64_t counts[static_cast<size_t>(TransferStatus::Restored) + 1] = {};  // one per status
  int64_t files = 0, filesDone = 0, bytes = 0, bytesDone = 0;
  if (r.entries) {
    out += '[';
    bool first = true;
    for (const auto& [job, progress] : *r.entries) {
      // The status is read once, so that an entry's count and its share of the totals rest on the
      // same value.
      const TransferStatus s = progress->status();
      ++counts[static_cast<size_t>(s)];
      // Cancelled entries are out of the batch's totals.
      if (s != TransferStatus::Cancelled) {
        // Take a completed entry of 100 bytes, a cancelled one of 50, and a third with 40 of 200
        // bytes done: files is 2, files_done 1, bytes 300 and bytes_done 140.
        ++files;
        bytes += progress->totalBytes;
        bytesDone += progress->doneBytes;
        if (s == TransferStatus::Completed || s == TransferStatus::Skipped) ++filesDone;
      }
      // Comes after the sums on purpose; moving it up would drop unchanged entries from them. With
      // since at 7, an entry at version 7 is left out and one at 8 is written.
      if (!r.full && progress->version() <= r.since) continue;
      if (!first) out += ',';
      first = false;
      appendTransferItemJSON(out, *job, *progress);
    }
    out += ']';
  } else {
    // Without an entry list the full form says null, while the changes form needs an empty array.
    out += r.full ? "null" : "[]";
  }
  if (!r.full) {
    out += ",\"removed\":[";
    for (size_t i = 0; i < r.removed.size(); ++i) {
      if (i) out += ',';
      appendJSONString(out, r.removed[i]);
    }
    out += ']';
  }
  out += ",\"counts\":{";
  // Runs through the status values from 0, so a status with no entries is still written, with a
  // count of 0.
  for (size_t i = 0; i < std::size(counts); ++i)
    appendCount(out, statusText(static_cast<TransferStatus>(i)), counts[i], i == 0);
  out += "},\"totals\":{";
  appendCount(out, "files", files, true);
  appendCount(out, "files_done", filesDone);
  appendCount(out, "bytes", bytes);
  appendCount(out, "bytes_done", bytesDone);
  out += "},\"conditions\":{\"network_down\":";
  out += r.conditions.networkDown ? "true" : "false";
  out += ",\"signed_out\":";
  out += r.conditions.signedOut ? "true" : "false";
  out += ",\"upload_limit\":";
  out += r.conditions.uploadLimit ? "true" : "false";
  out += "}}";
}

}  // namespace

std::string encodeQueueReply(TransferQueue& queue, std::optional<uint64_t> since) {
  // The queue calls encodeQueue back with the report it has put together, so the encoder must work
  // from that report and not call the queue itself.
  return queue.encodeReport(encodeQueue, since);
}

json updateCheckJSON(const std::optional<UpdateRelease>& release) {
  json j = {{"available", release.has_value()}, {"current", appVersion}};
  // Without a release these three members are left out, not sent as null.
  if (release) {
    j["notes"] = release->notes;
    j["url"] = release->url;
    j["version"] = release->version;
  }
  return j;
}

}  // namespace marovane
