// The conditioning steps of the image framework on a 2048 x 2048 image with
// variances and about 1 % dummies, each against a yardstick measured in the
// same run:
//   - clip, factor and constant, 2 x 2 binning and gnawing against a
//     memcpy of the same two arrays (counter ratio_to_memcpy);
//   - the value and variance expressions against a hand-written loop doing
//     the same step work: the dummy test, the program's arithmetic (twice
//     for the value step, for the variance) and the variance formula
//     (counter x_hand).
// Every step works in place, so each pass starts from a fresh copy of the
// image, made outside the timed part.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rylpack/numio/numio.h"
#include "vilopack/image/vilo_image.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr rlong kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr float kDummy = -1.0f, kDDummy = 0.1f;

// Values in [0, 100), variances in (0, 10), every ~100th pixel a dummy
// with variance -1; a fixed pseudo-random sequence.
struct Image {
  std::vector<float> data, var;
  Image() : data(kPixels), var(kPixels) {
    std::uint64_t s = 2024;
    for (std::size_t i = 0; i < kPixels; ++i) {
      s = s * 6364136223846793005u + 1442695040888963407u;
      const std::uint32_t r = static_cast<std::uint32_t>(s >> 33);
      const bool dummy = r % 100 == 0;
      data[i] = dummy ? kDummy : static_cast<float>(r % 100000) * 0.001f;
      var[i] = dummy ? -1.0f : static_cast<float>((r >> 7) % 1000 + 1) * 0.01f;
    }
  }
};

const Image &pristine() {
  static const Image img;
  return img;
}

// The working copy, refreshed before each timed pass.
struct Work {
  std::vector<float> data = pristine().data, var = pristine().var;
  void refresh() {
    std::memcpy(data.data(), pristine().data.data(), kPixels * sizeof(float));
    std::memcpy(var.data(), pristine().var.data(), kPixels * sizeof(float));
    benchmark::ClobberMemory();
  }
};

// memcpy of both arrays, the yardstick of the single-pass steps.
double memcpy_seconds(std::vector<float> &data, std::vector<float> &var) {
  const Image &src = pristine();
  const auto t0 = Clock::now();
  std::memcpy(data.data(), src.data.data(), kPixels * sizeof(float));
  std::memcpy(var.data(), src.var.data(), kPixels * sizeof(float));
  benchmark::ClobberMemory();
  return seconds_since(t0);
}

// Times `step` on a fresh copy per iteration against memcpy.
template <class Step>
void against_memcpy(benchmark::State &state, Step step) {
  Work w;
  std::vector<float> cd(kPixels), cv(kPixels);
  double ours = 0, yard = 0;
  for (auto _ : state) {
    w.refresh();
    const auto t0 = Clock::now();
    step(w.data.data(), w.var.data());
    benchmark::ClobberMemory();
    const double t = seconds_since(t0);
    state.SetIterationTime(t);
    ours += t;
    yard += memcpy_seconds(cd, cv);
  }
  state.counters["ratio_to_memcpy"] = ours / yard;
}

void BM_Clip(benchmark::State &state) {
  against_memcpy(state, [](float *d, float *v) {
    clip_data_2d(d, v, kSide, kSide, kDummy, kDDummy, 1.0f, 1, 99.0f, 1);
  });
}
BENCHMARK(BM_Clip)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FactorConstant(benchmark::State &state) {
  // As condition_2d applies them: the values, then the variances with the
  // square of the factor.
  against_memcpy(state, [](float *d, float *v) {
    transform_float_2d(d, kSide, kSide, kDummy, kDDummy, 2.0f, 1.0f);
    transform_float_2d(v, kSide, kSide, -1.0f, 0.1f, 4.0f, 0.0f);
  });
}
BENCHMARK(BM_FactorConstant)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Rebin2x2(benchmark::State &state) {
  against_memcpy(state, [](float *d, float *v) {
    rlong d1 = kSide, d2 = kSide;
    rebin_data_2d(d, d, v, v, &d1, &d2, kDummy, kDDummy, 2, 2, 1);
  });
}
BENCHMARK(BM_Rebin2x2)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Gnaw2x2(benchmark::State &state) {
  against_memcpy(state, [](float *d, float *v) {
    int status = 0;
    gnaw_data_2d(d, v, kSide, kSide, kDummy, kDDummy, 2, 2, &status);
  });
}
BENCHMARK(BM_Gnaw2x2)->UseManualTime()->Unit(benchmark::kMillisecond);

// ------------------------------------------------------------ expressions

inline bool is_dummy(float v) { return std::fabs(v - kDummy) <= kDDummy; }

// The value step of "2*_i1val+1" written out by hand.
void hand_value(float *d, float *s) {
  for (std::size_t i = 0; i < kPixels; ++i) {
    const float v = d[i];
    if (is_dummy(v)) {
      s[i] = -1.0f;
      continue;
    }
    const double v1 = 2.0 * static_cast<double>(v) + 1.0;
    d[i] = static_cast<float>(v1);
    if (s[i] > 0.0f) {
      const double v2 = 2.0 * (static_cast<double>(v) + std::sqrt(static_cast<double>(s[i]))) + 1.0;
      s[i] = static_cast<float>((v1 - v2) * (v1 - v2));
    }
  }
}

// The variance step of "sqrt(abs(_i1val))*1.5" written out by hand.
void hand_variance(float *d, float *s) {
  for (std::size_t i = 0; i < kPixels; ++i) {
    const float v = d[i];
    s[i] = is_dummy(v) ? -1.0f
                       : static_cast<float>(std::sqrt(std::fabs(static_cast<double>(v))) * 1.5);
  }
}

// Times `step` and `hand` alternately on fresh copies; x_hand is the best
// pass of the step against the best of the hand-written loop, so that a
// pass slowed by something else on the machine counts on neither side.
template <class Step, class Hand>
void against_hand(benchmark::State &state, Step step, Hand hand) {
  Work w;
  double best = 1e300, best_hand = 1e300;
  for (auto _ : state) {
    w.refresh();
    auto t0 = Clock::now();
    step(w.data.data(), w.var.data());
    benchmark::ClobberMemory();
    const double t = seconds_since(t0);
    state.SetIterationTime(t);
    best = std::min(best, t);

    w.refresh();
    t0 = Clock::now();
    hand(w.data.data(), w.var.data());
    benchmark::ClobberMemory();
    best_hand = std::min(best_hand, seconds_since(t0));
  }
  state.counters["x_hand"] = best / best_hand;

  // The yardstick must do the step's work: both give the same bits.
  Work other;
  w.refresh();
  step(w.data.data(), w.var.data());
  hand(other.data.data(), other.var.data());
  if (std::memcmp(w.data.data(), other.data.data(), kPixels * sizeof(float)) != 0 ||
      std::memcmp(w.var.data(), other.var.data(), kPixels * sizeof(float)) != 0)
    state.SkipWithError("the hand-written loop gives other results");
}

void BM_ValueExpression(benchmark::State &state) {
  int err = 0;
  NumProg *p = num_str2prog("vilo-bench-val", "2*_i1val+1", nullptr, &err, 1, "i1val");
  if (!p) return state.SkipWithError("compilation failed");
  against_hand(
      state,
      [p](float *d, float *v) {
        int status = 0;
        prog_data_2d(d, v, kSide, kSide, kDummy, kDDummy, p, &status);
      },
      hand_value);
  num_rmprog(p, nullptr);
}
BENCHMARK(BM_ValueExpression)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VarianceExpression(benchmark::State &state) {
  int err = 0;
  NumProg *p =
      num_str2prog("vilo-bench-err", "sqrt(abs(_i1val))*1.5", nullptr, &err, 2, "i1val", "i1err");
  if (!p) return state.SkipWithError("compilation failed");
  against_hand(
      state,
      [p](float *d, float *v) {
        int status = 0;
        prog_vardat_2d(d, v, kSide, kSide, kDummy, kDDummy, p, &status);
      },
      hand_variance);
  num_rmprog(p, nullptr);
}
BENCHMARK(BM_VarianceExpression)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
