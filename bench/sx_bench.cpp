// Reorientation of a whole image with its variances by sx_tf_img, in place
// as the image framework calls it, against the two raster reorders it is
// made of, measured in the same run: the parameter work around them must
// cost next to nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "rylpack/raster/raster.h"
#include "rylpack/sx/sx.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr rlong kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;

void BM_SxTfImgInPlace(benchmark::State &state) {
  std::vector<float> data(kPixels, 1.5f), variance(kPixels, 0.25f);
  SXParams in;
  sx_init_params(&in);
  in.ori = {1, 1};
  in.dim1 = {kSide, 1};
  in.dim2 = {kSide, 1};
  in.pix1 = {1e-4, 1};
  in.pix2 = {1e-4, 1};
  in.cen1 = {1000.5, 1};
  in.cen2 = {1020.5, 1};
  in.dis = {0.5, 1};
  in.rot1 = {0.01, 1};
  constexpr rlong target = 6;

  // The same reorders by hand: from orientation 1 into 6.
  const std::vector<rlong> order_out = raster_number2order(3, target);
  const std::vector<rlong> order = raster_order_inversion(order_out.data());
  const rlong dims[] = {3, kSide, kSide, 1};

  double ours = 0, yard = 0;
  for (auto _ : state) {
    SXParams out;
    int err = 0;
    auto t0 = Clock::now();
    sx_tf_img(&out, data.data(), variance.data(), static_cast<rlong>(kPixels), &in, data.data(),
              variance.data(), sizeof(float), target, 1, &err);
    benchmark::ClobberMemory();
    const double t = seconds_since(t0);
    if (err) state.SkipWithError("sx_tf_img failed");
    state.SetIterationTime(t);
    ours += t;

    t0 = Clock::now();
    raster_order_normalization(data.data(), data.data(), dims, order.data(), sizeof(float), &err);
    raster_order_normalization(variance.data(), variance.data(), dims, order.data(),
                               sizeof(float), &err);
    benchmark::ClobberMemory();
    yard += seconds_since(t0);
  }
  state.counters["ratio_to_raster"] = ours / yard;
}
BENCHMARK(BM_SxTfImgInPlace)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
