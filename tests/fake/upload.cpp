#include "fake/fake_google.h"

namespace fake {

void registerUploadRoutes(FakeGoogle&, httplib::Server&) {}

}  // namespace fake
