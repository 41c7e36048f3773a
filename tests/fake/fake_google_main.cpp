// The fake Google service as a program: serves on 127.0.0.1 until killed.
//   fake_google [--port N] [--generated NAME=SIZE[:SEED]]...
// Each --generated file is added to My Drive with generated content and
// announced on stdout as "file NAME ID SEED" before the listening line.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "fake/fake_google.h"

int main(int argc, char** argv) {
  int port = 0;
  fake::FakeGoogle g;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--generated") == 0) {
      std::string spec = argv[++i];
      size_t eq = spec.find('=');
      if (eq == std::string::npos) continue;
      std::string name = spec.substr(0, eq);
      std::string rest = spec.substr(eq + 1);
      size_t colon = rest.find(':');
      long long size = std::atoll(rest.substr(0, colon).c_str());
      unsigned long long seed = colon == std::string::npos ? 1 : std::strtoull(rest.c_str() + colon + 1, nullptr, 10);
      std::string id = g.addGeneratedFile(name, "root", size, seed);
      std::printf("file %s %s %llu\n", name.c_str(), id.c_str(), seed);
    }
  }
  if (!g.start(port)) {
    std::fprintf(stderr, "fake_google: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("fake_google listening on %s\n", g.url().c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
