#include "fake/fake_google.h"

namespace fake {

void registerOAuthRoutes(FakeGoogle&, httplib::Server&) {}

}  // namespace fake
