#include "fake/fake_google.h"

namespace fake {

void serveFileMedia(FakeGoogle&, const std::string&, const httplib::Request&, httplib::Response& res) {
  res.status = 501;
}

}  // namespace fake
