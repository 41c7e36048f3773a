// tokens.json: any bytes either fail to open (data protection) or to decode,
// or decode to a record whose own document decodes to the same document.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "account/token_store.h"
#include "platform/crypto.h"

// A private key folder with a key in it, so that blobs reach the decryption.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/marovane-fuzz-key-XXXXXX";
  ::setenv("XDG_DATA_HOME", ::mkdtemp(tmpl), 1);
  std::string blob;
  (void)marovane::platform::protectData("{}", blob);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string plain;
  (void)marovane::platform::unprotectData(text, plain);  // must only fail cleanly

  marovane::TokenData record;
  if (!marovane::decodeTokenDocument(text, record)) return 0;
  std::string once = marovane::encodeTokenDocument(record);
  marovane::TokenData again;
  if (!marovane::decodeTokenDocument(once, again)) std::abort();
  if (marovane::encodeTokenDocument(again) != once) std::abort();
  return 0;
}
