// The thread count and the helper thread of the library.
#include "rylpack/parallel/parallel.h"

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

namespace {

constexpr int kMaxThreads = 2;

std::atomic<int> g_threads{0};  // 0: not decided yet

int decide_threads() {
  if (const char *env = std::getenv("BANDTOOLS_THREADS"); env && *env) {
    char *end = nullptr;
    const long n = std::strtol(env, &end, 10);
    // A value that is no count is ignored rather than guessed at.
    if (end && *end == '\0' && n >= 1) return n < kMaxThreads ? static_cast<int>(n) : kMaxThreads;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus < 1) cpus = static_cast<int>(std::thread::hardware_concurrency());
  if (cpus < 1) cpus = 1;
  return cpus < kMaxThreads ? cpus : kMaxThreads;
}

}  // namespace

int parallel_threads() {
  int n = g_threads.load(std::memory_order_relaxed);
  if (n == 0) {
    n = decide_threads();
    g_threads.store(n, std::memory_order_relaxed);
  }
  return n;
}

void parallel_set_threads(int n) {
  g_threads.store(n < 1 ? 0 : (n < kMaxThreads ? n : kMaxThreads), std::memory_order_relaxed);
}

struct ParallelTask::State {
  std::thread thread;
};

ParallelTask::ParallelTask() : state_(std::make_unique<State>()) {}

ParallelTask::~ParallelTask() { wait(); }

void ParallelTask::start(std::function<void()> fn) {
  wait();
  // Held apart from the thread, so that it can still run here when no
  // thread can be started (a process limit).
  auto work = std::make_shared<std::function<void()>>(std::move(fn));
  if (parallel_threads() > 1) {
    try {
      state_->thread = std::thread([work] { (*work)(); });
      return;
    } catch (const std::system_error &) {
    }
  }
  (*work)();
}

void ParallelTask::wait() {
  if (state_ && state_->thread.joinable()) state_->thread.join();
}

bool ParallelTask::pending() const { return state_ && state_->thread.joinable(); }

void parallel_for(int parts, const std::function<void(int)> &fn) {
  if (parts <= 0) return;
  const int threads = parallel_threads();
  if (threads <= 1 || parts == 1) {
    for (int p = 0; p < parts; ++p) fn(p);
    return;
  }
  // The helper and the caller each take the next part not taken yet.
  std::atomic<int> next{0};
  auto worker = [&] {
    for (int p = next.fetch_add(1); p < parts; p = next.fetch_add(1)) fn(p);
  };
  ParallelTask helper;
  helper.start(worker);
  worker();
  helper.wait();
}
