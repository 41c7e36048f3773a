// The HTTP API: one handler per route. Each decodes the request, calls the
// domain and encodes the reply; no rule of the product lives here.
#pragma once

#include <vector>

#include <httplib.h>

#include "app/app.h"
#include "server/server.h"

namespace marovane {

// Every route of the API, in registration order.
const std::vector<Route>& apiRoutes();

// account
void handleStatus(App&, const httplib::Request&, httplib::Response&);
void handleLogin(App&, const httplib::Request&, httplib::Response&);
void handleOAuthCallback(App&, const httplib::Request&, httplib::Response&);
void handleDisconnect(App&, const httplib::Request&, httplib::Response&);

// local files
void handleLocalList(App&, const httplib::Request&, httplib::Response&);
void handleLocalReveal(App&, const httplib::Request&, httplib::Response&);
void handleLocalOpen(App&, const httplib::Request&, httplib::Response&);  // the file in its own program

// Drive
void handleDriveAbout(App&, const httplib::Request&, httplib::Response&);
void handleDriveList(App&, const httplib::Request&, httplib::Response&);
void handleDriveSearch(App&, const httplib::Request&, httplib::Response&);
void handleDriveMkdir(App&, const httplib::Request&, httplib::Response&);
void handleDriveRename(App&, const httplib::Request&, httplib::Response&);
void handleDriveShare(App&, const httplib::Request&, httplib::Response&);
void handleDriveDelete(App&, const httplib::Request&, httplib::Response&);

// transfers
void handleStartDownload(App&, const httplib::Request&, httplib::Response&);
void handleStartUpload(App&, const httplib::Request&, httplib::Response&);
void handleDownloadLink(App&, const httplib::Request&, httplib::Response&);
void handleTransferQueue(App&, const httplib::Request&, httplib::Response&);
void handleTransferPause(App&, const httplib::Request&, httplib::Response&);
void handleTransferResume(App&, const httplib::Request&, httplib::Response&);
void handleTransferCancel(App&, const httplib::Request&, httplib::Response&);
void handleTransferClear(App&, const httplib::Request&, httplib::Response&);
void handleTransferRetry(App&, const httplib::Request&, httplib::Response&);
void handleTransferHold(App&, const httplib::Request&, httplib::Response&);
void handleTransferFront(App&, const httplib::Request&, httplib::Response&);
void handlePing(App&, const httplib::Request&, httplib::Response&);

// files dropped from the computer: announced, their bytes in chunks, then
// queued, or cancelled
void handleDropStart(App&, const httplib::Request&, httplib::Response&);
void handleDropChunk(App&, const httplib::Request&, httplib::Response&);
void handleDropFinish(App&, const httplib::Request&, httplib::Response&);
void handleDropCancel(App&, const httplib::Request&, httplib::Response&);

// update
void handleUpdateCheck(App&, const httplib::Request&, httplib::Response&);
void handleOpenDownload(App&, const httplib::Request&, httplib::Response&);

// restore prompt
void handleSession(App&, const httplib::Request&, httplib::Response&);

}  // namespace marovane
