#include "transfer/source_check.h"

#include "platform/platform.h"

namespace marovane {

Error takeSnapshot(const std::string& path, SourceSnapshot& out) {
  platform::FileInfo info;
  if (Error err = platform::statPath(path, info)) return err;
  if (info.isDir) return Error::localFile(path + " là một thư mục, không phải tệp");
  out = {info.size, info.modTime, info.device, info.inode};
  return {};
}

bool sourceChanged(const std::string& path, const SourceSnapshot& snap) {
  SourceSnapshot now;
  if (takeSnapshot(path, now)) return true;
  return now.size != snap.size || now.modTime != snap.modTime || now.device != snap.device || now.inode != snap.inode;
}

}  // namespace marovane
