// The record of one saved entry in transfers.json and its exact form:
// compact, record order, optional texts left out when empty, the time as
// RFC 3339 in UTC (the zero instant of year 1 for an unset time).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/json_out.h"
#include "transfer/item.h"

namespace marovane {

struct SavedTransfer {
  std::string ID;
  std::string Direction;
  std::string Name;
  std::string Source;
  std::string Destination;
  int64_t TotalBytes = 0;
  int64_t DoneBytes = 0;
  std::string FileID;
  std::string LocalPath;
  std::string FolderID;
  std::string SessionURL;
  std::chrono::system_clock::time_point LocalModTime{};  // epoch = unset
  std::string DriveModified;
  std::string ResourceKey;
  // An upload source's identity as planned, "device:inode"; empty unknown.
  std::string SourceID;
  std::string ExportMime;
  std::string UpdateID;
  std::string Account;  // the Google account it was queued under
  // How the entry stood: empty for one not finished (it runs again), else
  // its status word; a hold's reason; the message the user last saw.
  std::string Status;
  std::string Hold;
  std::string ErrorMsg;
};

SavedTransfer toSaved(const TransferItem& item);
ordered_json savedTransferJSON(const SavedTransfer& t);
// Decodes the file's array; false with a reason when it is not one.
bool decodeSavedTransfers(const std::string& bytes, std::vector<SavedTransfer>& out, std::string& reason);
// Why a decoded record cannot be run as it stands (a direction we do not
// know, a local path that is not absolute, sizes out of range); empty when
// it can.
std::string savedTransferFault(const SavedTransfer& t);
// SourceID's two numbers (0, 0 for an empty text); false when malformed.
bool parseSourceID(const std::string& text, uint64_t& device, uint64_t& inode);

// RFC 3339 with up to nine fraction digits (trailing zeros dropped) and "Z";
// an unset time (the epoch of the clock) gives "0001-01-01T00:00:00Z".
std::string formatTime(std::chrono::system_clock::time_point t);
// Reads any RFC 3339 time; "0001-01-01T00:00:00Z" and other instants the
// clock cannot hold read as unset.
bool parseTime(const std::string& text, std::chrono::system_clock::time_point& t);

}  // namespace marovane
