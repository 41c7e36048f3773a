#include "app/handlers.h"
#include "app/reply.h"
#include "drive/drive.h"
#include "net/http_client.h"

namespace marovane {
namespace {

// A request body that is not a JSON object reads as {}.
json requestBody(const httplib::Request& req) {
  json j = json::parse(req.body, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::string trimSpace(const std::string& s) {
  auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string fileURL(const App& app, const std::string& id, const std::string& rest) {
  return app.config.driveAPI + "/drive/v3/files/" + pathEscape(id) + rest;
}

}  // namespace

Error createDriveFolder(App& app, const std::string& name, const std::string& parentID, std::string& newID) {
  newID.clear();
  json body = {
      {"mimeType", kFolderMime}, {"name", name}, {"parents", {parentID.empty() ? "root" : parentID}}};
  json reply;
  if (Error err =
          driveCall(app, "POST", app.config.driveAPI + "/drive/v3/files?supportsAllDrives=true&fields=id",
                    &body, &reply))
    return err;
  newID = jsonText(reply, "id");
  return {};
}

void handleDriveAbout(App& app, const httplib::Request&, httplib::Response& res) {
  json reply;
  if (Error err =
          driveCall(app, "GET",
                    driveURL(app, "/drive/v3/about",
                             {{"fields", "user(displayName,emailAddress),storageQuota(limit,usage)"}}),
                    nullptr, &reply)) {
    writeError(res, 502, err.message());
    return;
  }
  const json none = json::object();
  const json& user = reply.contains("user") ? reply["user"] : none;
  const json& quota = reply.contains("storageQuota") ? reply["storageQuota"] : none;
  writeJSON(res, json{{"name", jsonText(user, "displayName")},
                      {"email", jsonText(user, "emailAddress")},
                      {"limit", leadingInt64(jsonText(quota, "limit"))},
                      {"usage", leadingInt64(jsonText(quota, "usage"))}});
}

void handleDriveMkdir(App& app, const httplib::Request& req, httplib::Response& res) {
  json body = requestBody(req);
  std::string name = trimSpace(jsonText(body, "name"));
  if (name.empty()) {
    writeError(res, 400, "Tên thư mục trống");
    return;
  }
  std::string id;
  if (Error err = createDriveFolder(app, name, jsonText(body, "parent_id"), id)) {
    writeError(res, 502, err.message());
    return;
  }
  writeJSON(res, json{{"id", id}});
}

void handleDriveRename(App& app, const httplib::Request& req, httplib::Response& res) {
  json body = requestBody(req);
  std::string fileID = jsonText(body, "file_id");
  std::string name = trimSpace(jsonText(body, "name"));
  if (fileID.empty() || name.empty()) {
    writeError(res, 400, "Thiếu tên mới");
    return;
  }
  json change = {{"name", name}};
  if (Error err =
          driveCall(app, "PATCH", fileURL(app, fileID, "?supportsAllDrives=true"), &change, nullptr)) {
    writeError(res, 502, err.message());
    return;
  }
  writeJSON(res, json{{"success", true}});
}

void handleDriveShare(App& app, const httplib::Request& req, httplib::Response& res) {
  std::string fileID = queryParam(req, "file_id");
  if (fileID.empty()) {
    writeError(res, 400, "Thiếu file_id");
    return;
  }
  json permission = {{"role", "reader"}, {"type", "anyone"}};
  if (Error err = driveCall(app, "POST", fileURL(app, fileID, "/permissions?supportsAllDrives=true"),
                            &permission, nullptr)) {
    writeError(res, 502, err.message());
    return;
  }
  std::string link = "https://drive.google.com/file/d/" + fileID + "/view?usp=sharing";
  json entry;
  if (!driveCall(app, "GET", fileURL(app, fileID, "?supportsAllDrives=true&fields=webViewLink"), nullptr,
                 &entry)) {
    std::string viewLink = jsonText(entry, "webViewLink");
    if (!viewLink.empty()) link = viewLink;
  }
  writeJSON(res, json{{"share_link", link}});
}

void handleDriveDelete(App& app, const httplib::Request& req, httplib::Response& res) {
  json body = requestBody(req);
  std::vector<std::string> ids;
  if (auto it = body.find("file_ids"); it != body.end() && it->is_array()) {
    for (const json& id : *it) {
      if (!id.is_string()) {
        ids.clear();  // a list of the wrong type reads as absent
        break;
      }
      ids.push_back(id.get<std::string>());
    }
  }
  auto perm = body.find("permanent");
  bool permanent = perm != body.end() && perm->is_boolean() && perm->get<bool>();

  std::string failures;
  const json trash = {{"trashed", true}};
  for (const std::string& id : ids) {
    std::string url = fileURL(app, id, "?supportsAllDrives=true");
    Error err = permanent ? driveCall(app, "DELETE", url, nullptr, nullptr)
                          : driveCall(app, "PATCH", url, &trash, nullptr);
    if (err) failures += (failures.empty() ? "" : "\n") + err.message();
  }
  if (!failures.empty()) {
    writeError(res, 502, failures);
    return;
  }
  writeJSON(res, json{{"success", true}});
}

}  // namespace marovane
