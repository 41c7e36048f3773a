// Drive v3 metadata routes: files list/get/create/update/delete, drives
// list, permissions and about, with fields masks and paging.
#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>

#include "fake/fake_google.h"
#include "fake/generated.h"

namespace fake {
namespace {

using json = nlohmann::json;
const char* kFolder = "application/vnd.google-apps.folder";
const char* kJSON = "application/json; charset=UTF-8";

// An empty message or reason is allowed: driveErrorBody then takes the reason from the status and
// the text from the reason. deleteFile relies on this when it passes "" with
// insufficientFilePermissions.
void fail(httplib::Response& res, int status, const std::string& message, const std::string& reason = "") {
  res.status = status;
  res.set_content(driveErrorBody(status, message, reason), kJSON);
}

// Handlers send this both for an id that does not exist and for one whose resource key was not
// given, so a client cannot tell the two apart.
void notFound(httplib::Response& res, const std::string& id) {
  fail(res, 404, "File not found: " + id + ".", "notFound");
}

// A fields mask: "a,b(c,d),e/f". No members means the whole value.
struct Mask {
  // Sub-masks by member name. A leaf has an empty map, which applyMask reads as "keep the whole
  // value", so a mask parsed from an empty string keeps everything.
  std::map<std::string, Mask> members;
};

// Declared ahead because lists and items call each other for nested parentheses. Both move the
// same cursor i forward, so each goes on where the other stopped.
void parseMaskList(const std::string& s, size_t& i, Mask& into);

// Reads one item and leaves i on the ',' or ')' that ends it, for the caller to handle. A '/'
// steps one level down: "a/b(c,d)" makes a hold b, and b hold c and d, the same tree as
// "a(b(c,d))".
void parseMaskItem(const std::string& s, size_t& i, Mask& into) {
  Mask* at = &into;
  for (;;) {
    size_t start = i;
    while (i < s.size() && s[i] != ',' && s[i] != '(' && s[i] != ')' && s[i] != '/') ++i;
    std::string name = s.substr(start, i - start);
    // For a name of blanks alone, find_first_not_of gives npos and the whole name is erased; in
    // the next line npos + 1 wraps to 0, which is harmless on an empty string.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    // operator[] reuses an entry that is already there, so "a(b),a(c)" ends up as one a with both
    // b and c.
    at = &at->members[name];
    if (i < s.size() && s[i] == '/') {
      ++i;
      continue;
    }
    break;
  }
  if (i < s.size() && s[i] == '(') {
    ++i;
    parseMaskList(s, i, *at);
    if (i < s.size() && s[i] == ')') ++i;
  }
}

// Stops at ')' without consuming it, since the item that opened the list does that. At the top
// level a stray ')' therefore ends the parse, and the text after it is ignored.
void parseMaskList(const std::string& s, size_t& i, Mask& into) {
  while (i < s.size() && s[i] != ')') {
    parseMaskItem(s, i, into);
    if (i < s.size() && s[i] == ',') ++i;
  }
}

// Builds a copy of v that keeps the members the mask names. With the mask "files(id)",
// {"files":[{"id":"1","name":"x"}]} becomes {"files":[{"id":"1"}]}. Names that v lacks are left
// out without an error, and a plain value under a sub-mask comes back whole.
json applyMask(const Mask& m, const json& v) {
  // A "*" outweighs its siblings: "*,a(b)" keeps all of a, not just b.
  if (m.members.empty() || m.members.count("*")) return v;
  if (v.is_array()) {
    // Arrays take no level in the mask: the same mask goes to every element.
    json out = json::array();
    for (const json& e : v) out.push_back(applyMask(m, e));
    return out;
  }
  if (!v.is_object()) return v;
  json out = json::object();
  for (const auto& [name, sub] : m.members)
    if (auto it = v.find(name); it != v.end()) out[name] = applyMask(sub, *it);
  return out;
}

// The defaults apply only when the parameter is absent. A "fields=" that is present but empty
// parses to an empty mask and returns the full value.
json masked(const httplib::Request& req, const std::string& defaults, const json& full) {
  std::string fields = req.has_param("fields") ? req.get_param_value("fields") : defaults;
  Mask m;
  size_t i = 0;
  parseMaskList(fields, i, m);
  return applyMask(m, full);
}

// The formats each kind of Google document exports to; other kinds (forms,
// sites…) have none.
std::vector<std::string> exportFormats(const std::string& mimeType) {
  // Types are compared whole. An empty result has a meaning for both callers: fileJSON leaves out
  // exportLinks, and exportFile answers 403.
  const std::string p = "application/vnd.google-apps.";
  if (mimeType == p + "document")
    return {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "application/pdf",
            "application/vnd.oasis.opendocument.text"};
  if (mimeType == p + "spreadsheet")
    return {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "application/pdf"};
  if (mimeType == p + "presentation")
    return {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "application/pdf"};
  if (mimeType == p + "drawing") return {"application/pdf", "image/png"};
  return {};
}

// Checksums cost a pass over the content: made only when the fields ask.
bool wantsChecksums(const httplib::Request& req) {
  // A plain search for the word, so it finds sha256Checksum and md5Checksum at any depth, as in
  // "files(id,md5Checksum)". An absent fields parameter reads as an empty string and asks for
  // none.
  return req.get_param_value("fields").find("Checksum") != std::string::npos;
}

// g.mu held: a shortcut reads its target.
json fileJSON(FakeGoogle& g, const FakeFile& f, bool checksums = false) {
  bool folder = f.mimeType == kFolder;
  json j = {{"kind", "drive#file"}, {"id", f.id},
            {"name", f.name},       {"mimeType", f.mimeType},
            {"parents", f.parents}, {"modifiedTime", f.modifiedTime},
            {"trashed", f.trashed}, {"capabilities", {{"canDownload", f.canDownload}}}};
  // The first size that is not negative wins: generatedSize, then hashedSize, then the length of
  // the stored content. A generatedSize of 0 thus counts as set and gives "0". The number goes out
  // as a string, as Drive sends its 64-bit values.
  if (f.hasSize)
    j["size"] = std::to_string(f.generatedSize >= 0 ? f.generatedSize
                               : f.hashedSize >= 0  ? f.hashedSize
                                                    : static_cast<int64_t>(f.content.size()));
  j["ownedByMe"] = f.ownedByMe;
  if (!f.appProperties.empty()) j["appProperties"] = f.appProperties;
  // Drive keeps checksums for binary content only.
  if (checksums && g.answerChecksums && f.hasSize && f.mimeType.rfind("application/vnd.google-apps.", 0) != 0) {
    // Either sum may come back empty and is then left out. answerSha256 holds back the SHA-256
    // alone, while answerChecksums turns off both.
    std::string sha256, md5;
    contentChecksums(f, sha256, md5);
    if (!sha256.empty() && g.answerSha256) j["sha256Checksum"] = sha256;
    if (!md5.empty()) j["md5Checksum"] = md5;
  }
  j["webViewLink"] = !f.webViewLink.empty() ? f.webViewLink
                     : folder               ? "https://drive.google.com/drive/folders/" + f.id
                              : "https://drive.google.com/file/d/" + f.id + "/view?usp=drivesdk";
  // The key is appended only to a link built above, not to one stored with the file. The folder
  // link has no query yet, so it takes '?'; the file link already ends in "?usp=drivesdk" and
  // takes '&'.
  if (!f.resourceKey.empty()) {
    j["resourceKey"] = f.resourceKey;
    if (f.webViewLink.empty())
      j["webViewLink"] =
          j["webViewLink"].get<std::string>() + (folder ? "?" : "&") + "resourcekey=" + f.resourceKey;
  }
  if (const auto formats = exportFormats(f.mimeType); !formats.empty()) {
    json links = json::object();
    // These addresses lead to the /export-link route, which calls exportFile with viaLink set. The
    // type is encoded because it becomes a query value.
    for (const auto& m : formats) links[m] = g.url() + "/export-link/" + f.id + "?mimeType=" + httplib::detail::encode_query_param(m);
    j["exportLinks"] = links;
  }
  if (f.mimeType == kShortcutMime) {
    // A shortcut whose target is gone still gets its details, with targetId alone; the type and
    // key are read from the target as it is now.
    json details = {{"targetId", f.shortcutTarget}};
    if (auto t = g.files.find(f.shortcutTarget); t != g.files.end()) {
      details["targetMimeType"] = t->second.mimeType;
      if (!t->second.resourceKey.empty()) details["targetResourceKey"] = t->second.resourceKey;
    }
    j["shortcutDetails"] = details;
  }
  return j;
}

// Names compared with digit runs as numbers, letters without regard to case.
bool naturalLess(const std::string& a, const std::string& b) {
  // Walks both names together, a digit run or a letter at a time. "file9" comes before "File10":
  // the letters match without case, then 9 is less than 10. "a07" and "a7" are equal, since
  // neither is less than the other.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // The cast matters: bytes of UTF-8 text can be negative as char, and std::isdigit is undefined
    // for such values.
    bool da = std::isdigit(static_cast<unsigned char>(a[i])),
         db = std::isdigit(static_cast<unsigned char>(b[j]));
    if (da && db) {
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      // With leading zeros skipped, the longer run is the larger number and runs of equal length
      // compare as text. No run is converted to an integer, so its length cannot overflow
      // anything.
      size_t ei = si, ej = sj;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      if (ei - si != ej - sj) return ei - si < ej - sj;
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0;
      i = ei;
      j = ej;
      continue;
    }
    char ca = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
    char cb = static_cast<char>(std::tolower(static_cast<unsigned char>(b[j])));
    // Compared as unsigned bytes, so that UTF-8 bytes above 0x7F sort after ASCII whether or not
    // char is signed.
    if (ca != cb) return static_cast<unsigned char>(ca) < static_cast<unsigned char>(cb);
    ++i;
    ++j;
  }
  // One name has run out: the one with nothing left comes first, and two that end together are
  // equal.
  return a.size() - i < b.size() - j;
}

// Page bounds from pageSize/pageToken; false (and a 400 sent) when invalid.
bool pageBounds(const httplib::Request& req, int defaultSize, int maxSize, size_t total, size_t& from,
                size_t& to, httplib::Response& res) {
  // A token is "t" and the index of the first item of the next page. With 250 items and a size of
  // 100, "t100" gives 100 to 200 and "t200" gives 200 to 250. The index refers to the list as
  // built for this request, so items added or removed between pages shift it.
  int size = defaultSize;
  if (req.has_param("pageSize")) {
    // atoi gives 0 for text that is not a number, so that is refused together with zero and
    // negative sizes.
    size = std::atoi(req.get_param_value("pageSize").c_str());
    if (size <= 0) {
      fail(res, 400, "Invalid value for pageSize");
      return false;
    }
  }
  // A size above the maximum is lowered, not refused. The default is lowered too, so a small
  // maxSize forces paging on clients that send no pageSize.
  size = std::min(size, maxSize);
  from = 0;
  if (req.has_param("pageToken")) {
    const std::string t = req.get_param_value("pageToken");
    // An index equal to total passes and gives an empty page; anything beyond it is refused.
    if (t.size() < 2 || t[0] != 't' || t.find_first_not_of("0123456789", 1) != std::string::npos ||
        std::stoull(t.substr(1)) > total) {
      fail(res, 400, "Invalid Value");
      return false;
    }
    from = std::stoull(t.substr(1));
  }
  to = std::min(total, from + static_cast<size_t>(size));
  return true;
}

// g.mu held. An item with a resource key is reached only with its key; an
// unknown id is left to the caller.
bool keyedAccess(FakeGoogle& g, const std::string& id, const httplib::Request& req) {
  // Ids such as "root" or a shared drive's are not in g.files, so they pass here as well.
  auto it = g.files.find(id);
  if (it == g.files.end() || it->second.resourceKey.empty()) return true;
  return resourceKeyGiven(req, id, it->second.resourceKey);
}

void listFiles(FakeGoogle& g, const httplib::Request& req, httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  static const std::regex parentQ(R"(^'((?:[^'\\]|\\.)*)' in parents and trashed = false$)");
  static const std::regex nameQ(R"(^name contains '((?:[^'\\]|\\.)*)' and trashed = false$)");
  static const std::regex exactQ(
      R"(^name = '((?:[^'\\]|\\.)*)' and '((?:[^'\\]|\\.)*)' in parents and trashed = false$)");
  // Undoes the query's escapes by dropping a backslash and keeping the character after it: it\'s
  // becomes it's. The patterns above accept such pairs, so an escaped quote does not end the
  // literal.
  auto unquote = [](const std::string& raw) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) out += raw[i] == '\\' && i + 1 < raw.size() ? raw[++i] : raw[i];
    return out;
  };
  const std::string q = req.has_param("q") ? req.get_param_value("q") : "";
  std::function<bool(const FakeFile&)> match;
  std::smatch m;
  if (q == "sharedWithMe = true and trashed = false") {
    match = [](const FakeFile& f) { return f.sharedWithMe && !f.trashed; };
  } else if (std::regex_match(q, m, parentQ)) {
    std::string parent;
    const std::string raw = m[1];
    for (size_t i = 0; i < raw.size(); ++i)
      parent += raw[i] == '\\' && i + 1 < raw.size() ? raw[++i] : raw[i];
    {
      // The lock lives in this block alone, because g.mu is taken again below and a std::mutex
      // must not be locked twice by one thread. An unknown parent passes the check and yields an
      // empty list, not a 404.
      std::lock_guard<std::mutex> hold(g.mu);
      if (!keyedAccess(g, parent, req)) return notFound(res, parent);
    }
    match = [parent](const FakeFile& f) {
      return !f.trashed && std::find(f.parents.begin(), f.parents.end(), parent) != f.parents.end();
    };
  } else if (std::regex_match(q, m, exactQ)) {
    const std::string name = unquote(m[1]), parent = unquote(m[2]);
    // Here the name must match exactly, case included. The strings are captured by value because
    // the predicate runs after this branch and its locals have ended.
    match = [name, parent](const FakeFile& f) {
      return !f.trashed && f.name == name && std::find(f.parents.begin(), f.parents.end(), parent) != f.parents.end();
    };
  } else if (std::regex_match(q, m, nameQ)) {
    // Drive matches names without regard to letter case (ASCII here).
    auto lower = [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    std::string text;
    const std::string raw = m[1];
    for (size_t i = 0; i < raw.size(); ++i) text += raw[i] == '\\' && i + 1 < raw.size() ? raw[++i] : raw[i];
    // The text is lowered once here and each name as it is tested. An empty text is found in every
    // name, so it lists all files that are not trashed.
    text = lower(text);
    match = [text, lower](const FakeFile& f) { return !f.trashed && lower(f.name).find(text) != std::string::npos; };
  } else {
    fail(res, 400, "Invalid Value");
    return;
  }
  // These point into g.files, so they hold only under the lock taken next. It is kept until the
  // page has been turned into JSON.
  std::vector<const FakeFile*> found;
  std::lock_guard<std::mutex> hold(g.mu);
  for (const auto& [id, f] : g.files)
    if (match(f)) found.push_back(&f);
  const std::string order = req.has_param("orderBy") ? req.get_param_value("orderBy") : "";
  if (order == "folder,name_natural") {
    // Folders first, then natural order. The stable sort keeps names that compare equal in the
    // order of g.files, which keeps page boundaries steady between requests on unchanged data.
    std::stable_sort(found.begin(), found.end(), [](const FakeFile* a, const FakeFile* b) {
      bool fa = a->mimeType == kFolder, fb = b->mimeType == kFolder;
      if (fa != fb) return fa;
      return naturalLess(a->name, b->name);
    });
  } else if (!order.empty()) {
    fail(res, 400, "Invalid Value");
    return;
  }
  size_t from, to;
  if (!pageBounds(req, 100, g.maxPageSize, found.size(), from, to, res)) return;
  json page = {{"kind", "drive#fileList"}, {"incompleteSearch", false}, {"files", json::array()}};
  for (size_t i = from; i < to; ++i) page["files"].push_back(fileJSON(g, *found[i], wantsChecksums(req)));
  // Set when items remain. The mask is applied afterwards, so a client whose fields omit
  // nextPageToken does not get to see it.
  if (to < found.size()) page["nextPageToken"] = "t" + std::to_string(to);
  res.set_content(
      masked(req, "kind,incompleteSearch,nextPageToken,files(kind,id,name,mimeType)", page).dump(), kJSON);
}

void listDrives(FakeGoogle& g, const httplib::Request& req, httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  std::lock_guard<std::mutex> hold(g.mu);
  size_t from, to;
  // The whole answer is built under the lock, since the bounds index straight into g.drives. The
  // cap is the lower of 100 and g.maxPageSize, so a test's small page size applies here too.
  if (!pageBounds(req, 10, std::min(100, g.maxPageSize), g.drives.size(), from, to, res)) return;
  json page = {{"kind", "drive#driveList"}, {"drives", json::array()}};
  for (size_t i = from; i < to; ++i)
    page["drives"].push_back({{"kind", "drive#drive"}, {"id", g.drives[i].id}, {"name", g.drives[i].name}});
  if (to < g.drives.size()) page["nextPageToken"] = "t" + std::to_string(to);
  res.set_content(masked(req, "kind,nextPageToken,drives(kind,id,name)", page).dump(), kJSON);
}

// "root" counts as known although no entry is needed for it. An id found in g.files must be a
// folder; only an id not found there is looked up among the shared drives. The caller holds g.mu.
bool knownParent(FakeGoogle& g, const std::string& id) {
  if (id == "root") return true;
  if (auto it = g.files.find(id); it != g.files.end()) return it->second.mimeType == kFolder;
  return std::any_of(g.drives.begin(), g.drives.end(), [&](const SharedDrive& d) { return d.id == id; });
}

// An empty body counts as {}. Parsing runs with exceptions off, so malformed text gives a
// discarded value, which is not an object either. The 400 is already in res by then: callers test
// is_object() and return.
json bodyObject(const httplib::Request& req, httplib::Response& res) {
  json j = req.body.empty() ? json::object() : json::parse(req.body, nullptr, false);
  if (!j.is_object()) fail(res, 400, "Invalid JSON payload received.");
  return j;
}

void createFile(FakeGoogle& g, const httplib::Request& req, httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  json body = bodyObject(req, res);
  if (!body.is_object()) return;
  FakeFile f;
  f.name = body.value("name", "Untitled");
  if (auto t = body.find("modifiedTime"); t != body.end() && t->is_string()) f.modifiedTime = t->get<std::string>();
  f.mimeType = body.value("mimeType", "application/octet-stream");
  // Google's own document types, folders among them, have no size; this flag also keeps checksums
  // out of fileJSON.
  f.hasSize = f.mimeType.rfind("application/vnd.google-apps.", 0) != 0;
  f.parents = body.value("parents", std::vector<std::string>{"root"});
  if (auto props = body.find("appProperties"); props != body.end() && props->is_object())
    for (const auto& [k, v] : props->items())
      if (v.is_string()) f.appProperties[k] = v.get<std::string>();
  f.id = g.newID(f.mimeType == kFolder ? "folder" : "file");
  std::lock_guard<std::mutex> hold(g.mu);
  // All parents are checked before the file is stored, so a refused request leaves no entry
  // behind.
  for (const auto& p : f.parents)
    if (!knownParent(g, p)) return fail(res, 404, "File not found: " + p + ".");
  g.files[f.id] = f;
  res.set_content(masked(req, "kind,id,name,mimeType", fileJSON(g, f)).dump(), kJSON);
}

void updateFile(FakeGoogle& g, const std::string& id, const httplib::Request& req, httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  json body = bodyObject(req, res);
  if (!body.is_object()) return;
  std::lock_guard<std::mutex> hold(g.mu);
  auto it = g.files.find(id);
  if (it == g.files.end() || !keyedAccess(g, id, req)) return notFound(res, id);
  // Only name and trashed can change. A value of the wrong type is passed over, as are other
  // members, and the answer shows the file after the change.
  if (body.contains("name") && body["name"].is_string()) it->second.name = body["name"];
  if (body.contains("trashed") && body["trashed"].is_boolean()) it->second.trashed = body["trashed"];
  res.set_content(masked(req, "kind,id,name,mimeType", fileJSON(g, it->second, wantsChecksums(req))).dump(), kJSON);
}

void deleteFile(FakeGoogle& g, const std::string& id, const httplib::Request& req, httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  std::lock_guard<std::mutex> hold(g.mu);
  auto it = g.files.find(id);
  if (it == g.files.end() || !keyedAccess(g, id, req)) return notFound(res, id);
  if (!it->second.ownedByMe) return fail(res, 403, "", "insufficientFilePermissions");
  // A folder takes with it the part of its subtree the user owns; items of
  // other owners only lose that parent (they become orphans).
  std::vector<std::string> doomed = {id};
  // Breadth first over a list that grows: the index stays valid when push_back moves the elements.
  // For an owned folder A holding an owned folder B and another's file C, B joins the list and C
  // loses A; the next round looks for children of B.
  for (size_t i = 0; i < doomed.size(); ++i)
    for (auto& [cid, f] : g.files) {
      auto p = std::find(f.parents.begin(), f.parents.end(), doomed[i]);
      if (p == f.parents.end()) continue;
      if (f.ownedByMe)
        doomed.push_back(cid);
      else
        f.parents.erase(p);
    }
  // Erased only now, so that the loops above do not change the map they walk. An id listed twice,
  // through two doomed parents, is harmless: erasing by key does nothing the second time.
  for (const auto& d : doomed) g.files.erase(d);
  res.status = 204;
}

void createPermission(FakeGoogle& g, const std::string& id, const httplib::Request& req,
                      httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  json body = bodyObject(req, res);
  if (!body.is_object()) return;
  std::string role = body.value("role", ""), type = body.value("type", "");
  if (role.empty() || type.empty()) return fail(res, 400, "The permission role and type are required.");
  std::lock_guard<std::mutex> hold(g.mu);
  if (!g.files.count(id) || !keyedAccess(g, id, req)) return notFound(res, id);
  // Kept as "id:role:type", for example "file7:reader:anyone". The answer's permission id is the
  // same fixed text whatever the type.
  g.permissions.push_back(id + ":" + role + ":" + type);
  json p = {{"kind", "drive#permission"}, {"id", "anyoneWithLink"}, {"type", type}, {"role", role}};
  res.set_content(p.dump(), kJSON);
}

void about(FakeGoogle& g, const httplib::Request& req, httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  if (!req.has_param("fields")) return fail(res, 400, "The 'fields' parameter is required for this method.");
  std::lock_guard<std::mutex> hold(g.mu);
  json quota = {{"usage", std::to_string(g.quotaUsage)}};
  // Without a positive limit the member is left out, which is how Drive reports unlimited storage.
  if (g.quotaLimit > 0) quota["limit"] = std::to_string(g.quotaLimit);
  const std::string auth = req.get_header_value("Authorization");
  // The address follows the token that was sent, so several accounts can share one server; 7 is
  // the length of "Bearer ". A token with no account of its own falls back to userEmail.
  auto account = g.tokenAccounts.find(auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : "");
  const std::string email = account != g.tokenAccounts.end() ? account->second : g.userEmail;
  json full = {{"kind", "drive#about"},
               {"user", {{"kind", "drive#user"}, {"displayName", g.userName}, {"emailAddress", email}}},
               {"storageQuota", quota}};
  res.set_content(masked(req, "", full).dump(), kJSON);
}

}  // namespace

// Takes g.mu itself, so handlers must call it before they lock. While lastAccessToken is empty
// every request passes, even one without the header. Otherwise the last token and those in
// earlierAccessTokens are accepted; on false the 401 is already in res.
bool checkBearer(FakeGoogle& g, const httplib::Request& req, httplib::Response& res) {
  const std::string given = req.get_header_value("Authorization");
  {
    std::lock_guard<std::mutex> hold(g.mu);
    const std::string& want = g.lastAccessToken;
    if (want.empty() || given == "Bearer " + want) return true;
    if (given.rfind("Bearer ", 0) == 0 && g.earlierAccessTokens.count(given.substr(7))) return true;
  }
  fail(res, 401,
       "Request had invalid authentication credentials. Expected OAuth 2 access token, login cookie "
       "or other valid authentication credential.",
       "authError");
  res.set_header("WWW-Authenticate", "Bearer realm=\"https://accounts.google.com/\"");
  return false;
}

// The same input gives the same bytes, so a test can work out what to expect: a file "Plan" with
// content "x" exported as application/pdf gives "export of Plan as application/pdf", a newline and
// "x".
std::string exportedBytes(const FakeFile& f, const std::string& mimeType) {
  return "export of " + f.name + " as " + mimeType + "\n" + f.content;
}

namespace {

// files.export, and the exportLinks address that has no size limit.
void exportFile(FakeGoogle& g, const std::string& id, bool viaLink, const httplib::Request& req,
                httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  std::lock_guard<std::mutex> hold(g.mu);
  auto it = g.files.find(id);
  if (it == g.files.end() || it->second.trashed || !keyedAccess(g, id, req))
    return fail(res, 404, "File not found: " + id + ".", "notFound");
  const FakeFile& f = it->second;
  const std::string mime = req.get_param_value("mimeType");
  const auto formats = exportFormats(f.mimeType);
  if (formats.empty())
    return fail(res, 403, "Only Google Docs Editors files can be exported.", "fileNotExportable");
  // A missing mimeType reads as an empty string, which is in no list, so it ends here as well.
  if (std::find(formats.begin(), formats.end(), mime) == formats.end())
    return fail(res, 400, "The requested conversion is not supported.", "badRequest");
  // The same file can still be had through its exportLinks address, which lets a client's fallback
  // be exercised.
  if (f.exportTooLarge && !viaLink)
    return fail(res, 403, "This file is too large to be exported.", "exportSizeLimitExceeded");
  res.set_content(exportedBytes(f, mime), mime.c_str());
}

// What hash-only uploads held, whether or not Drive's answers carry
// checksums: {"files": [{"name", "size", "sha256"}]}. The fake's own
// window for benchmarks, never a Drive address.
void uploadedFiles(FakeGoogle& g, httplib::Response& res) {
  json out = {{"files", json::array()}};
  std::lock_guard<std::mutex> hold(g.mu);
  for (const auto& [id, f] : g.files)
    if (f.hashedSize >= 0)
      out["files"].push_back({{"name", f.name}, {"size", std::to_string(f.hashedSize)}, {"sha256", f.sha256}});
  res.set_content(out.dump(), kJSON);
}

}  // namespace

// The handlers keep g by reference, so it must outlive the server. "[^/]+" holds an id to one path
// segment, which keeps ".../export" and ".../permissions" apart from the plain file routes. The
// GET of a single file is registered in FakeGoogle's constructor, since it chooses between content
// and metadata.
void registerDriveMetaRoutes(FakeGoogle& g, httplib::Server& s) {
  s.Get("/fake/uploads", [&g](const httplib::Request&, httplib::Response& res) { uploadedFiles(g, res); });
  s.Get(R"(/drive/v3/files/([^/]+)/export)", [&g](const httplib::Request& req, httplib::Response& res) {
    exportFile(g, req.matches[1], false, req, res);
  });
  s.Get(R"(/export-link/([^/]+))", [&g](const httplib::Request& req, httplib::Response& res) {
    exportFile(g, req.matches[1], true, req, res);
  });
  s.Get("/drive/v3/files",
        [&g](const httplib::Request& req, httplib::Response& res) { listFiles(g, req, res); });
  s.Post("/drive/v3/files",
         [&g](const httplib::Request& req, httplib::Response& res) { createFile(g, req, res); });
  s.Patch(R"(/drive/v3/files/([^/]+))", [&g](const httplib::Request& req, httplib::Response& res) {
    updateFile(g, req.matches[1], req, res);
  });
  s.Delete(R"(/drive/v3/files/([^/]+))", [&g](const httplib::Request& req, httplib::Response& res) {
    deleteFile(g, req.matches[1], req, res);
  });
  s.Post(R"(/drive/v3/files/([^/]+)/permissions)", [&g](const httplib::Request& req, httplib::Response& res) {
    createPermission(g, req.matches[1], req, res);
  });
  s.Get("/drive/v3/drives",
        [&g](const httplib::Request& req, httplib::Response& res) { listDrives(g, req, res); });
  s.Get("/drive/v3/about", [&g](const httplib::Request& req, httplib::Response& res) { about(g, req, res); });
}

// Reached from the constructor's route when alt=media is absent. A trashed file is still served,
// with its trashed flag, unlike in exportFile.
void serveFileMetadata(FakeGoogle& g, const std::string& id, const httplib::Request& req,
                       httplib::Response& res) {
  if (!checkBearer(g, req, res)) return;
  std::lock_guard<std::mutex> hold(g.mu);
  auto it = g.files.find(id);
  if (it == g.files.end() || !keyedAccess(g, id, req)) return notFound(res, id);
  res.set_content(masked(req, "kind,id,name,mimeType", fileJSON(g, it->second, wantsChecksums(req))).dump(), kJSON);
}

}  // namespace fake
