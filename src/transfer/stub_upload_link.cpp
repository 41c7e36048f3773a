// Placeholder until this subsystem is built: every route answers 501.
#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {

void handleStartUpload(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleDownloadLink(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }

}  // namespace marovane
