// The files of ui/, compiled into the program (generated at build time).
#pragma once

#include <string_view>
#include <vector>

namespace marovane {

struct UiFile {
  std::string_view name;  // "index.html", "donate-qr.png"
  std::string_view data;
};

const std::vector<UiFile>& uiFiles();

}  // namespace marovane
