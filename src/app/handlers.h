// The API handlers and the start-up steps, by subsystem. Each is defined in
// its subsystem's folder.
#pragma once

#include <httplib.h>

#include "app/app.h"

namespace marovane {

using Handler = void (*)(App&, const httplib::Request&, httplib::Response&);

// account/
void loadSavedTokens(App& app);
void handleStatus(App&, const httplib::Request&, httplib::Response&);
void handleLogin(App&, const httplib::Request&, httplib::Response&);
void handleOAuthCallback(App&, const httplib::Request&, httplib::Response&);
void handleDisconnect(App&, const httplib::Request&, httplib::Response&);

// local/
void handleLocalList(App&, const httplib::Request&, httplib::Response&);
void handleLocalReveal(App&, const httplib::Request&, httplib::Response&);
void handleLocalOpen(App&, const httplib::Request&, httplib::Response&);  // the file in its own program

// drive/
void handleDriveAbout(App&, const httplib::Request&, httplib::Response&);
void handleDriveList(App&, const httplib::Request&, httplib::Response&);
void handleDriveSearch(App&, const httplib::Request&, httplib::Response&);
void handleDriveMkdir(App&, const httplib::Request&, httplib::Response&);
void handleDriveRename(App&, const httplib::Request&, httplib::Response&);
void handleDriveShare(App&, const httplib::Request&, httplib::Response&);
void handleDriveDelete(App&, const httplib::Request&, httplib::Response&);

// transfer/
void startTransferWorkers(App& app, int count);
void handleStartDownload(App&, const httplib::Request&, httplib::Response&);
void handleStartUpload(App&, const httplib::Request&, httplib::Response&);
void handleDownloadLink(App&, const httplib::Request&, httplib::Response&);
void handleTransferQueue(App&, const httplib::Request&, httplib::Response&);
void handleTransferPause(App&, const httplib::Request&, httplib::Response&);
void handleTransferResume(App&, const httplib::Request&, httplib::Response&);
void handleTransferCancel(App&, const httplib::Request&, httplib::Response&);
void handleTransferClear(App&, const httplib::Request&, httplib::Response&);
void handleTransferRetry(App&, const httplib::Request&, httplib::Response&);

// update/
void handleUpdateCheck(App&, const httplib::Request&, httplib::Response&);
void handleOpenDownload(App&, const httplib::Request&, httplib::Response&);

// persist/
void loadSettings(App& app);
void restoreQueue(App& app);
void startQueueSaver(App& app);
void handleSession(App&, const httplib::Request&, httplib::Response&);

}  // namespace marovane
