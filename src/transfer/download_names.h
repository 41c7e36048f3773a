// Local names on the download side: the work files kept beside a
// destination, numbered variants, names made safe for the local disk.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace marovane {

inline constexpr const char* kPartSuffix = ".marovane-part";
inline std::string partPathFor(const std::string& destination) { return destination + kPartSuffix; }
// The record of the ranges a download over several connections still misses.
std::string rangeRecordPathFor(const std::string& destination);

// The first free numbered variant "stem (n).ext" of path. A candidate is free
// when neither it, its part file nor its range record exists and `taken`
// (when given) does not claim it. Gives up after 10,000 candidates.
Error uniquePath(const std::string& path, std::string& out,
                 const std::function<bool(const std::string&)>& taken = {});
// The longest local name we make, in UTF-8 bytes: a file system's 255 less
// room for the part-file suffix and a " (10000)" number.
inline constexpr size_t kMaxLocalNameBytes = 255 - std::char_traits<char>::length(kPartSuffix) - 8;
// name cut to at most maxBytes at a UTF-8 character boundary, keeping a
// short extension.
std::string fitNameLength(const std::string& name, size_t maxBytes);
// A Drive name made usable as a local file name: never empty, never ending
// in the suffix of a part file or a range record (or their ".tmp"), at most
// kMaxLocalNameBytes long.
std::string safeLocalName(const std::string& name);
// True for the names of the files a download keeps beside its destination
// (part files, range records, their temporary copies), whatever their case.
bool isWorkFileName(std::string_view name);

// Deletes a work file of a download (a part file, a range record): the
// next attempt writes it anew, so a failure is only logged.
void discardWorkFile(const std::string& path);
// The part file and the range record of destination.
void discardWorkFiles(const std::string& destination);

}  // namespace marovane
