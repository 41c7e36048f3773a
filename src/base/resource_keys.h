// The resource keys learned for link-shared Drive items (from pasted links,
// listings and shortcuts). Google answers 404 for such an item unless its
// key travels with the request. Any thread.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace marovane {

class ResourceKeys {
 public:
  // An empty id or key is ignored; a newer key replaces an older one.
  void remember(const std::string& id, const std::string& key) {
    if (id.empty() || key.empty()) return;
    std::lock_guard<std::mutex> g(mu_);
    keys_[id] = key;
  }
  std::string keyOf(const std::string& id) const {
    std::lock_guard<std::mutex> g(mu_);
    auto it = keys_.find(id);
    return it == keys_.end() ? std::string() : it->second;
  }
  // The X-Goog-Drive-Resource-Keys value for these ids: "id/key" for each
  // one with a key, joined by ","; "" when none has one.
  std::string header(const std::vector<std::string>& ids) const {
    std::string out;
    std::lock_guard<std::mutex> g(mu_);
    for (const auto& id : ids)
      if (auto it = keys_.find(id); it != keys_.end())
        out += (out.empty() ? "" : ",") + id + "/" + it->second;
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::string> keys_;  // guarded by mu_
};

}  // namespace marovane
