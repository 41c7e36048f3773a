#include <cstdio>
#include <random>

#include "base/text.h"
#include "drive/drive.h"
#include "net/http_client.h"

namespace marovane {
namespace {

// A request body that is not a JSON object reads as {}.
json requestBody(const std::string& body) {
  json j = json::parse(body, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::string fileURL(const App& app, const std::string& id, const std::string& rest) {
  return app.config.driveAPI + "/drive/v3/files/" + pathEscape(id) + rest;
}

}  // namespace

mkdirRequest decodeMkdirRequest(const std::string& text) {
  json body = requestBody(text);
  return {std::string(trimSpace(jsonText(body, "name"))), jsonText(body, "parent_id")};
}

renameRequest decodeRenameRequest(const std::string& text) {
  json body = requestBody(text);
  return {jsonText(body, "file_id"), std::string(trimSpace(jsonText(body, "name")))};
}

deleteRequest decodeDeleteRequest(const std::string& text) {
  json body = requestBody(text);
  deleteRequest out;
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

namespace {

constexpr const char* kCreateMark = "marovaneCreate";

// The folder under parent that carries this creation mark, as a reply {"id"};
// false when there is none (or the parent cannot be listed).
bool findMarkedFolder(App& app, const std::string& parent, const std::string& mark, json& reply) {
  std::string quoted;
  for (char c : parent) quoted += c == '\'' ? std::string("\\'") : std::string(1, c);
  std::map<std::string, std::string> query = {{"q", "'" + quoted + "' in parents and trashed = false"},
                                              {"fields", "nextPageToken,files(id,mimeType,appProperties)"},
                                              {"pageSize", "1000"},
                                              {"supportsAllDrives", "true"},
                                              {"includeItemsFromAllDrives", "true"}};
  for (;;) {
    json page;
    if (driveCall(app, "GET", driveURL(app, "/drive/v3/files", query), nullptr, &page)) return false;
    if (auto files = page.find("files"); files != page.end() && files->is_array())
      for (const json& f : *files) {
        auto props = f.find("appProperties");
        if (jsonText(f, "mimeType") == kFolderMime && props != f.end() &&
            jsonText(*props, kCreateMark) == mark) {
          reply = {{"id", jsonText(f, "id")}};
          return true;
        }
      }
    std::string next = jsonText(page, "nextPageToken");
    if (next.empty()) return false;
    query["pageToken"] = next;
  }
}

std::string randomMark() {
  thread_local std::mt19937_64 gen{std::random_device{}()};
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  return buf;
}

}  // namespace

Error createDriveFolder(App& app, const std::string& name, const std::string& parentID, std::string& newID) {
  newID.clear();
  const std::string parent = parentID.empty() ? "root" : parentID;
  // A creation that failed on the way back may have made the folder: the
  // mark finds it before a repeat would make a second one.
  const std::string mark = randomMark();
  json body = {{"mimeType", kFolderMime},
               {"name", name},
               {"parents", {parent}},
               {"appProperties", {{kCreateMark, mark}}}};
  json reply;
  if (Error err =
          driveCall(app, "POST", app.config.driveAPI + "/drive/v3/files?supportsAllDrives=true&fields=id",
                    &body, &reply, [&](json& found) { return findMarkedFolder(app, parent, mark, found); }))
    return err;
  newID = jsonText(reply, "id");
  return {};
}

Error driveAbout(App& app, DriveAbout& out) {
  json reply;
  if (Error err =
          driveCall(app, "GET",
                    driveURL(app, "/drive/v3/about",
                             {{"fields", "user(displayName,emailAddress),storageQuota(limit,usage)"}}),
                    nullptr, &reply))
    return err;
  const json none = json::object();
  const json& user = reply.contains("user") ? reply["user"] : none;
  const json& quota = reply.contains("storageQuota") ? reply["storageQuota"] : none;
  out = {jsonText(user, "displayName"), jsonText(user, "emailAddress"), leadingInt64(jsonText(quota, "limit")),
         leadingInt64(jsonText(quota, "usage"))};
  return {};
}

Error renameDriveItem(App& app, const std::string& fileID, const std::string& name) {
  json change = {{"name", name}};
  return driveCall(app, "PATCH", fileURL(app, fileID, "?supportsAllDrives=true"), &change, nullptr);
}

Error shareDriveItem(App& app, const std::string& fileID, std::string& link) {
  json permission = {{"role", "reader"}, {"type", "anyone"}};
  if (Error err = driveCall(app, "POST", fileURL(app, fileID, "/permissions?supportsAllDrives=true"),
                            &permission, nullptr))
    return err;
  link = "https://drive.google.com/file/d/" + fileID + "/view?usp=sharing";
  json entry;
  if (!driveCall(app, "GET", fileURL(app, fileID, "?supportsAllDrives=true&fields=webViewLink"), nullptr,
                 &entry)) {
    std::string viewLink = jsonText(entry, "webViewLink");
    if (!viewLink.empty()) link = viewLink;
  }
  return {};
}

Error deleteDriveItems(App& app, const std::vector<std::string>& fileIDs, bool permanent) {
  std::string failures;
  Error first;
  const json trash = {{"trashed", true}};
  for (const std::string& id : fileIDs) {
    std::string url = fileURL(app, id, "?supportsAllDrives=true");
    Error err = permanent ? driveCall(app, "DELETE", url, nullptr, nullptr)
                          : driveCall(app, "PATCH", url, &trash, nullptr);
    if (!err) continue;
    if (!first) first = err;
    failures += (failures.empty() ? "" : "\n") + err.message();
  }
  if (!first) return {};
  // Every failure's sentence, one a line, under the first one's kind.
  return first.withMessage(failures);
}

}  // namespace marovane
