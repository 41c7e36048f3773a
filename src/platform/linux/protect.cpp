// User-scope data protection on Linux: AES-256-GCM under a random per-user
// key kept outside the configuration folder, so a copied configuration
// folder does not open elsewhere.
//   blob = magic, 12-byte nonce, ciphertext, 16-byte tag
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/system.h"

namespace marovane::platform {
namespace {

constexpr char kMagic[] = "MRVP1";
// Leaves out the literal's terminating NUL: 6 - 1 = 5 bytes.
constexpr size_t kMagicLen = sizeof kMagic - 1;
constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

Error protectError(const std::string& detail) { return Error::localFile("Không bảo vệ được dữ liệu: " + detail); }

std::string keyPath() { return posixpath::join(dataKeyDir(), "key"); }

// Leaves key untouched unless the file holds exactly kKeyLen bytes; a missing, unreadable or
// wrong-sized file gives false alike.
bool readKey(std::string& key) {
  std::string data;
  if (!readFile(keyPath(), data) || data.size() != kKeyLen) return false;
  key = std::move(data);
  return true;
}

// Creates the key once: written to a private temporary, then linked into
// place so a concurrent process either wins the link or reads the winner.
Error loadOrCreateKey(std::string& key) {
  if (readKey(key)) return {};
  std::string dir = dataKeyDir();
  makeDirs(dir, 0700);
  ::chmod(dir.c_str(), 0700);

  std::string fresh(kKeyLen, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(fresh.data()), kKeyLen) != 1)
    return protectError("không tạo được khoá ngẫu nhiên");
  // The process id keeps two processes from writing the same temporary.
  std::string tmp = keyPath() + ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return protectError(std::string("không tạo được tệp khoá: ") + std::strerror(errno));
  // fsync comes before the link, so the final name does not appear until the key's bytes have been
  // flushed.
  bool written =
      ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size()) && ::fsync(fd) == 0;
  // close stands first in the expression so that it runs even after a failed write.
  written = (::close(fd) == 0) && written;
  // link fails with EEXIST where rename would replace the file; replacing a key would leave every
  // blob made under the old one unreadable.
  int linked = written ? ::link(tmp.c_str(), keyPath().c_str()) : -1;
  // Saved here because unlink may change errno.
  int linkErr = errno;
  ::unlink(tmp.c_str());
  if (!written) return protectError("không ghi được tệp khoá");
  if (linked != 0 && linkErr != EEXIST)
    return protectError(std::string("không lưu được tệp khoá: ") + std::strerror(linkErr));
  // Read back instead of returning fresh: after a lost race the file holds the other process's
  // key. An existing file of the wrong size also ends here, as an error, and is not overwritten.
  if (!readKey(key)) return protectError("tệp khoá không hợp lệ");
  return {};
}

}  // namespace

// blob is assigned only on success. 10 bytes of plain text give 5 + 12 + 10 + 16 = 43 bytes.
Error protectData(const std::string& plain, std::string& blob) {
  std::string key;
  if (Error err = loadOrCreateKey(key)) return err;
  unsigned char nonce[kNonceLen];
  // A new nonce for each call: GCM loses its protection when one repeats under the same key.
  if (RAND_bytes(nonce, kNonceLen) != 1) return protectError("không tạo được số ngẫu nhiên");

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(kMagic, kMagicLen);
  out.append(reinterpret_cast<const char*>(nonce), kNonceLen);
  size_t cipherAt = out.size();
  // GCM ciphertext is as long as the plain text, so the tag starts at cipher + plain.size().
  out.resize(cipherAt + plain.size() + kTagLen);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data() + cipherAt);
  int len = 0, tail = 0;
  // The order matters: cipher, nonce length, then key and nonce. The update with a null output
  // feeds the magic in as authenticated but unencrypted data, and the tag can be fetched only
  // after the final step. The first failure, a null context included, skips the rest.
  bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic),
                              kMagicLen) == 1 &&
            EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen, cipher + plain.size()) == 1;
  // Wiped before ok is tested, so the failure path clears the key too.
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) return protectError("lỗi mã hoá");
  blob = std::move(out);
  return {};
}

Error unprotectData(const std::string& blob, std::string& plain) {
  // The shortest blob accepted is 5 + 12 + 16 = 33 bytes, an empty plain text; the size check also
  // keeps cipherLen below from wrapping around.
  if (blob.size() < kMagicLen + kNonceLen + kTagLen || blob.compare(0, kMagicLen, kMagic) != 0)
    return protectError("dữ liệu không đúng dạng");
  // Never create a key here: a missing key means the data cannot open.
  std::string key;
  if (!readKey(key)) return protectError("không có khoá");

  const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + kMagicLen);
  const auto* cipher = nonce + kNonceLen;
  size_t cipherLen = blob.size() - kMagicLen - kNonceLen - kTagLen;
  // A copy, because the control call takes a non-const pointer.
  std::string tag = blob.substr(blob.size() - kTagLen);

  CipherCtx ctx(EVP_CIPHER_CTX_new());
  std::string out(cipherLen, '\0');
  int len = 0, tail = 0;
  // Mirrors the steps of protectData, with the same magic as authenticated data. The tag must be
  // set before the final step, which is what checks it; until that succeeds the bytes in out are
  // unverified.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic),
                              kMagicLen) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, cipher,
                              static_cast<int>(cipherLen)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen, tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) == 1;
  OPENSSL_cleanse(key.data(), key.size());
  if (!ok) {
    // Unverified plain text is wiped and does not reach the caller.
    OPENSSL_cleanse(out.data(), out.size());
    return protectError("dữ liệu đã bị thay đổi hoặc thuộc khoá khác");
  }
  plain = std::move(out);
  return {};
}

}  // namespace marovane::platform
