// Files and folders dropped on the page from the computer. The page knows
// their bytes, not their paths: the bytes come in chunks into a staging
// folder in the data folder (its "dropped" folder, one folder per drop),
// and once all have come the staged copies are uploaded as local files are.
// A staged copy goes when its entry no longer needs it: completed, skipped,
// cancelled or cleared. A drop cut off before all its bytes came is never
// queued, and its leftovers go at the next start.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "transfer/drop_registry.h"

namespace marovane {

// A path as dropped: pieces between '/', each a name this disk can hold;
// no empty piece, ".", "..", back slash or leading '/'. BadInput naming it.
Error checkDroppedPath(std::string_view path);

// What the page announces of a drop.
struct DropPlan {
  std::string folderID;  // "" = top of My Drive
  std::vector<DroppedFile> files;
  std::vector<std::string> folders;  // every folder, empty ones too
};

// Checks the sign-in, the paths and the free space for the staged copy,
// makes the staging folder and its folders and files, and starts receiving.
// skipped: indexes of the files a folder upload leaves out (hidden and work
// files inside a dropped folder), which are neither staged nor to be sent.
Error beginDrop(App& app, const DropPlan& plan, std::string& id, std::vector<size_t>& skipped);
// Writes bytes at offset into file index of the drop. received: how many of
// the file's bytes have come.
Error receiveDropChunk(App& app, const std::string& id, size_t index, int64_t offset, std::string_view bytes,
                       int64_t& received);
// Every byte came: the staged files and folders are queued as an upload
// into the drop's Drive folder (folders walked off the request thread).
// entries: the drop's top-level files and folders.
Error finishDrop(App& app, const std::string& id, size_t& entries);
// Stops receiving a drop and removes its staged copy. A drop already
// finished is left to its entries.
void cancelDrop(App& app, const std::string& id);

// Removes the staged copies that no drop being received or planned and no
// entry of the queue needs (an entry needs its copy until it is completed,
// skipped or cancelled, or leaves the queue). At start-up and after the
// cancel, clear and discard controls.
void sweepDropped(App& app);
// At start-up, once the saved queue is back: what the last run left that
// nothing needs goes (drops cut off midway), off the start-up path.
void startDropSweep(App& app);
// After a run of an upload entry: its staged copy goes once the entry is
// completed, skipped or cancelled. Other entries are left alone.
void releaseDropped(App& app, const TransferItem& item);

// The error of an upload whose staged copy is gone (it cannot be sent
// again without being dropped again); err itself for any other.
Error droppedSourceError(App& app, const std::string& localPath, Error err);
// The source the queue shows for a local path: a staged copy as the path
// it was dropped as; any other path as it is.
std::string shownSource(App& app, const std::string& localPath);

}  // namespace marovane
