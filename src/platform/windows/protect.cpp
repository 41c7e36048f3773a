// tokens.json protection with the data protection API in the current user's
// scope: only the same user on the same computer can open it.
#include <windows.h>
#include <dpapi.h>

#include "platform/crypto.h"
#include "platform/win_util.h"

namespace marovane::platform {
namespace {

Error protectError(const std::string& detail) { return Error::internal("Không bảo vệ được dữ liệu: " + detail); }

DATA_BLOB blobOf(const std::string& s) {
  return {static_cast<DWORD>(s.size()), reinterpret_cast<BYTE*>(const_cast<char*>(s.data()))};
}

std::string takeBlob(DATA_BLOB& b) {
  std::string out(reinterpret_cast<const char*>(b.pbData), b.cbData);
  SecureZeroMemory(b.pbData, b.cbData);
  LocalFree(b.pbData);
  return out;
}

}  // namespace

Error protectData(const std::string& plain, std::string& blob) {
  DATA_BLOB in = blobOf(plain), out{};
  if (!CryptProtectData(&in, L"Marovane", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return protectError(winReason(GetLastError()));
  blob = takeBlob(out);
  return {};
}

Error unprotectData(const std::string& blob, std::string& plain) {
  DATA_BLOB in = blobOf(blob), out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return protectError("dữ liệu đã bị thay đổi hoặc thuộc người dùng khác");
  plain = takeBlob(out);
  return {};
}

}  // namespace marovane::platform
