// Placeholder until this subsystem is built: every route answers 501.
#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {

// Both arguments are ignored and no thread is started, so the call returns at once and no entry is
// run from here.
void startTransferWorkers(App&, int) {}
// The request is never read, so a malformed body gets the same 501 as a valid one. The Vietnamese
// text says the feature is not ready yet.
void handleStartDownload(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleTransferQueue(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
// App is left untouched, so this changes no pause state.
void handleTransferPause(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleTransferResume(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleTransferCancel(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleTransferClear(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleTransferRetry(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }

}  // namespace marovane
