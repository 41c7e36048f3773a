#include "fake/fake_google.h"

namespace fake {

void registerManifestRoutes(FakeGoogle&, httplib::Server&) {}

}  // namespace fake
