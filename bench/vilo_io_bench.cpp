// Reading and writing a series of images. Writing: 100 images of 2048 x 2048 floats with
// WriteImage (no conditioning asked for) against the same arrays written
// straight through ryl_write_data, in the same run (counter
// ratio_to_ryl_write_data, goal at most 1.1). WriteImage adds its header
// keys, the geometry update and the history to every image; the arrays
// themselves must go to the file as they are, without a copy.
//
// Each pass writes a fresh file, in memory where the machine has a memory
// file system, removed right after. Both sides
// are timed in processor time of this process, the two passes of an
// iteration alternate in order, and each side keeps its best pass, so that
// a pass slowed by something else on the machine counts on neither side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rylpack/rylio/rylio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

namespace {

// Processor time of this process, user and system: the copies into the
// page cache are system time of the writer, while other programs on a
// shared machine and the kernel's own writeback count on neither side.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

constexpr rlong kSide = 2048;
constexpr rlong kImages = 100;

// In memory where the machine offers it: a disk file system's block
// allocation and writeback vary from pass to pass far more than the
// difference measured here.
std::string scratch_file() {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  const auto dir =
      (std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path()) /
      "vilo-io-bench";
  std::filesystem::create_directories(dir);
  return (dir / "series.ryl").string();
}

// The blocks of a program with one output of kSide x kSide pixels, the
// output image created once and filled with a ramp.
struct Series {
  std::unique_ptr<CmdBlk> cb = std::make_unique<CmdBlk>();
  std::unique_ptr<ImgBlk[]> ib = std::make_unique<ImgBlk[]>(1);
  ImgHeadBlkArray ihb = vilo_new_all_images(1);
  rlong num[1] = {1};
  bool ok = false;

  Series() {
    InitOptions("<out>", "vilo_io_bench V1.0", nullptr, 1, cb.get(), ib.get(), 1);
    ryl_history_new(ViloHistoryKey);
    ryl_history_argv(ViloHistoryKey, "vilo_io_bench");
    for (int i = 1; i <= 2; ++i) {
      std::snprintf(ib[0].Dim[i].V, sizeof ib[0].Dim[i].V, "%d", static_cast<int>(kSide));
      ib[0].Dim[i].I = 1;
    }
    int status = Success;
    NewImage(cb.get(), ib.get(), 0, num, ihb.get(), nullptr, nullptr, &status);
    ImgHeadBlk &b = ihb[0];
    if (status || !b.Data) return;
    const std::size_t n = static_cast<std::size_t>(kSide) * kSide;
    for (std::size_t i = 0; i < n; ++i) b.Data[i] = static_cast<float>(i % 4096) * 0.5f;
    ok = true;
  }
  ~Series() { vilo_free_all_images(cb.get(), ihb.get()); }

  int open(const std::string &path) {
    int err = 0, status = 0;
    return ryl_open_data_file(path.c_str(), "new", &err, &status);
  }

  // One pass through WriteImage; false on a failed write.
  bool write_images(const std::string &path, double *seconds) {
    const double t0 = cpu_now();
    const int s = open(path);
    ib[0].Stream = ihb[0].Stream = s;
    ib[0].StreamOpenMode = ihb[0].StreamOpenMode = IO_New;
    ihb[0].I = 1;
    int status = Success;
    for (rlong k = 1; k <= kImages && status == Success; ++k) {
      ihb[0].ImNum = k;
      WriteImage(cb.get(), ib.get(), 0, ihb.get(), &status);
    }
    int err = 0, cstatus = 0;
    ryl_close_data_file(s, &err, &cstatus);
    *seconds = cpu_now() - t0;
    std::filesystem::remove(path);
    ib[0].Stream = ihb[0].Stream = -1;
    return status == Success && cstatus == 0;
  }

  // The same arrays through the data-file library alone.
  bool write_arrays(const std::string &path, double *seconds) {
    const double t0 = cpu_now();
    const int s = open(path);
    int err = 0, status = 0;
    for (rlong k = 1; k <= kImages && status == 0; ++k)
      ryl_write_data(s, k, 1, ihb[0].Dim, ihb[0].Data, MFloat, &err, &status);
    int cstatus = 0;
    ryl_close_data_file(s, &err, &cstatus);
    *seconds = cpu_now() - t0;
    std::filesystem::remove(path);
    return status == 0 && cstatus == 0;
  }
};

void BM_WriteImageSeries(benchmark::State &state) {
  Series series;
  if (!series.ok) return state.SkipWithError("the output image could not be created");
  const std::string path = scratch_file();
  double best = 1e300, best_yard = 1e300;
  int pass = 0;
  for (auto _ : state) {
    // Each side goes first every other pass: the pass after a large
    // removal may meet the kernel still releasing its pages.
    double t = 0, y = 0;
    const bool ours_first = pass++ % 2 == 0;
    const bool ok = ours_first ? series.write_images(path, &t) && series.write_arrays(path, &y)
                               : series.write_arrays(path, &y) && series.write_images(path, &t);
    if (!ok) return state.SkipWithError("a write failed");
    state.SetIterationTime(t);
    best = std::min(best, t);
    best_yard = std::min(best_yard, y);
  }
  state.counters["ratio_to_ryl_write_data"] = best / best_yard;
  state.counters["MB_per_s"] = static_cast<double>(kImages) * kSide * kSide * 4 / best / 1e6;
}
BENCHMARK(BM_WriteImageSeries)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading the same series back: ReadImage of input block 1 (header keys,
// the user layer, the geometry completion, the array read straight into the
// block's own array, no conditioning asked for) against ryl_read_data of
// the same arrays into one buffer (counter ratio_to_ryl_read_data, goal at
// most 1.1).
struct Reader {
  std::unique_ptr<CmdBlk> cb = std::make_unique<CmdBlk>();
  std::unique_ptr<ImgBlk[]> ib = std::make_unique<ImgBlk[]>(2);
  ImgHeadBlkArray ihb = vilo_new_all_images(2);
  std::vector<float> buffer = std::vector<float>(static_cast<std::size_t>(kSide) * kSide);
  std::string path;
  bool ok = false;

  explicit Reader(const std::string &file) : path(file) {
    InitOptions("<in> <out>", "vilo_io_bench V1.0", nullptr, 1, cb.get(), ib.get(), 2);
    cb->ib = ib.get();
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
    const rlong dim[] = {2, kSide, kSide};
    for (rlong k = 1; k <= kImages && status == 0; ++k)
      ryl_write_data(s, k, 1, dim, buffer.data(), MFloat, &err, &status);
    int cstatus = 0;
    ryl_close_data_file(s, &err, &cstatus);
    ok = status == 0 && cstatus == 0;
  }
  ~Reader() {
    vilo_free_all_images(cb.get(), ihb.get());
    std::filesystem::remove(path);
  }

  bool read_images(double *seconds) {
    const double t0 = cpu_now();
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    ib[1].Stream = s;
    ib[1].StreamOpenMode = IO_Old;
    rlong num[2] = {1, 1};
    for (rlong k = 1; k <= kImages && status == Success; ++k) {
      num[1] = k;
      FreeImage(cb.get(), 1, ihb.get());
      ReadImage(cb.get(), ib.get(), 1, num, ihb.get(), &status);
    }
    int cstatus = 0;
    ryl_close_data_file(s, &err, &cstatus);
    ib[1].Stream = -1;
    *seconds = cpu_now() - t0;
    return status == Success && cstatus == 0;
  }

  bool read_arrays(double *seconds) {
    const double t0 = cpu_now();
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    for (rlong k = 1; k <= kImages && status == 0; ++k) {
      rlong *dim = nullptr;
      std::size_t size = buffer.size() * sizeof(float);
      void *data = buffer.data();
      ryl_read_data(s, k, 1, &dim, &size, &data, MFloat, &err, &status);
    }
    int cstatus = 0;
    ryl_close_data_file(s, &err, &cstatus);
    *seconds = cpu_now() - t0;
    return status == 0 && cstatus == 0;
  }
};

void BM_ReadImageSeries(benchmark::State &state) {
  Reader reader(scratch_file());
  if (!reader.ok) return state.SkipWithError("the series could not be written");
  double best = 1e300, best_yard = 1e300;
  int pass = 0;
  for (auto _ : state) {
    double t = 0, y = 0;
    const bool ours_first = pass++ % 2 == 0;
    const bool ok = ours_first ? reader.read_images(&t) && reader.read_arrays(&y)
                               : reader.read_arrays(&y) && reader.read_images(&t);
    if (!ok) return state.SkipWithError("a read failed");
    state.SetIterationTime(t);
    best = std::min(best, t);
    best_yard = std::min(best_yard, y);
  }
  state.counters["ratio_to_ryl_read_data"] = best / best_yard;
  state.counters["MB_per_s"] = static_cast<double>(kImages) * kSide * kSide * 4 / best / 1e6;
}
BENCHMARK(BM_ReadImageSeries)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// Peak resident memory of a series read with ReadImage and written with
// WriteImage, 10 images against 100, each in a child process of its own:
// memory must not grow with the length of a series (counter
// growth_in_images, goal below 2).
long series_peak_kb(rlong images) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    long peak = -1;
    {
      Reader reader(scratch_file() + "." + std::to_string(images));
      Series out;
      if (reader.ok && out.ok) {
        int err = 0, status = 0;
        const std::string outpath = scratch_file() + ".out" + std::to_string(images);
        const int s = ryl_open_data_file(reader.path.c_str(), "read", &err, &status);
        const int o = ryl_open_data_file(outpath.c_str(), "new", &err, &status);
        reader.ib[1].Stream = s;
        reader.ib[1].StreamOpenMode = IO_Old;
        out.ib[0].Stream = out.ihb[0].Stream = o;
        out.ib[0].StreamOpenMode = out.ihb[0].StreamOpenMode = IO_New;
        out.ihb[0].I = 1;
        rlong num[2] = {1, 1};
        for (rlong k = 1; k <= images && status == Success; ++k) {
          num[1] = k;
          FreeImage(reader.cb.get(), 1, reader.ihb.get());
          ReadImage(reader.cb.get(), reader.ib.get(), 1, num, reader.ihb.get(), &status);
          out.ihb[0].ImNum = k;
          if (status == Success) WriteImage(out.cb.get(), out.ib.get(), 0, out.ihb.get(), &status);
        }
        ryl_close_data_file(o, &err, &status);
        ryl_close_data_file(s, &err, &status);
        std::filesystem::remove(outpath);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        if (status == Success) peak = usage.ru_maxrss;
      }
    }
    const ssize_t written = write(fds[1], &peak, sizeof peak);
    _exit(written == sizeof peak ? 0 : 1);
  }
  close(fds[1]);
  long peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  return peak;
}

void BM_SeriesPeakMemory(benchmark::State &state) {
  long ten = -1, hundred = -1;
  for (auto _ : state) {
    ten = series_peak_kb(10);
    hundred = series_peak_kb(kImages);
  }
  if (ten < 0 || hundred < 0) return state.SkipWithError("a series run failed");
  const double image_kb = static_cast<double>(kSide) * kSide * 4 / 1024;
  state.counters["peak_MB_10"] = static_cast<double>(ten) / 1024;
  state.counters["peak_MB_100"] = static_cast<double>(hundred) / 1024;
  state.counters["growth_in_images"] = static_cast<double>(hundred - ten) / image_kb;
}
BENCHMARK(BM_SeriesPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
