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
  std::string id;
  std::string direction;
  std::string name;
  std::string source;
  std::string destination;
  int64_t totalBytes = 0;
  int64_t doneBytes = 0;
  std::string fileID;
  std::string localPath;
  std::string folderID;
  std::string sessionURL;
  std::chrono::system_clock::time_point localModTime{};  // epoch = unset
  std::string driveModified;
  std::string resourceKey;
  // An upload source's identity as planned, "device:inode"; empty unknown.
  std::string sourceID;
  std::string exportMime;
  std::string updateID;
  std::string account;  // the Google account it was queued under
  // A download's file under its name, not yet known to be on the disk
  // (TransferProgress::settlingFile).
  std::string settlingFile;
  // How the entry stood: empty for one not finished (it runs again), else
  // its status word; a hold's reason; the message the user last saw.
  std::string status;
  std::string hold;
  std::string errorMsg;
};

SavedTransfer toSaved(const TransferJob& job, const TransferProgress& progress);
ordered_json savedTransferJSON(const SavedTransfer& t);
// Decodes the file's array; false with a reason when it is not one.
bool decodeSavedTransfers(const std::string& bytes, std::vector<SavedTransfer>& out, std::string& reason);
// Why a decoded record cannot be run as it stands (a direction we do not
// know, a local path that is not absolute, sizes out of range); empty when
// it can.
std::string savedTransferFault(const SavedTransfer& t);
// sourceID's two numbers (0, 0 for an empty text); false when malformed.
bool parseSourceID(const std::string& text, uint64_t& device, uint64_t& inode);

// RFC 3339 with up to nine fraction digits (trailing zeros dropped) and "Z";
// an unset time (the epoch of the clock) gives "0001-01-01T00:00:00Z".
std::string formatTime(std::chrono::system_clock::time_point t);
// Reads any RFC 3339 time; "0001-01-01T00:00:00Z" and other instants the
// clock cannot hold read as unset.
bool parseTime(const std::string& text, std::chrono::system_clock::time_point& t);

}  // namespace marovane
