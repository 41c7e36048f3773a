// A small program to pass as MAROVANE_LAUNCHER: every start records its
// arguments, exactly as received, in a file of its own.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace testing_support {

class RecordingLauncher {
 public:
  RecordingLauncher() {
    dir_.write("launcher.sh",
               "#!/bin/sh\n"
               "d=\"$(dirname \"$0\")/calls\"\n"
               "mkdir -p \"$d\"\n"
               "printf '%s\\0' \"$@\" > \"$d/.tmp.$$\" && mv \"$d/.tmp.$$\" \"$d/call.$$\"\n");
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
  }
  std::string program() const { return dir_.file("launcher.sh"); }

  // The argument lists of the first n starts; fewer when they do not come
  // within a few seconds.
  std::vector<std::vector<std::string>> waitForCalls(size_t n) const {
    namespace fs = std::filesystem;
    std::vector<std::vector<std::string>> calls;
    for (int i = 0; i < 500; ++i) {
      calls.clear();
      std::error_code ec;
      for (const auto& f : fs::directory_iterator(dir_.file("calls"), ec)) {
        if (f.path().filename().string().rfind("call.", 0) != 0) continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0')) args.push_back(arg);
        calls.push_back(args);
      }
      if (calls.size() >= n) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return calls;
  }

 private:
  TempDir dir_;
};

}  // namespace testing_support
