// The data of one request of a resumable session: the source's bytes from
// an offset to its end, read through the entry's progress and hashed on the
// way, with the source checked against its snapshot.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/app.h"
#include "base/error.h"
#include "platform/files.h"
#include "transfer/hash_pipe.h"
#include "transfer/progress.h"
#include "transfer/upload_run.h"

namespace marovane {

class UploadBody {
 public:
  // file is open at offset; check (may be null) is the attempt's, and hash
  // (may be null) takes a copy of every byte sent, hashed on its thread.
  UploadBody(App& app, const TransferItemPtr& item, std::unique_ptr<platform::InputFile> file, int64_t offset,
             UploadCheck* check, HashPipe* hash);

  int64_t length() const { return remaining_; }
  // The request's body source: exactly length() bytes in all. A read
  // failure is a network error (the request is tried again); a shorter or
  // longer file, or one that changed before its last bytes, ends the body
  // with the changed-source error (or, without a check, a network error).
  size_t read(char* buf, size_t len, Error& err);

 private:
  std::unique_ptr<platform::InputFile> file_;
  ProgressReader reader_;
  const std::string path_;
  UploadCheck* const check_;
  HashPipe* const hash_;
  int64_t remaining_;
};

}  // namespace marovane
