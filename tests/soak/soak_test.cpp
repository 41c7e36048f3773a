// The bounded fault soak: a few dozen small files through faults, two
// crashes of the real program and a network outage (bench/soak.sh runs the
// long version, with Google's daily upload limit too).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "soak/soak_run.h"
#include "support/test_support.h"

TEST(Soak, EveryFileArrivesWholeOnceThroughFaultsTwoCrashesAndAnOutage) {
  testing_support::TempDir dir;
  soak::Options o;
  o.binary = testing_support::binaryPath();
  o.workDir = dir.path();
  o.files = 30;
  o.maxSize = 2 << 20;
  o.restarts = 2;
  o.outage = std::chrono::seconds(12);
  // A failure names its seed, so that it can be replayed.
  o.seed = std::getenv("MAROVANE_SOAK_SEED") ? std::strtoull(std::getenv("MAROVANE_SOAK_SEED"), nullptr, 10)
                                             : static_cast<uint64_t>(::testing::UnitTest::GetInstance()->random_seed()) + 1;
  o.deadline = std::chrono::seconds(150);
  soak::Result r = soak::run(o);
  std::cout << r.summary << "\n";
  for (const auto& p : r.problems) ADD_FAILURE() << p << " (MAROVANE_SOAK_SEED=" << o.seed << ")";
}
