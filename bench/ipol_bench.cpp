// The integral of an image over every pixel of a 2048 x 2048 output (sum /
// weight, the dummy where there is no value), row by row as a per-image
// function takes it, for three geometries: (a) an input equal to the
// output (unit squares on single pixels), (b) the same input shifted by
// half a pixel both ways (unit squares over four pixels), (c) an input
// binned 2 x 2 (1024 x 1024: every output pixel is a quarter of an input
// pixel, the general walk). Yardstick, measured in the same run: a plain
// per-pixel add of two 2048 x 2048 images.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstddef>
#include <random>
#include <vector>

#include "rylpack/ipol/ipol.h"

namespace {

// Processor time of this thread: the machine is shared, and time spent
// waiting for the processor would blur the ratio.
struct Clock {
  using time_point = double;
  static double now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
  }
};

double seconds_since(Clock::time_point t0) { return Clock::now() - t0; }

constexpr int kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr float kDummy = -1.0f, kDDummy = 0.1f;

// An input of side n with 1 % dummies.
std::vector<float> input(int n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> val(0.0f, 1000.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<float> v(static_cast<std::size_t>(n) * n);
  for (auto &x : v) x = pick(rng) == 0 ? kDummy : val(rng);
  return v;
}

// in_side: side of the input; f1, Df: start and step of the output cells in
// input pixel indices, the same along both coordinates.
void integrate(benchmark::State &state, int in_side, float f1, float Df) {
  const std::vector<float> in = input(in_side);
  std::vector<float> out(kPixels);
  // The cells of a row go through the row routine a chunk at a time, so
  // that its results stay in the first-level cache until they are used.
  constexpr int kChunk = 256;
  int count[kChunk];
  float sum[kChunk], weight[kChunk];
  const std::vector<float> a(kPixels, 1.5f), b(kPixels, 2.25f);
  std::vector<float> c(kPixels);

  double ours = 0, yard = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    float f_2 = f1;
    for (int j = 0; j < kSide; ++j) {
      const float f3_2 = f_2 + Df;
      float *row = out.data() + static_cast<std::size_t>(j) * kSide;
      float f_1 = f1;
      for (int k0 = 0; k0 < kSide; k0 += kChunk) {
        f_1 = Isum2ldwRow(in.data(), in_side, in_side, kDummy, kDDummy, f_1, Df, f_2, f3_2, kChunk,
                          count, sum, weight);
        // Dividing every cell and choosing afterwards lets the loop run
        // several cells at a time; the quotients of empty cells are dropped.
        for (int k = 0; k < kChunk; ++k) {
          const float average = sum[k] / weight[k];
          row[k0 + k] = count[k] != 0 ? average : kDummy;
        }
      }
      f_2 = f3_2;
    }
    benchmark::ClobberMemory();
    const double t = seconds_since(t0);
    state.SetIterationTime(t);
    ours += t;

    t0 = Clock::now();
    const float *pa = a.data(), *pb = b.data();
    float *pc = c.data();
    for (std::size_t i = 0; i < kPixels; ++i) pc[i] = pa[i] + pb[i];
    benchmark::ClobberMemory();
    yard += seconds_since(t0);
  }
  benchmark::DoNotOptimize(out.data());
  benchmark::DoNotOptimize(c.data());
  state.counters["ratio_to_add"] = ours / yard;
}

void BM_IsumEqualInput(benchmark::State &state) { integrate(state, kSide, -0.5f, 1.0f); }
void BM_IsumHalfPixelShift(benchmark::State &state) { integrate(state, kSide, -1.0f, 1.0f); }
void BM_IsumBinnedInput(benchmark::State &state) { integrate(state, kSide / 2, -0.5f, 0.5f); }

BENCHMARK(BM_IsumEqualInput)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsumHalfPixelShift)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IsumBinnedInput)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
