// Benchmarks of compressed and long series through the data-file library,
// each with its yardstick measured in the same run, best of several passes:
//   - detector-like images (smooth rings plus counting noise, rounded to
//     counts, 2048 x 2048 floats) written with "GzipCompression" against
//     zlib deflating the same bytes at its default level and writing them
//     (goal: ratio at most 1/3), read back against zlib inflating them
//     (goal: at most 1/2), and the compressed size against zlib's (goal: at
//     most 1.02);
//   - series of N small blocks (16 x 16 floats, default header size):
//     writing them, reading every block after reopening, and reopening to
//     add one block, for N = 1 000, 10 000 and 50 000 (goal: time per block
//     of the largest N within 1.5 times that of the smallest), and opening a
//     file of 100 000 blocks (goal: under a second).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "rylpack/cmpr/cmpr.h"
#include "rylpack/rylio/rylio.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string scratch_dir() {
  std::string dir = (std::filesystem::temp_directory_path() / "rylio-series-bench").string();
  std::filesystem::create_directories(dir);
  return dir;
}

constexpr int kPasses = 3;

// ---- detector-like images, compressed -------------------------------------------

constexpr rlong kSide = 2048;
constexpr std::size_t kPixels = static_cast<std::size_t>(kSide) * kSide;
constexpr int kImages = 4;

// Diffraction rings around a beam centre on a smooth background, each pixel
// a Poisson count of its mean: what a detector delivers, and what decides
// how well the bytes compress.
std::vector<float> detector_image(unsigned seed) {
  std::mt19937 rng(seed);
  const double cx = 1000.0 + seed * 7, cy = 1100.0 - seed * 5;
  std::vector<float> v(kPixels);
  for (rlong y = 0; y < kSide; ++y)
    for (rlong x = 0; x < kSide; ++x) {
      const double r = std::hypot(x - cx, y - cy);
      const double mean = 20.0 + 200.0 * std::exp(-r / 600.0) * (1.0 + 0.8 * std::cos(r / 15.0));
      std::poisson_distribution<int> counts(mean);
      v[static_cast<std::size_t>(y) * kSide + x] = static_cast<float>(counts(rng));
    }
  return v;
}

// zlib at its default level in gzip framing, the module's set-up before
// libdeflate; returns the stream.
std::vector<unsigned char> zlib_gzip(const std::vector<float> &image) {
  z_stream s{};
  deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> out(deflateBound(&s, kPixels * 4));
  s.next_in = reinterpret_cast<Bytef *>(const_cast<float *>(image.data()));
  s.avail_in = static_cast<uInt>(kPixels * 4);
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

void BM_DetectorSeriesGzip(benchmark::State &state) {
  const std::string dir = scratch_dir();
  const std::string path = dir + "/detector.ryl", plain = dir + "/detector.zlib";
  std::vector<std::vector<float>> images;
  for (int i = 0; i < kImages; ++i) images.push_back(detector_image(11 + i));
  rlong dim[] = {2, kSide, kSide};
  std::vector<float> back(kPixels);
  double write_best = 1e9, read_best = 1e9, zwrite_best = 1e9, zread_best = 1e9;
  std::size_t zlib_bytes = 0, our_bytes = 0, file_bytes = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      int err, status;
      // Ours: the data-file interface with block compression.
      ryl_set_datacompression(GzipCompression);
      auto t0 = Clock::now();
      int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
      for (int i = 0; i < kImages; ++i)
        ryl_write_data(s, i + 1, 1, dim, images[i].data(), MFloat, &err, &status);
      ryl_close_data_file(s, &err, &status);
      write_best = std::min(write_best, seconds_since(t0));
      ryl_set_datacompression(0);
      if (status != status_success) state.SkipWithError("writing failed");

      t0 = Clock::now();
      s = ryl_open_data_file(path.c_str(), "read", &err, &status);
      for (int i = 0; i < kImages; ++i) {
        rlong *pdim = nullptr;
        void *data = back.data();
        std::size_t size = kPixels * 4;
        ryl_read_data(s, i + 1, 1, &pdim, &size, &data, MFloat, &err, &status);
      }
      ryl_close_data_file(s, &err, &status);
      read_best = std::min(read_best, seconds_since(t0));
      benchmark::DoNotOptimize(back.data());
      if (status != status_success || back != images[kImages - 1])
        state.SkipWithError("reading back failed");
      file_bytes = std::filesystem::file_size(path);

      // Yardstick: zlib deflating the same bytes and writing them, then
      // inflating them from memory.
      std::vector<std::vector<unsigned char>> packed(kImages);
      t0 = Clock::now();
      int fd = ::open(plain.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      for (int i = 0; i < kImages; ++i) {
        packed[i] = zlib_gzip(images[i]);
        if (::write(fd, packed[i].data(), packed[i].size()) < 0) break;
      }
      ::close(fd);
      zwrite_best = std::min(zwrite_best, seconds_since(t0));
      t0 = Clock::now();
      for (int i = 0; i < kImages; ++i) {
        z_stream z{};
        inflateInit2(&z, 31);
        z.next_in = packed[i].data();
        z.avail_in = static_cast<uInt>(packed[i].size());
        z.next_out = reinterpret_cast<Bytef *>(back.data());
        z.avail_out = static_cast<uInt>(kPixels * 4);
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
      }
      zread_best = std::min(zread_best, seconds_since(t0));
      benchmark::DoNotOptimize(back.data());

      zlib_bytes = our_bytes = 0;
      std::vector<unsigned char> out(kPixels * 4);
      for (int i = 0; i < kImages; ++i) {
        zlib_bytes += packed[i].size();
        std::size_t n = 0;
        cmpr_deflate(out.data(), out.size(), images[i].data(), kPixels * 4, CMPR_GZIP, &n,
                     nullptr);
        our_bytes += n;
      }
    }
    state.SetIterationTime(write_best + read_best);
  }
  std::filesystem::remove(path);
  std::filesystem::remove(plain);
  state.counters["write_ms_per_image"] = write_best / kImages * 1e3;
  state.counters["zlib_write_ms_per_image"] = zwrite_best / kImages * 1e3;
  state.counters["write_ratio_to_zlib"] = write_best / zwrite_best;
  state.counters["read_ms_per_image"] = read_best / kImages * 1e3;
  state.counters["zlib_inflate_ms_per_image"] = zread_best / kImages * 1e3;
  state.counters["read_ratio_to_zlib"] = read_best / zread_best;
  state.counters["bytes_per_image"] = static_cast<double>(our_bytes) / kImages;
  state.counters["zlib_bytes_per_image"] = static_cast<double>(zlib_bytes) / kImages;
  state.counters["size_ratio_to_zlib"] = static_cast<double>(our_bytes) / zlib_bytes;
  state.counters["file_bytes_per_image"] = static_cast<double>(file_bytes) / kImages;
}
BENCHMARK(BM_DetectorSeriesGzip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- long series of small blocks -------------------------------------------------

struct SeriesTimes {
  double write = 1e9, read = 1e9, append = 1e9;  // seconds, best pass
};

SeriesTimes long_series(const std::string &path, int n) {
  SeriesTimes best;
  rlong dim[] = {2, 16, 16};
  std::vector<float> v(256, 1.5f), back(256);
  for (int pass = 0; pass < kPasses; ++pass) {
    std::filesystem::remove(path);
    int err, status;
    auto t0 = Clock::now();
    int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
    for (int b = 1; b <= n; ++b) ryl_write_data(s, b, 1, dim, v.data(), MFloat, &err, &status);
    ryl_close_data_file(s, &err, &status);
    best.write = std::min(best.write, seconds_since(t0));

    t0 = Clock::now();
    s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    for (int b = 1; b <= n; ++b) {
      rlong *pdim = nullptr;
      void *data = back.data();
      std::size_t size = back.size() * 4;
      ryl_read_data(s, b, 1, &pdim, &size, &data, MFloat, &err, &status);
    }
    ryl_close_data_file(s, &err, &status);
    best.read = std::min(best.read, seconds_since(t0));
    benchmark::DoNotOptimize(back.data());

    t0 = Clock::now();
    s = ryl_open_data_file(path.c_str(), "old", &err, &status);
    ryl_write_data(s, n + 1, 1, dim, v.data(), MFloat, &err, &status);
    ryl_close_data_file(s, &err, &status);
    best.append = std::min(best.append, seconds_since(t0));
  }
  return best;
}

void BM_LongSeries(benchmark::State &state) {
  const std::string path = scratch_dir() + "/long.ryl";
  const int sizes[] = {1000, 10000, 50000};
  SeriesTimes t[3];
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) t[i] = long_series(path, sizes[i]);
    state.SetIterationTime(t[2].write + t[2].read);
  }
  std::filesystem::remove(path);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(sizes[i]);
    state.counters["write_us_per_block_" + n] = t[i].write / sizes[i] * 1e6;
    state.counters["read_us_per_block_" + n] = t[i].read / sizes[i] * 1e6;
    state.counters["reopen_append_ms_" + n] = t[i].append * 1e3;
  }
  // Time per block of the largest series over that of the smallest.
  state.counters["write_growth"] = (t[2].write / sizes[2]) / (t[0].write / sizes[0]);
  state.counters["read_growth"] = (t[2].read / sizes[2]) / (t[0].read / sizes[0]);
}
BENCHMARK(BM_LongSeries)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Open100000Blocks(benchmark::State &state) {
  const int n = 100000;
  const std::string path = scratch_dir() + "/open100000.ryl";
  int err, status;
  {
    int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
    rlong dim[] = {2, 16, 16};
    std::vector<float> v(256, 2.0f);
    for (int b = 1; b <= n; ++b) ryl_write_data(s, b, 1, dim, v.data(), MFloat, &err, &status);
    ryl_close_data_file(s, &err, &status);
  }
  double best = 1e9;
  rlong lo = 0, hi = 0;
  for (auto _ : state) {
    for (int pass = 0; pass < kPasses; ++pass) {
      auto t0 = Clock::now();
      int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
      ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status);
      ryl_close_data_file(s, &err, &status);
      best = std::min(best, seconds_since(t0));
    }
    state.SetIterationTime(best);
  }
  if (hi != n) state.SkipWithError("not every block was found");
  std::filesystem::remove(path);
  state.counters["open_s"] = best;
}
BENCHMARK(BM_Open100000Blocks)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
