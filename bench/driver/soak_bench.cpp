// The long fault soak (bench/soak.sh).
#include <cstdio>

#include "driver/bench_app.h"
#include "soak/soak_run.h"

namespace bench {

// --binary PATH --work DIR --files N --max-size BYTES --restarts K --seed S
// --outage SECONDS (0: none) --daily-limit 0|1
int runSoak(const Args& a) {
  soak::Options o;
  o.binary = arg(a, "binary");
  o.workDir = arg(a, "work");
  o.files = static_cast<int>(intArg(a, "files", 200));
  o.maxSize = intArg(a, "max-size", 64ll << 20);
  o.restarts = static_cast<int>(intArg(a, "restarts", 2));
  o.seed = static_cast<uint64_t>(intArg(a, "seed", 1));
  o.outage = std::chrono::seconds(intArg(a, "outage", 30));
  o.dailyLimit = intArg(a, "daily-limit", 1) != 0;
  o.deadline = std::chrono::seconds(intArg(a, "deadline", 1800));
  o.log = [](const std::string& line) { std::fprintf(stderr, "soak: %s\n", line.c_str()); };
  soak::Result r = soak::run(o);
  for (const auto& p : r.problems) std::printf("problem: %s\n", p.c_str());
  std::printf("%s\n", r.summary.c_str());
  return r.problems.empty() ? 0 : 1;
}

}  // namespace bench
