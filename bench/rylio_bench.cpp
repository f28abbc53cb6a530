// Benchmarks of the data-file library, each with its yardstick measured in
// the same run and reported as a ratio counter:
//   - conversions, byte swaps and reorientation of a 2048 x 2048 array
//     against a memcpy of the same bytes;
//   - writing and reading back 100 blocks of 2048 x 2048 floats against
//     plain large write/read calls of the same bytes;
//   - the same with gzip compression against zlib used directly;
//   - opening files of many small blocks (time per block must stay flat).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rylpack/raster/raster.h"
#include "rylpack/rylio/rylio.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the monotonic steady clock, so a change of the system time during a run cannot make an
// interval negative or too long.
double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr std::size_t kSide = 2048;
constexpr std::size_t kPixels = kSide * kSide;

// Several benchmarks share this directory, and each call may find it already there, which
// create_directories accepts. The benchmarks remove only their own files, so the directory stays
// behind.
std::string scratch_dir() {
  std::string dir = (std::filesystem::temp_directory_path() / "rylio-bench").string();
  std::filesystem::create_directories(dir);
  return dir;
}

// memcpy of n bytes, the yardstick of the in-memory cases.
double memcpy_seconds(std::vector<unsigned char> &dst, const std::vector<unsigned char> &src) {
  // Copies src.size() bytes, so dst must be at least as large as src. DoNotOptimize and
  // ClobberMemory keep the compiler from dropping the copy.
  auto t0 = Clock::now();
  std::memcpy(dst.data(), src.data(), src.size());
  benchmark::DoNotOptimize(dst.data());
  benchmark::ClobberMemory();
  return seconds_since(t0);
}

// Integer type -> float conversion of a 2048 x 2048 array.
void BM_ConvertToFloat(benchmark::State &state) {
  // Each Arg from 1 to 6 selects a source machine type, and the source buffer is sized by that
  // type's element size. The bytes are i * 7 truncated, so pixel byte 40 holds 280 mod 256 = 24.
  const int mtype = static_cast<int>(state.range(0));
  const std::size_t size = ryl_machine_sizeof(mtype);
  std::vector<unsigned char> src(kPixels * size);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> dst(kPixels * sizeof(float));
  // The yardstick copies the larger of the two arrays, the float result.
  std::vector<unsigned char> copy(dst.size());
  double ours = 0, yard = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ryl_machine2machine(dst.data(), 9, src.data(), 0, mtype, kPixels);
    benchmark::ClobberMemory();
    double t = seconds_since(t0);
    // With UseManualTime, only the conversion counts as the iteration's time. The memcpy after it
    // goes into the ratio alone.
    state.SetIterationTime(t);
    ours += t;
    yard += memcpy_seconds(copy, dst);
  }
  state.SetLabel(ryl_machinetype2string(mtype));
  // Both sums run over all iterations: 30 ms of conversion against 10 ms of copying gives 3.
  state.counters["ratio_to_memcpy"] = ours / yard;
}
BENCHMARK(BM_ConvertToFloat)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ByteSwap(benchmark::State &state) {
  std::vector<unsigned char> src(kPixels * 4, 3);
  std::vector<unsigned char> copy(src.size());
  double ours = 0, yard = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    // The swap works in place on 4-byte elements. Every byte is 3, so the buffer's contents stay
    // the same from one iteration to the next.
    ryl_bswap(src.data(), src.data(), 4, kPixels);
    benchmark::ClobberMemory();
    double t = seconds_since(t0);
    state.SetIterationTime(t);
    ours += t;
    yard += memcpy_seconds(copy, src);
  }
  state.counters["ratio_to_memcpy"] = ours / yard;
}
BENCHMARK(BM_ByteSwap)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NormalizeOrientation(benchmark::State &state) {
  const rlong orientation = static_cast<rlong>(state.range(0));
  std::vector<unsigned char> src(kPixels * 4, 5), dst(src.size()), copy(src.size());
  const rlong dim[] = {2, static_cast<rlong>(kSide), static_cast<rlong>(kSide)};
  double ours = 0, yard = 0;
  for (auto _ : state) {
    int err = 0;
    auto t0 = Clock::now();
    // The error code is reset for each iteration but never checked. The ratio assumes that the
    // call went through.
    raster_normalization(dst.data(), src.data(), dim, orientation, 4, &err);
    benchmark::ClobberMemory();
    double t = seconds_since(t0);
    state.SetIterationTime(t);
    ours += t;
    yard += memcpy_seconds(copy, src);
  }
  state.counters["ratio_to_memcpy"] = ours / yard;
}
BENCHMARK(BM_NormalizeOrientation)->Arg(5)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- whole files -----------------------------------------------------------------

constexpr int kBlocks = 100;

std::vector<float> ramp_image() {
  std::vector<float> v(kPixels);
  // The ramp repeats every 4096 pixels, with values from 0 to 2047.5 in steps of 0.5.
  for (std::size_t i = 0; i < kPixels; ++i) v[i] = static_cast<float>((i % 4096) * 0.5);
  return v;
}

// Plain large write and read calls of the same bytes.
double plain_write_read(const std::string &path, const std::vector<float> &image) {
  std::vector<float> back(kPixels);
  auto t0 = Clock::now();
  // Writes 100 blocks of 2048 * 2048 * 4 = 16,777,216 bytes, about 1.6 GB, fsyncs and then reads
  // them back. The returned time covers both the writing and the reading.
  int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  for (int b = 0; b < kBlocks; ++b)
    if (::write(fd, image.data(), kPixels * 4) < 0) break;
  ::fsync(fd);
  ::close(fd);
  fd = ::open(path.c_str(), O_RDONLY);
  for (int b = 0; b < kBlocks; ++b)
    if (::read(fd, back.data(), kPixels * 4) < 0) break;
  ::close(fd);
  benchmark::DoNotOptimize(back.data());
  return seconds_since(t0);
}

// Block numbers start at 1, and the same image is written into each block.
double ryl_write_read(const std::string &path, const std::vector<float> &image) {
  int err, status;
  rlong dim[] = {2, static_cast<rlong>(kSide), static_cast<rlong>(kSide)};
  auto t0 = Clock::now();
  int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  for (int b = 1; b <= kBlocks; ++b)
    ryl_write_data(s, b, 1, dim, const_cast<float *>(image.data()), 9, &err, &status);
  ryl_close_data_file(s, &err, &status);
  {
    // Reopens the finished file only to fsync it. Both ways then pay for flushing to disk before
    // they read back.
    int fd = ::open(path.c_str(), O_RDONLY);
    ::fsync(fd);
    ::close(fd);
  }
  s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  std::vector<float> back(kPixels);
  for (int b = 1; b <= kBlocks; ++b) {
    rlong *pdim = nullptr;
    void *data = back.data();
    // The buffer and its byte size are passed in with the data pointer for the library to read
    // into. pdim starts as null.
    std::size_t size = back.size() * 4;
    ryl_read_data(s, b, 1, &pdim, &size, &data, 9, &err, &status);
  }
  ryl_close_data_file(s, &err, &status);
  benchmark::DoNotOptimize(back.data());
  return seconds_since(t0);
}

void BM_FileWriteRead(benchmark::State &state) {
  const std::string dir = scratch_dir();
  const std::vector<float> image = ramp_image();
  double ours = 0, yard = 0;
  for (auto _ : state) {
    // The iteration time is the library's write and read only. The plain write and read after it
    // are timed just for the ratio.
    double t = ryl_write_read(dir + "/series.ryl", image);
    state.SetIterationTime(t);
    ours += t;
    yard += plain_write_read(dir + "/plain.bin", image);
  }
  std::filesystem::remove(dir + "/series.ryl");
  std::filesystem::remove(dir + "/plain.bin");
  state.counters["ratio_to_plain_io"] = ours / yard;
}
BENCHMARK(BM_FileWriteRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// zlib used directly at the same level on the same bytes.
double zlib_direct(const std::vector<float> &image) {
  // The yardstick works entirely in memory: no file is opened. Each block is compressed and
  // inflated once.
  const Bytef *src = reinterpret_cast<const Bytef *>(image.data());
  const uLong n = static_cast<uLong>(kPixels * 4);
  // compressBound gives the worst-case output size, so compress2 always has room even for bytes
  // that do not shrink.
  std::vector<Bytef> packed(compressBound(n));
  std::vector<Bytef> back(n);
  auto t0 = Clock::now();
  for (int b = 0; b < kBlocks; ++b) {
    // plen is reset for every block because compress2 overwrites it with the packed length.
    uLongf plen = static_cast<uLongf>(packed.size());
    compress2(packed.data(), &plen, src, n, Z_DEFAULT_COMPRESSION);
    uLongf blen = n;
    uncompress(back.data(), &blen, packed.data(), plen);
  }
  benchmark::DoNotOptimize(back.data());
  return seconds_since(t0);
}

void BM_FileWriteReadGzip(benchmark::State &state) {
  const std::string dir = scratch_dir();
  const std::vector<float> image = ramp_image();
  double ours = 0, yard = 0;
  // The compression setting is global. It must go back to 0 after the loop, or the benchmarks that
  // run later would write compressed files.
  ryl_set_datacompression(2);
  for (auto _ : state) {
    double t = ryl_write_read(dir + "/packed.ryl", image);
    state.SetIterationTime(t);
    ours += t;
    yard += zlib_direct(image);
  }
  ryl_set_datacompression(0);
  std::filesystem::remove(dir + "/packed.ryl");
  state.counters["ratio_to_zlib"] = ours / yard;
}
BENCHMARK(BM_FileWriteReadGzip)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Opening a file of many one-pixel blocks: every block is located.
void BM_OpenManyBlocks(benchmark::State &state) {
  // The file of n one-pixel blocks is built once, outside the timing loop. Each iteration times
  // only an open and a close, measured by the framework's own clock. For example, 10 ms at n =
  // 10,000 means 1 µs per block.
  const int n = static_cast<int>(state.range(0));
  const std::string path = scratch_dir() + "/many" + std::to_string(n) + ".ryl";
  int err, status;
  {
    int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
    rlong dim[] = {2, 1, 1};
    float v = 1.0f;
    for (int b = 1; b <= n; ++b) ryl_write_data(s, b, 1, dim, &v, 9, &err, &status);
    ryl_close_data_file(s, &err, &status);
  }
  for (auto _ : state) {
    int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    ryl_close_data_file(s, &err, &status);
  }
  std::filesystem::remove(path);
  state.counters["blocks"] = n;
}
// Series of 1,000, 5,000 and 10,000 blocks. If the time per block stays flat, the mean times grow
// in proportion to n.
BENCHMARK(BM_OpenManyBlocks)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
