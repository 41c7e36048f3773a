// The fake Google service as a program: serves on 127.0.0.1 until killed.
//   fake_google [--port N]
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "fake/fake_google.h"

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--port") == 0) port = std::atoi(argv[i + 1]);
  fake::FakeGoogle g;
  if (!g.start(port)) {
    std::fprintf(stderr, "fake_google: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("fake_google listening on %s\n", g.url().c_str());
  std::fflush(stdout);
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
