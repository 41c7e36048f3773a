// The resource keys learned for link-shared Drive items (from pasted links,
// listings and shortcuts). Google answers 404 for such an item unless its
// key travels with the request. Any thread.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"

namespace marovane {

class ResourceKeys {
 public:
  // An empty id or key is ignored; a newer key replaces an older one.
  void remember(const std::string& id, const std::string& key) EXCLUDES(mu_) {
    if (id.empty() || key.empty()) return;
    MutexLock g(mu_);
    keys_[id] = key;
  }
  std::string keyOf(const std::string& id) const EXCLUDES(mu_) {
    MutexLock g(mu_);
    auto it = keys_.find(id);
    return it == keys_.end() ? std::string() : it->second;
  }
  // The X-Goog-Drive-Resource-Keys value for these ids: "id/key" for each
  // one with a key, joined by ","; "" when none has one.
  std::string header(const std::vector<std::string>& ids) const EXCLUDES(mu_) {
    std::string out;
    MutexLock g(mu_);
    for (const auto& id : ids)
      if (auto it = keys_.find(id); it != keys_.end())
        out += (out.empty() ? "" : ",") + id + "/" + it->second;
    return out;
  }

 private:
  mutable Mutex mu_;
  std::unordered_map<std::string, std::string> keys_ GUARDED_BY(mu_);
};

}  // namespace marovane
