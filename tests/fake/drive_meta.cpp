#include "fake/fake_google.h"

namespace fake {

void registerDriveMetaRoutes(FakeGoogle&, httplib::Server&) {}

}  // namespace fake

namespace fake {

void serveFileMetadata(FakeGoogle&, const std::string&, const httplib::Request&, httplib::Response& res) {
  res.status = 501;
}

}  // namespace fake
