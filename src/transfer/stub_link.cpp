// Placeholder until the link download is built.
#include "app/handlers.h"
#include "app/reply.h"

namespace marovane {

void handleDownloadLink(App&, const httplib::Request&, httplib::Response& res) { writeError(res, 501, "Chức năng chưa sẵn sàng."); }

}  // namespace marovane
