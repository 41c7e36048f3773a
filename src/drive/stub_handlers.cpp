// Placeholder until this subsystem is built: every route answers 501.
#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {

// The request is ignored, so a malformed one gets the same 501 as a valid one, and no parameter
// error is ever reported from here.
void handleDriveAbout(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleDriveList(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleDriveMkdir(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleDriveRename(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
void handleDriveShare(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }
// Answers without calling any Drive function, so a 501 from this route means that the handler has
// removed nothing.
void handleDriveDelete(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }

}  // namespace marovane
