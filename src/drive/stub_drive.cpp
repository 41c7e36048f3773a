// Placeholder until the Drive subsystem is built.
#include "drive/drive.h"

namespace marovane {

// Fails without touching the output vector, so a caller must check the error before reading the
// list.
Error listDriveChildren(App&, const std::string&, const std::string&, std::vector<DriveItem>&) {
  return Error::other("Chức năng chưa sẵn sàng.");
}
Error createDriveFolder(App&, const std::string&, const std::string&, std::string&) {
  return Error::other("Chức năng chưa sẵn sàng.");
}
// The converters have no way to report failure: they ignore their input and return default values.
apiFile apiFileFromJSON(const json&) { return {}; }
DriveItem toItem(const apiFile&) { return {}; }
// The empty braces give a JSON null here, not an empty object.
ordered_json driveItemJSON(const DriveItem&) { return {}; }
std::string driveErrorMessage(HttpResponse&) { return {}; }
Error driveCall(App&, const std::string&, const std::string&, const json*, json*) {
  return Error::other("Chức năng chưa sẵn sàng.");
}

}  // namespace marovane
