/*
 * Changes Drive items and reads account details, all through driveCall. Creating a folder is the
 * involved case: the request carries a random mark, and before a failed attempt is repeated a
 * check looks for a folder with that mark. The name search and the mark search both walk the
 * result pages themselves. Sharing sets a permission and then asks for the link, and deleting
 * sends its requests item by item and gathers the failures.
 */
#include <cstdio>
#include <random>

#include "base/rfc3339.h"
#include "drive/drive.h"

namespace marovane {
namespace {

// Key under which the mark is written and later looked up; both sides must use the same one.
constexpr const char* kCreateMark = "marovaneCreate";

// The folder under parent that carries this creation mark, as a reply {"id"};
// false when there is none (or the parent cannot be listed).
bool findMarkedFolder(App& app, const std::string& parent, const std::string& mark, json& reply) {
  DriveQuery query = {{"q", inFolderQuery(parent)},
                                              {"fields", "nextPageToken,files(id,mimeType,appProperties)"},
                                              {"pageSize", "1000"},
                                              {"supportsAllDrives", "true"},
                                              {"includeItemsFromAllDrives", "true"}};
  for (;;) {
    json page;
    // No error is passed on: false only tells the outer driveCall to go on with its repeat. This
    // inner call has no repeat check of its own, so the search cannot start itself again.
    if (driveCall(app, driveRequest(app, "GET", "/drive/v3/files", query, {parent}), nullptr, &page)) return false;
    if (auto files = page.find("files"); files != page.end() && files->is_array())
      for (const json& f : *files) {
        auto props = f.find("appProperties");
        if (jsonText(f, "mimeType") == kFolderMime && props != f.end() &&
            jsonText(*props, kCreateMark) == mark) {
          // Same shape as the POST's reply with fields=id, so createDriveFolder reads the id the
          // same way from both.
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
  // Sixteen hex digits and the closing zero. Padding keeps the length fixed: 255 gives
  // 00000000000000ff.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  return buf;
}

}  // namespace

Error createDriveFolder(App& app, const std::string& name, const std::string& parentID, std::string& newID,
                        std::chrono::system_clock::time_point modified) {
  newID.clear();
  const std::string parent = parentID.empty() ? "root" : parentID;
  // A creation that failed on the way back may have made the folder: the
  // mark finds it before a repeat would make a second one.
  const std::string mark = randomMark();
  // Built once, so each repeat carries the same mark; with a fresh one per attempt the check could
  // not recognise the folder an earlier attempt made.
  json body = {{"mimeType", kFolderMime},
               {"name", name},
               {"parents", {parent}},
               {"appProperties", {{kCreateMark, mark}}}};
  // The clock's epoch stands for "no time given", and the member is then left out.
  if (modified != std::chrono::system_clock::time_point{}) body["modifiedTime"] = formatRFC3339(modified, 0);
  json reply;
  if (Error err =
          driveCall(app,
                    driveRequest(app, "POST", "/drive/v3/files", {{"fields", "id"}, {"supportsAllDrives", "true"}},
                                 {parent}),
                    &body, &reply, [&](json& found) { return findMarkedFolder(app, parent, mark, found); }))
    return err;
  newID = jsonText(reply, "id");
  return {};
}

Error findNamedItems(App& app, const std::string& parentID, const std::string& name, std::vector<NamedItem>& out) {
  // On failure out may already hold entries from earlier pages, so the error has to be checked
  // before using it.
  out.clear();
  const std::string parent = parentID.empty() ? "root" : parentID;
  DriveQuery query = {{"q", "name = " + driveQueryText(name) + " and " + inFolderQuery(parent)},
                      {"fields", "nextPageToken,files(id,mimeType,md5Checksum,size)"},
                      {"pageSize", "100"},
                      {"supportsAllDrives", "true"},
                      {"includeItemsFromAllDrives", "true"}};
  for (;;) {
    json page;
    if (Error err = driveCall(app, driveRequest(app, "GET", "/drive/v3/files", query, {parent}), nullptr, &page))
      return err;
    if (auto files = page.find("files"); files != page.end() && files->is_array())
      for (const json& f : *files) {
        // A missing size becomes -1, which keeps folders and Google documents apart from an empty
        // file, whose "0" gives 0.
        const std::string size = jsonText(f, "size");
        out.push_back({jsonText(f, "id"), jsonText(f, "mimeType"), jsonText(f, "md5Checksum"),
                       size.empty() ? -1 : leadingInt64(size)});
      }
    std::string next = jsonText(page, "nextPageToken");
    if (next.empty()) return {};
    query["pageToken"] = next;
  }
}

Error driveAbout(App& app, DriveAbout& out) {
  json reply;
  if (Error err =
          driveCall(app,
                    driveRequest(app, "GET", "/drive/v3/about",
                                 {{"fields", "user(displayName,emailAddress),storageQuota(limit,usage)"}}),
                    nullptr, &reply))
    return err;
  // user and quota refer either to this object or into reply, so both must outlive them. An absent
  // part then reads as empty texts and zero figures.
  const json none = json::object();
  const json& user = reply.contains("user") ? reply["user"] : none;
  const json& quota = reply.contains("storageQuota") ? reply["storageQuota"] : none;
  out = {jsonText(user, "displayName"), jsonText(user, "emailAddress"), leadingInt64(jsonText(quota, "limit")),
         leadingInt64(jsonText(quota, "usage"))};
  return {};
}

Error renameDriveItem(App& app, const std::string& fileID, const std::string& name) {
  json change = {{"name", name}};
  return driveCall(app, fileRequest(app, "PATCH", fileID), &change, nullptr);
}

Error shareDriveItem(App& app, const std::string& fileID, std::string& link) {
  json permission = {{"role", "reader"}, {"type", "anyone"}};
  if (Error err = driveCall(app, fileRequest(app, "POST", fileID, {}, "/permissions"), &permission, nullptr))
    return err;
  // The permission is already set by now, so failing to read the item's own link is no error; this
  // built address stands in for it.
  link = "https://drive.google.com/file/d/" + fileID + "/view?usp=sharing";
  json entry;
  // An Error tests true only on failure, so this branch runs when the call succeeded.
  if (!driveCall(app, fileRequest(app, "GET", fileID, {{"fields", "webViewLink"}}), nullptr, &entry)) {
    std::string viewLink = jsonText(entry, "webViewLink");
    if (!viewLink.empty()) link = viewLink;
  }
  return {};
}

Error deleteDriveItems(App& app, const std::vector<std::string>& fileIDs, bool permanent) {
  std::string failures;
  Error first;
  const json trash = {{"trashed", true}};
  // A failure does not end the loop: the remaining items are still tried.
  for (const std::string& id : fileIDs) {
    Error err = permanent ? driveCall(app, fileRequest(app, "DELETE", id), nullptr, nullptr)
                          : driveCall(app, fileRequest(app, "PATCH", id), &trash, nullptr);
    if (!err) continue;
    // If the second and third of three items fail, the second's error is kept here and failures
    // ends up with two lines.
    if (!first) first = err;
    failures += (failures.empty() ? "" : "\n") + err.message();
  }
  // An empty fileIDs also ends here, as success.
  if (!first) return {};
  // Every failure's sentence, one a line, under the first one's kind.
  return first.withMessage(failures);
}

}  // namespace marovane
