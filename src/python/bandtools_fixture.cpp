// bandtools_fixture: writes the data files the Python module's tests read,
// with the data-file library itself, and times the library's own read.
//
//   bandtools_fixture typed <file> <data type> <byte order> [offset [compression]]
//       image 1 of 5 x 3 values that the type holds, stored as that type
//       and byte order with the value offset; prints the values a reader
//       must give (value + offset), row by row, as one line of numbers
//   bandtools_fixture oriented <file> <raster> <dim_1> <dim_2>
//       image 1, a ramp of floats (i + 100 j in stored order), stored in
//       raster configuration <raster>
//   bandtools_fixture variance <file>
//       images 1 and 2 of 4 x 2 floats, image 1 with variances; prints the
//       values of image 1, its variances and image 2, one line each
//   bandtools_fixture bsl <folder>
//       a BSL header file H00000.000 naming F1.bin, two frames of 3 x 2
//       floats; prints the values of frame 1 and frame 2, one line each
//   bandtools_fixture pair <folder> <dim_1> <dim_2> <rows_2> <seed>
//       in1.ryl and in2.ryl ("Dummy" = -1): input 1 dim_1 x dim_2, input 2
//       dim_1 x rows_2, pseudo-random values with dummies among them
//   bandtools_fixture series <file> <images> <dim_1> <dim_2> [compression]
//       a series of float images, pixel p (counted in storage order) of
//       image k holding p % 1000 + k

//   bandtools_fixture time-read <file> <image> <repeats>
//       reads the image repeats times into a new float array each time, as
//       a program does, and prints the best time of one read in seconds
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"

namespace {

int failed(const char *what, int err) {
  const char *name = ryl_errval2name(err);
  std::fprintf(stderr, "bandtools_fixture: %s failed (%s)\n", what, name ? name : "?");
  return 1;
}

// The values of a 5 x 3 image that type t stores exactly, including its
// limits where it has them.
std::vector<double> values_of(int t) {
  switch (t) {
    case Unsigned8: return {0, 1, 2, 3, 127, 128, 200, 254, 255, 7, 8, 9, 10, 11, 12};
    case Signed8: return {-128, -127, -1, 0, 1, 2, 100, 127, -50, 5, 6, 7, 8, 9, 10};
    case Unsigned16: return {0, 1, 255, 256, 1000, 32767, 32768, 65534, 65535, 4, 5, 6, 7, 8, 9};
    case Signed16:
      return {-32768, -32767, -256, -1, 0, 1, 255, 256, 32767, 1234, -1234, 7, 8, 9, 10};
    case Unsigned32:
      return {0, 1, 65535, 65536, 16777216, 16777217, 2147483648.0, 4294967295.0, 123456789,
              9, 10, 11, 12, 13, 14};
    case Signed32:
      return {-2147483648.0, -16777217, -1, 0, 1, 16777217, 2147483647, 100000, -100000,
              9, 10, 11, 12, 13, 14};
    case Unsigned64:
    case Signed64: return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    case FloatIEEE32:
      return {0.0, -0.5, 0.25, 1e-30, -1e30, 3.4028234663852886e38, 1.401298464324817e-45,
              0.1f, -2.75, 1e6, 7, 8, 9, 10, 11};
    default:  // FloatIEEE64
      return {0.0, 0.1, -0.3, 1e-300, 1e300, 3.141592653589793, -2.5, 1e6 + 0.1,
              16777217, 7, 8, 9, 10, 11, 12};
  }
}

template <class T>
void put(std::vector<unsigned char> &bytes, std::size_t k, double v) {
  const T t = static_cast<T>(v);
  std::memcpy(bytes.data() + k * sizeof(T), &t, sizeof(T));
}

int typed(const char *file, const char *type_name, const char *order_name, long offset,
          const char *compression) {
  const int t = ryl_string2datatype(type_name);
  const int order = ryl_string2byteorder(order_name);
  if (!t || !order) {
    std::fprintf(stderr, "bandtools_fixture: unknown type %s or byte order %s\n", type_name,
                 order_name);
    return 2;
  }
  const std::vector<double> v = values_of(t);
  const std::size_t size = ryl_data_sizeof(t);
  std::vector<unsigned char> bytes(v.size() * size);
  for (std::size_t k = 0; k < v.size(); ++k) {
    const double x = v[k];
    switch (t) {
      case Unsigned8: put<std::uint8_t>(bytes, k, x); break;
      case Signed8: put<std::int8_t>(bytes, k, x); break;
      case Unsigned16: put<std::uint16_t>(bytes, k, x); break;
      case Signed16: put<std::int16_t>(bytes, k, x); break;
      case Unsigned32: put<std::uint32_t>(bytes, k, x); break;
      case Signed32: put<std::int32_t>(bytes, k, x); break;
      case Unsigned64: put<std::uint64_t>(bytes, k, x); break;
      case Signed64: put<std::int64_t>(bytes, k, x); break;
      case FloatIEEE32: put<float>(bytes, k, x); break;
      default: put<double>(bytes, k, x); break;
    }
  }
  if (order != ryl_byteorder() && size > 1) ryl_bswap(bytes.data(), bytes.data(), size, v.size());
  if (compression) ryl_set_datacompression(ryl_string2compression(compression));
  int err = 0, status = 0;
  const int s = ryl_open_data_file(file, "new", &err, &status);
  if (s < 0 || status) return failed("open", err);
  const rlong dim[] = {2, 5, 3};
  ryl_write_header_line(s, 1, 1, "Title", "typed", &err, &status);
  ryl_write_data_raw(s, 1, 1, dim, bytes.data(), t, static_cast<rlong>(offset), order, 1, &err,
                     &status);
  if (status) return failed("write", err);
  ryl_close_data_file(s, &err, &status);
  if (status) return failed("close", err);
  for (std::size_t k = 0; k < v.size(); ++k)
    std::printf("%s%.17g", k ? " " : "", v[k] + static_cast<double>(offset));
  std::printf("\n");
  return 0;
}

int oriented(const char *file, long raster, long d1, long d2) {
  std::vector<float> data(static_cast<std::size_t>(d1 * d2));
  for (long j = 0; j < d2; ++j)
    for (long i = 0; i < d1; ++i) data[static_cast<std::size_t>(j * d1 + i)] = static_cast<float>(i + 100 * j);
  int err = 0, status = 0;
  const int s = ryl_open_data_file(file, "new", &err, &status);
  if (s < 0 || status) return failed("open", err);
  const rlong dim[] = {2, static_cast<rlong>(d1), static_cast<rlong>(d2)};
  ryl_write_data_raw(s, 1, 1, dim, data.data(), FloatIEEE32, 0, ryl_byteorder(),
                     static_cast<rlong>(raster), &err, &status);
  if (status) return failed("write", err);
  ryl_close_data_file(s, &err, &status);
  return status ? failed("close", err) : 0;
}

void print_line(const std::vector<float> &v) {
  for (std::size_t k = 0; k < v.size(); ++k) std::printf("%s%.9g", k ? " " : "", v[k]);
  std::printf("\n");
}

int variance(const char *file) {
  const std::vector<float> image1 = {1.5f, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<float> var1 = {0.25f, 0.5f, 1, 2, 3, 4, 5, -1};
  const std::vector<float> image2 = {10, 20, 30, 40, 50, 60, 70, 80};
  int err = 0, status = 0;
  const int s = ryl_open_data_file(file, "new", &err, &status);
  if (s < 0 || status) return failed("open", err);
  const rlong dim[] = {2, 4, 2};
  ryl_write_data(s, 1, 1, dim, const_cast<float *>(image1.data()), MFloat, &err, &status);
  ryl_write_data(s, 1, -1, dim, const_cast<float *>(var1.data()), MFloat, &err, &status);
  ryl_write_data(s, 2, 1, dim, const_cast<float *>(image2.data()), MFloat, &err, &status);
  if (status) return failed("write", err);
  ryl_close_data_file(s, &err, &status);
  if (status) return failed("close", err);
  print_line(image1);
  print_line(var1);
  print_line(image2);
  return 0;
}

int bsl(const std::string &folder) {
  const std::vector<float> frames = {1, 2, 3, 4, 5, 6, 0.5f, -1, 2.25f, 1e6f, 7, 8};
  std::FILE *bin = std::fopen((folder + "/F1.bin").c_str(), "wb");
  if (!bin || std::fwrite(frames.data(), sizeof(float), frames.size(), bin) != frames.size())
    return 1;
  std::fclose(bin);
  std::FILE *head = std::fopen((folder + "/H00000.000").c_str(), "w");
  if (!head) return 1;
  std::fprintf(head, "run 7\nframes of a test\n3 2 2 0 0 0 0 0 0 0\nF1.bin\n");
  std::fclose(head);
  print_line({frames.begin(), frames.begin() + 6});
  print_line({frames.begin() + 6, frames.end()});
  return 0;
}

// A small generator of its own, so that the files are the same on every
// machine.
struct Random {
  std::uint32_t x;
  float next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<float>(x % 100000) / 64.0f - 300.0f;
  }
};

int write_image_file(const std::string &path, long d1, long d2, Random &r) {
  std::vector<float> data(static_cast<std::size_t>(d1 * d2));
  for (float &v : data) {
    v = r.next();
    // About one pixel in 16 is a dummy, and some lie close to it.
    if (r.x % 16 == 0) v = -1.0f;
    if (r.x % 16 == 1) v = -1.05f;
  }
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  if (s < 0 || status) return failed("open", err);
  const rlong dim[] = {2, static_cast<rlong>(d1), static_cast<rlong>(d2)};
  ryl_write_header_float(s, 1, 1, "Dummy", -1.0f, &err, &status);
  ryl_write_data(s, 1, 1, dim, data.data(), MFloat, &err, &status);
  if (status) return failed("write", err);
  ryl_close_data_file(s, &err, &status);
  return status ? failed("close", err) : 0;
}

int pair(const std::string &folder, long d1, long d2, long rows2, long seed) {
  Random r{static_cast<std::uint32_t>(seed) * 2654435761u + 1};
  if (write_image_file(folder + "/in1.ryl", d1, d2, r)) return 1;
  return write_image_file(folder + "/in2.ryl", d1, rows2, r);
}

int series(const char *file, long images, long d1, long d2, const char *compression) {
  std::vector<float> data(static_cast<std::size_t>(d1 * d2));
  if (compression) ryl_set_datacompression(ryl_string2compression(compression));
  int err = 0, status = 0;
  const int s = ryl_open_data_file(file, "new", &err, &status);
  if (s < 0 || status) return failed("open", err);
  const rlong dim[] = {2, static_cast<rlong>(d1), static_cast<rlong>(d2)};
  for (long k = 1; k <= images && !status; ++k) {
    for (std::size_t p = 0; p < data.size(); ++p) data[p] = static_cast<float>(p % 1000 + k);
    ryl_write_data(s, static_cast<rlong>(k), 1, dim, data.data(), MFloat, &err, &status);
  }
  if (status) return failed("write", err);
  ryl_close_data_file(s, &err, &status);
  return status ? failed("close", err) : 0;
}

int time_read(const char *file, long image, long repeats) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(file, "read", &err, &status);
  if (s < 0 || status) return failed("open", err);
  double best = std::numeric_limits<double>::infinity();
  double sum = 0;  // keeps the reads from being optimised away
  for (long k = 0; k < repeats; ++k) {
    const auto start = std::chrono::steady_clock::now();
    rlong *dim = nullptr;
    std::size_t stored = 0;
    ryl_read_data_dimension(s, image, 1, &dim, &stored, &err, &status);
    if (status || !dim || dim[0] != 2) return failed("dimensions", err);
    const std::size_t n = static_cast<std::size_t>(dim[1]) * static_cast<std::size_t>(dim[2]);
    auto array = std::make_unique_for_overwrite<float[]>(n);
    void *data = array.get();
    std::size_t size = n * sizeof(float);
    rlong *pout = nullptr;
    ryl_read_data(s, image, 1, &pout, &size, &data, MFloat, &err, &status);
    if (status) return failed("read", err);
    sum += static_cast<double>(array[n / 2]);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // Another block is opened, so that the library forgets the array
    // (freed now) and reads the next one straight into the next array, as
    // the module does.
    rlong *other = nullptr;
    ryl_read_data_dimension(s, image == 1 ? 2 : 1, 1, &other, &stored, &err, &status);
    status = 0;
  }
  ryl_close_data_file(s, &err, &status);
  std::printf("%.9f %g\n", best, sum);
  return 0;
}

long number(const char *word) { return std::strtol(word, nullptr, 10); }

}  // namespace

int main(int argc, char *argv[]) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "typed" && argc >= 5 && argc <= 7)
    return typed(argv[2], argv[3], argv[4], argc > 5 ? number(argv[5]) : 0,
                 argc > 6 ? argv[6] : nullptr);
  if (what == "oriented" && argc == 6)
    return oriented(argv[2], number(argv[3]), number(argv[4]), number(argv[5]));
  if (what == "variance" && argc == 3) return variance(argv[2]);
  if (what == "bsl" && argc == 3) return bsl(argv[2]);
  if (what == "pair" && argc == 7)
    return pair(argv[2], number(argv[3]), number(argv[4]), number(argv[5]), number(argv[6]));
  if (what == "series" && (argc == 6 || argc == 7))
    return series(argv[2], number(argv[3]), number(argv[4]), number(argv[5]),
                  argc > 6 ? argv[6] : nullptr);
  if (what == "time-read" && argc == 5)
    return time_read(argv[2], number(argv[3]), number(argv[4]));
  std::fprintf(stderr, "usage: see the head of bandtools_fixture.cpp\n");
  return 2;
}
