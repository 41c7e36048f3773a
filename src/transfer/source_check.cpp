/*
 * Records a source file's size, time and identity through statPath, then compares a later snapshot
 * with the earlier one, or with the device and inode kept in the entry's job.
 */
#include "transfer/source_check.h"

#include "platform/files.h"
#include "transfer/item.h"

namespace marovane {

Error takeSnapshot(const std::string& path, SourceSnapshot& out) {
  platform::FileInfo info;
  if (Error err = platform::statPath(path, info)) return err;
  if (info.isDir) return Error::localFile(path + " là một thư mục, không phải tệp");
  out = {info.size, info.modTime, info.device, info.inode, info.isLink};
  return {};
}

bool sourceChanged(const std::string& path, const SourceSnapshot& snap) {
  SourceSnapshot now;
  if (takeSnapshot(path, now)) return true;
  // isLink is not compared: a path turned into a link to the same unchanged file still matches.
  return now.size != snap.size || now.modTime != snap.modTime || now.device != snap.device || now.inode != snap.inode;
}

Error checkPlannedSource(const TransferItem& item, const SourceSnapshot& now) {
  // Device and inode both 0 mean no identity was planned, so there is nothing to compare.
  if (!now.isLink || (item.job.sourceDevice == 0 && item.job.sourceInode == 0)) return {};
  if (now.device == item.job.sourceDevice && now.inode == item.job.sourceInode) return {};
  return Error::localFile("Tệp nguồn " + item.job.localPath +
                          " đã bị thay bằng một tệp khác (hoặc một liên kết) sau khi được chọn; Marovane không tải "
                          "lên tệp không được chọn.");
}

}  // namespace marovane
