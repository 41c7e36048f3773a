#include "transfer/upload_body.h"

#include <algorithm>

#include "transfer/source_check.h"

namespace marovane {

UploadBody::UploadBody(App& app, const TransferItemPtr& item, std::unique_ptr<platform::InputFile> file,
                       int64_t offset, UploadCheck* check, HashPipe* hash)
    : file_(std::move(file)),
      reader_(app, item, offset,
              [raw = file_.get()](char* buf, size_t len, Error& err) { return raw->read(buf, len, err); }),
      path_(item->job.localPath),
      check_(check),
      hash_(hash),
      remaining_(app.queue.snapshot(*item).totalBytes - offset) {}

size_t UploadBody::read(char* buf, size_t len, Error& err) {
  if (remaining_ == 0) return 0;
  Error readErr;
  size_t n = reader_.read(buf, static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(len), remaining_)), readErr);
  if (readErr) {
    err = readErr.isCancelled() ? readErr : Error::network(readErr.message()).withDetail(readErr.detail());
    return 0;
  }
  // A shorter or longer file is a changed file, not a network fault.
  if (n == 0) {
    err = check_ ? check_->markChanged() : Error::network("Tệp " + path_ + " ngắn hơn lúc bắt đầu tải lên");
    return 0;
  }
  remaining_ -= static_cast<int64_t>(n);
  char probe;
  Error probeErr;
  if (remaining_ == 0 && file_->read(&probe, 1, probeErr) > 0) {
    err = check_ ? check_->markChanged() : Error::network("Tệp " + path_ + " dài hơn lúc bắt đầu tải lên");
    return 0;
  }
  // The last bytes complete the Drive file: hold them back from a file
  // that changed meanwhile.
  if (remaining_ == 0 && check_ && sourceChanged(path_, check_->snapshot)) {
    err = check_->markChanged();
    return 0;
  }
  if (hash_) hash_->feed(buf, n);
  return n;
}

}  // namespace marovane
