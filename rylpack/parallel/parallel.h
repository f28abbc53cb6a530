// How many threads the library may use, and two ways of using them: a
// task run beside the caller (reading ahead, inflating the next piece) and
// a loop whose parts run at once.
//
// Work handed to another thread never changes a result: every part
// computes exactly what the caller would have computed alone, and the
// caller waits for it before using it. Threads only change the time.
//
// Process-wide state: the thread count, decided once (first call) from
// the CPUs this process may run on and the environment variable
// BANDTOOLS_THREADS. Every routine here may be called from several
// threads.
#pragma once

#include <functional>
#include <memory>

// The number of threads the library's work may use at once, at least 1:
// the CPUs this process may run on (so that `taskset -c 0` gives 1), at
// most 2 (a reading thread and a computing one). BANDTOOLS_THREADS=N sets
// it (1: everything in the calling thread, as a program that never heard
// of threads would do it).
int parallel_threads();

// Sets the count for this process from now on (n < 1: decide it again as
// above). For tests that compare a run with and without threads.
void parallel_set_threads(int n);

// A piece of work started beside the caller. With one thread, or when no
// thread can be started, it runs in start() itself, so that the result is
// there either way once wait() returns. The destructor waits too: a task
// never outlives the buffers it was given.
class ParallelTask {
 public:
  ParallelTask();
  ~ParallelTask();
  ParallelTask(const ParallelTask &) = delete;
  ParallelTask &operator=(const ParallelTask &) = delete;

  // Starts fn (waiting first for a task still running).
  void start(std::function<void()> fn);
  // Waits until the task has run; at once when none was started.
  void wait();
  // Whether a task was started and not yet waited for.
  bool pending() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Runs fn(part) for part = 0 .. parts-1, as many at once as
// parallel_threads() allows (the caller takes one share), and returns when
// all have run. Parts must be independent of each other.
void parallel_for(int parts, const std::function<void(int)> &fn);
