/*
 * Checks the library's thread count and its two ways of using threads. parallel_for must run every
 * part exactly once with one or two threads, and a ParallelTask must run beside the caller only
 * when two threads are allowed. The environment variable must set the count, clamped to two, and
 * be ignored when it holds no count. Each test restores the decided count on leaving through
 * ThreadsReset.
 */
#include "rylpack/parallel/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

// Puts the process's count back as it was decided, whatever a test set.
struct ThreadsReset {
  // Runs even when an assertion ends the test early, so the next parallel_threads call decides the
  // count again.
  ~ThreadsReset() {
    unsetenv("BANDTOOLS_THREADS");
    parallel_set_threads(0);
  }
};

TEST(Parallel, EveryPartRunsOnceWithOneAndTwoThreads) {
  ThreadsReset reset;
  for (int threads : {1, 2}) {
    parallel_set_threads(threads);
    for (int parts : {0, 1, 2, 7, 64}) {
      // Atomic counters, because with two threads the parts run on two threads at once; zero parts
      // checks that nothing runs.
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(parts));
      parallel_for(parts, [&](int p) { runs[static_cast<std::size_t>(p)].fetch_add(1); });
      for (int p = 0; p < parts; ++p)
        EXPECT_EQ(runs[static_cast<std::size_t>(p)].load(), 1)
            << "part " << p << " of " << parts << " with " << threads << " thread(s)";
    }
  }
}

TEST(Parallel, ATaskRunsBesideTheCallerOnlyWithTwoThreads) {
  ThreadsReset reset;
  for (int threads : {1, 2}) {
    parallel_set_threads(threads);
    std::thread::id ran_on;
    int value = 0;
    {
      ParallelTask task;
      task.start([&] {
        ran_on = std::this_thread::get_id();
        value = 42;
      });
      // With one thread start() has already run the task itself, so nothing is pending.
      EXPECT_EQ(task.pending(), threads > 1);
      task.wait();
      EXPECT_FALSE(task.pending());
      EXPECT_EQ(value, 42);
      // A second task after the first, and one left to the destructor.
      task.start([&] { value = 43; });
    }
    // Checked after the block: the destructor waited for the second task.
    EXPECT_EQ(value, 43);
    EXPECT_EQ(ran_on == std::this_thread::get_id(), threads == 1) << threads << " thread(s)";
  }
}

TEST(Parallel, TheEnvironmentSetsTheCountWithinOneAndTwo) {
  ThreadsReset reset;
  const struct {
    const char *value;
    // Inputs "0", "-3", "two" and "" fall back to the CPU count; "8" is clamped to 2.
    int expected;  // 0: what the CPUs give, as without the variable
  } cases[] = {{"1", 1}, {"2", 2}, {"8", 2}, {"0", 0}, {"-3", 0}, {"two", 0}, {"", 0}};
  unsetenv("BANDTOOLS_THREADS");
  parallel_set_threads(0);
  const int by_cpus = parallel_threads();
  EXPECT_GE(by_cpus, 1);
  EXPECT_LE(by_cpus, 2);
  for (const auto &c : cases) {
    setenv("BANDTOOLS_THREADS", c.value, 1);
    // Needed after each setenv, because the count is kept once decided.
    parallel_set_threads(0);
    EXPECT_EQ(parallel_threads(), c.expected ? c.expected : by_cpus) << "\"" << c.value << "\"";
  }
}

}  // namespace
