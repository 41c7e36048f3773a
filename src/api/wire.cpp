#include "api/wire.h"

#include "base/text.h"
#include "platform/platform.h"

namespace marovane {
namespace {

// Members may be missing or null; a member of the wrong type refuses the body.
template <typename Check, typename Get>
bool member(const json& obj, const char* key, Check check, Get get) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return true;
  if (!check(*it)) return false;
  get(*it);
  return true;
}

// A request body that is not a JSON object reads as {}.
json requestBody(const std::string& body) {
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
         for (const auto& e : list) {
           DriveRef ref;
           bool good = e.is_object() &&
                       member(e, "id", isString, [&](const json& j) { ref.ID = j.get<std::string>(); }) &&
                       member(e, "name", isString, [&](const json& j) { ref.Name = j.get<std::string>(); }) &&
                       member(e, "size", [](const json& j) { return j.is_number_integer(); },
                              [&](const json& j) { ref.Size = j.get<int64_t>(); }) &&
                       member(e, "is_dir", [](const json& j) { return j.is_boolean(); },
                              [&](const json& j) { ref.IsDir = j.get<bool>(); });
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
      paths.push_back(platform::pathFromText(p.get<std::string>()));
    }
  }
  if (auto it = doc.find("folder_id"); it != doc.end() && !it->is_null()) {
    if (!it->is_string()) return false;
    folderID = it->get<std::string>();
  }
  return true;
}

LinkRequest decodeLinkRequest(const std::string& body) {
  json doc = json::parse(body, nullptr, false);
  return {jsonText(doc, "link"), jsonText(doc, "dest_dir")};
}

MkdirRequest decodeMkdirRequest(const std::string& text) {
  json body = requestBody(text);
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
  out.permanent = perm != body.end() && perm->is_boolean() && perm->get<bool>();
  return out;
}

ordered_json driveItemJSON(const DriveItem& item) {
  ordered_json j = ordered_json::object();
  j["id"] = item.ID;
  j["name"] = item.Name;
  j["mime_type"] = item.MimeType;
  j["size"] = item.Size;
  j["is_dir"] = item.IsDir;
  j["is_google_doc"] = item.IsGoogleDoc;
  j["web_view_link"] = item.WebViewLink;
  j["modified_time"] = item.ModifiedTime;
  j["can_download"] = item.CanDownload;
  if (!item.ShortcutTarget.empty()) j["shortcut_target_id"] = item.ShortcutTarget;
  return j;
}

json updateCheckJSON(const std::optional<UpdateRelease>& release) {
  json j = {{"available", release.has_value()}, {"current", appVersion}};
  if (release) {
    j["notes"] = release->notes;
    j["url"] = release->url;
    j["version"] = release->version;
  }
  return j;
}

}  // namespace marovane
