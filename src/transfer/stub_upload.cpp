// Placeholder until uploads are built.
#include "app/handlers.h"
#include "app/reply.h"
#include "transfer/progress.h"
#include "transfer/upload.h"

namespace marovane {

// stub_upload_link.cpp defines this function too; linking both gives a duplicate symbol.
void handleStartUpload(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }

// Goes straight to failItem, without examining the source file here.
void runUploadTask(App& app, TransferItemPtr item) { failItem(app, *item, Error::other("Chức năng chưa sẵn sàng.")); }

}  // namespace marovane
