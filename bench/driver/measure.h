// Process measurements for the benchmark driver: wall and CPU time, and
// resident memory read from /proc.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

double cpuSeconds();  // user + system time of this process so far
// VmRSS / VmHWM of this process in KiB; -1 when unreadable.
int64_t residentKiB();
int64_t peakResidentKiB();
// Starts a new peak (VmHWM = VmRSS); false where the kernel refuses.
bool resetPeakResident();

class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Percentile (0..100) of the values, which it sorts.
double percentile(std::vector<double>& values, double p);

// A result line that run.sh reads: "result key=value key=value ...".
void printResult(const std::string& fields);

}  // namespace bench
