// Benchmark of rylconv's conversions: a series of 2048 x 2048 float images
// (100 by default; RYLCONV_BENCH_IMAGES sets another number) converted from
// a ryl file to TIFF and to uncompressed HDF5, each against the same series
// converted to a plain ryl file in the same run (the same reading, the same
// bytes written; goal: at most 1.5 times its time), and against writing
// the images from memory with the data-file library alone. The three
// conversions alternate and the best of the passes counts, so that a
// passing load on the machine does not fall on one of them only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "src/conv/conv.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr rlong kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr int kPasses = 2;

int image_count() {
  const char *n = std::getenv("RYLCONV_BENCH_IMAGES");
  const int v = n ? std::atoi(n) : 100;
  return v > 0 ? v : 100;
}

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Writes the series from memory: every image with a few header keys. Its
// time is the plain-ryl yardstick without reading.
double write_series(const std::string &path, int images, const std::vector<float> &pixels) {
  const auto t0 = Clock::now();
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  const rlong dim[] = {2, kSide, kSide};
  for (int k = 1; k <= images && !status; ++k) {
    ryl_write_header_float(s, k, 1, "Dummy", -1.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "Center_1", 1024.5f, &err, &status);
    ryl_write_header_line(s, k, 1, "Title", "benchmark image", &err, &status);
    ryl_write_data(s, k, 1, dim, const_cast<float *>(pixels.data()), MFloat, &err, &status);
  }
  ryl_close_data_file(s, &err, &status);
  return status ? -1.0 : seconds_since(t0);
}

double convert(const std::string &in, const std::string &out) {
  ConvRequest req;
  req.input = in;
  req.output = out;
  req.force = true;
  ConvResult res;
  int status = 0;
  const auto t0 = Clock::now();
  conv_convert(&req, &res, &status);
  const double t = seconds_since(t0);
  std::filesystem::remove(out);
  return status ? -1.0 : t;
}

void BM_ConvertSeries(benchmark::State &state) {
  const int images = image_count();
  const std::string dir =
      (std::filesystem::temp_directory_path() / "rylconv-bench").string();
  std::filesystem::create_directories(dir);
  const std::string in = dir + "/series.ryl";
  std::vector<float> pixels(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) pixels[i] = static_cast<float>(i % 4099) * 0.25f;
  double plain = 1e9, to_ryl = 1e9, to_tiff = 1e9, to_hdf5 = 1e9;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      const double p = write_series(in, images, pixels);
      const double r = convert(in, dir + "/out.ryl");
      const double t = convert(in, dir + "/out.tif");
      const double h = convert(in, dir + "/out.h5");
      if (p < 0 || r < 0 || t < 0 || h < 0) {
        state.SkipWithError("a conversion failed");
        break;
      }
      plain = std::min(plain, p);
      to_ryl = std::min(to_ryl, r);
      to_tiff = std::min(to_tiff, t);
      to_hdf5 = std::min(to_hdf5, h);
    }
    state.SetIterationTime(to_tiff + to_hdf5);
  }
  std::filesystem::remove_all(dir);
  state.counters["images"] = images;
  state.counters["write_ryl_ms_per_image"] = plain / images * 1e3;
  state.counters["ryl_to_ryl_ms_per_image"] = to_ryl / images * 1e3;
  state.counters["ryl_to_tiff_ms_per_image"] = to_tiff / images * 1e3;
  state.counters["ryl_to_hdf5_ms_per_image"] = to_hdf5 / images * 1e3;
  state.counters["tiff_ratio_to_ryl"] = to_tiff / to_ryl;
  state.counters["hdf5_ratio_to_ryl"] = to_hdf5 / to_ryl;
  state.counters["tiff_ratio_to_write"] = to_tiff / plain;
  state.counters["hdf5_ratio_to_write"] = to_hdf5 / plain;
}
BENCHMARK(BM_ConvertSeries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
