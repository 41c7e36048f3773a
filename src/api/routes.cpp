/*
 * Ties each API path to the handler that answers it, in one table that apiRoutes hands out by
 * reference. Entries whose bodies carry lists or file bytes name a body limit as a third value;
 * the others leave that to Route. A handler declared in api/handlers.h is reachable through this
 * table only if it has a row here.
 */
#include "api/handlers.h"

namespace marovane {

const std::vector<Route>& apiRoutes() {
  // A static local is built once, on the first call, and lives until the program ends, so callers
  // may keep the returned reference. The initialisation is thread-safe by the language's rules.
  static const std::vector<Route> routes = {
      {"/api/status", handleStatus},
      {"/api/login", handleLogin},
      {"/api/oauth/callback", handleOAuthCallback},
      {"/api/disconnect", handleDisconnect},
      {"/api/local/list", handleLocalList},
      {"/api/local/reveal", handleLocalReveal},
      {"/api/local/open", handleLocalOpen},
      {"/api/drive/about", handleDriveAbout},
      {"/api/drive/list", handleDriveList},
      {"/api/drive/search", handleDriveSearch},
      {"/api/drive/mkdir", handleDriveMkdir},
      {"/api/drive/rename", handleDriveRename},
      {"/api/drive/share", handleDriveShare},
      {"/api/drive/delete", handleDriveDelete, kListBodyLimit},
      {"/api/transfer/download", handleStartDownload, kListBodyLimit},
      {"/api/transfer/upload", handleStartUpload, kListBodyLimit},
      {"/api/transfer/link", handleDownloadLink},
      {"/api/transfer/drop/start", handleDropStart, kDropListBodyLimit},
      {"/api/transfer/drop/chunk", handleDropChunk, kBytesBodyLimit},
      {"/api/transfer/drop/finish", handleDropFinish},
      {"/api/transfer/drop/cancel", handleDropCancel},
      {"/api/update/check", handleUpdateCheck},
      {"/api/update/open", handleOpenDownload},
      {"/api/transfer/queue", handleTransferQueue},
      {"/api/transfer/pause", handleTransferPause},
      {"/api/transfer/resume", handleTransferResume},
      {"/api/transfer/cancel", handleTransferCancel},
      {"/api/transfer/clear", handleTransferClear},
      {"/api/transfer/retry", handleTransferRetry},
      {"/api/transfer/hold", handleTransferHold},
      {"/api/transfer/front", handleTransferFront},
      {"/api/ping", handlePing},
      {"/api/session", handleSession},
  };
  return routes;
}

}  // namespace marovane
