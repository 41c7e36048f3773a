/*
 * Reads the process's own CPU time from getrusage and its memory from /proc/self, and reduces
 * samples to percentiles. For a peak that belongs to one measurement, resetPeakResident has to run
 * before the measured work and peakResidentKiB after it.
 */
#include "driver/measure.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

double cpuSeconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

namespace {

int64_t statusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(key.size() + 1));
    int64_t kib = -1;
    fields >> kib;
    return kib;
  }
  return -1;
}

}  // namespace

int64_t residentKiB() { return statusKiB("VmRSS"); }
int64_t peakResidentKiB() { return statusKiB("VmHWM"); }

bool resetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  // The flush above sends the write to the kernel, so a refusal already shows in the stream's
  // state here.
  return static_cast<bool>(out);
}

double percentile(std::vector<double>& values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Rounds to the nearest rank: with 10 values, p=50 gives 0.5 * 9 + 0.5 = 5, the sixth smallest.
  size_t i = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(i, values.size() - 1)];
}

void printResult(const std::string& fields) {
  std::printf("result %s\n", fields.c_str());
  std::fflush(stdout);
}

}  // namespace bench
