// Background tasks: ended ones are joined as new ones start; stopping joins
// the rest.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/task_group.h"

using namespace marovane;

TEST(TaskGroupTest, EndedTasksAreJoinedWhenNewOnesStart) {
  TaskGroup tasks;
  std::atomic<int> ran{0};
  for (int i = 0; i < 50; ++i) tasks.spawn([&] { ++ran; });
  while (ran < 50) std::this_thread::yield();

  // Each new spawn reaps what has ended, so the count settles instead of
  // growing with every task ever started.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (tasks.held() > 2 && std::chrono::steady_clock::now() < deadline) {
    tasks.spawn([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LE(tasks.held(), 2u);
}

TEST(TaskGroupTest, StopWaitsForLoopsThatWatchIt) {
  std::atomic<bool> left{false};
  {
    TaskGroup tasks;
    tasks.spawn([&] {
      while (!tasks.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      left = true;
    });
  }
  EXPECT_TRUE(left);
}
