// Every request to Google Drive goes out through here: its address built
// from a path, a query and the items it names; the access token; the
// resource keys of those items; one renewal of the token when Google
// answers 401. Redirects (media on Google's content host) are followed by
// the HTTP client. Stateless; any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "base/json_out.h"
#include "net/http_client.h"

namespace marovane {

using DriveQuery = std::map<std::string, std::string>;

struct DriveRequest {
  std::string method = "GET";
  std::string url;
  // The Drive items the request names: the resource keys known for them go
  // along (Google answers 404 for a link-shared item without its key).
  std::vector<std::string> items;
  HeaderList headers;
  std::optional<std::string> body;
  bool acceptGzip = false;
};

// app.config.driveAPI + path, then "?" and the query form-encoded with keys
// in ascending order (nothing appended when the query is empty).
std::string driveURL(const App& app, const std::string& path, const DriveQuery& query = {});
// A request to path naming these items.
DriveRequest driveRequest(const App& app, std::string method, const std::string& path, const DriveQuery& query = {},
                          std::vector<std::string> items = {});
// A request to "/drive/v3/files/ID" + tail (the id path-escaped), in every
// drive (supportsAllDrives=true), naming the file.
DriveRequest fileRequest(const App& app, std::string method, const std::string& fileID, DriveQuery query = {},
                         const std::string& tail = "");
// files.export of a Google document in that format (files.export takes no
// other parameter).
DriveRequest exportRequest(const App& app, const std::string& fileID, const std::string& mimeType);
// text as a value of a Drive search query: in single quotes, with each
// quote and backslash escaped.
std::string driveQueryText(const std::string& text);
// "'ID' in parents and trashed = false".
std::string inFolderQuery(const std::string& folderID);

// Sends the request with the access token and the items' resource keys. A
// 401 renews the token once (revoked, or the local clock misjudged its
// expiry) and sends the request again. Any other answer, whatever its
// status, is the caller's to read. Errors: the token's (not signed in,
// renewal refused), or the network's.
Error openDrive(App& app, const DriveRequest& req, std::unique_ptr<HttpResponse>& resp);

// One metadata call: optional JSON body (keys ascending), optional reply
// decoded while it streams in (null reads as {}). Errors are the user's
// sentences; a failure to reach Drive, or a body cut while read, has
// ErrorKind::Network; an error status has ErrorKind::Http (NotFound for
// 404) with Google's reasons.
// A rate limit, a passing server failure or a network failure is repeated,
// up to kDriveCallAttempts in all, after waits of 1, 2, 4, 8 s (jittered, or
// Retry-After when longer) through app.clock. Before each repeat,
// beforeRepeat (when given) may find what the failed attempt did after all:
// true ends the call as a success with that reply. A DELETE repeated after a
// failure succeeds on 404.
inline constexpr int kDriveCallAttempts = 5;
using RepeatCheck = std::function<bool(json& reply)>;
Error driveCall(App& app, DriveRequest req, const json* body, json* out, const RepeatCheck& beforeRepeat = {});

// An error for a response with an error status: lead followed by the
// "message" of Google's error document within the first 2,048 bytes of the
// body (nothing when there is none), with the status and Google's reasons.
// Does not close the response.
Error driveStatusError(HttpResponse& resp, const std::string& lead);
// Decodes the first JSON value of a body as it streams in.
Error decodeJSONReply(HttpResponse& resp, json& out);

}  // namespace marovane
