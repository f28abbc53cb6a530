// band_series: writes a small series of detector-like images for trying the
// programs: input 1 with n images and input 2 with one, both with a dummy
// region and the geometry keys the programs read.
//
//   band_series <directory> [images [width height]]
//   band_series --list <file> [column row]
//   band_series --raw <file> <raw file>
//
// Writes <directory>/input1.ryl (images 1..n) and <directory>/input2.ryl
// (image 1), replacing files of those names. --list shows every image of a
// file with its size and the value of one pixel (the centre by default).
// --raw writes the pixels of every image of a file, one after the other, as
// floats in the machine's byte order (for comparisons with other tools).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"

namespace {

bool write_series(const std::string &path, int images, int width, int height, float level,
                  float slope) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  if (s < 0 || status) return false;
  std::vector<float> data(static_cast<std::size_t>(width) * height);
  for (int k = 1; k <= images && !status; ++k) {
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        // A smooth background that grows along axis 2, a brighter image for
        // every later number, and a dummy (-1) square in one corner.
        float v = level + slope * static_cast<float>(j) + static_cast<float>(k);
        if (i < 2 && j < 2) v = -1.0f;
        data[static_cast<std::size_t>(j) * width + i] = v;
      }
    const rlong dim[] = {2, width, height};
    ryl_write_header_float(s, k, 1, "Dummy", -1.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "Offset_1", 0.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "Offset_2", 0.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "PSize_1", 1e-4f, &err, &status);
    ryl_write_header_float(s, k, 1, "PSize_2", 1e-4f, &err, &status);
    ryl_write_header_float(s, k, 1, "Center_1", static_cast<float>(width) / 2, &err, &status);
    ryl_write_header_float(s, k, 1, "Center_2", static_cast<float>(height) / 2, &err, &status);
    ryl_write_header_float(s, k, 1, "SampleDistance", 1.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "WaveLength", 1e-10f, &err, &status);
    ryl_write_header_line(s, k, 1, "Title", "band_series test image", &err, &status);
    ryl_write_data(s, k, 1, dim, data.data(), MFloat, &err, &status);
  }
  int close_status = 0;
  ryl_close_data_file(s, &err, &close_status);
  return !status && !close_status;
}

// Calls each(k, d1, d2, pixels) for every image of chain 1 in number order,
// until it returns false. 0 when every image was read and taken, else 1
// (after a message for a file that cannot be read).
template <class Each>
int for_each_image(const char *path, Each each) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path, "read", &err, &status);
  if (s < 0 || status) {
    std::fprintf(stderr, "band_series: cannot read %s\n", path);
    return 1;
  }
  rlong lo = 0, hi = -1;
  ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status);
  bool ok = !status;
  for (rlong k = lo; ok && k <= hi; ++k) {
    if (ryl_test_header(s, k, 1, &err, &status) != 1) {
      status = 0;
      continue;
    }
    rlong *dim = nullptr;
    std::size_t size = 0;
    void *data = nullptr;
    ryl_read_data(s, k, 1, &dim, &size, &data, MFloat, &err, &status);
    ok = !status && dim && dim[0] >= 2 &&
         each(k, dim[1], dim[2], static_cast<const float *>(data));
  }
  int close_status = 0;
  ryl_close_data_file(s, &err, &close_status);
  return ok && !close_status ? 0 : 1;
}

// One line per image of chain 1: number, size, the pixel (i, j).
int list(const char *path, int i, int j) {
  return for_each_image(path, [&](rlong k, rlong d1, rlong d2, const float *data) {
    const int ci = i >= 0 ? i : static_cast<int>(d1 / 2);
    const int cj = j >= 0 ? j : static_cast<int>(d2 / 2);
    if (ci >= d1 || cj >= d2) {
      std::fprintf(stderr, "band_series: pixel (%d, %d) is outside the image\n", ci, cj);
      return false;
    }
    const float v = data[static_cast<std::size_t>(cj) * static_cast<std::size_t>(d1) +
                         static_cast<std::size_t>(ci)];
    std::printf("%s image %ld: %ld x %ld, pixel (%d, %d) = %g\n", path, static_cast<long>(k),
                static_cast<long>(d1), static_cast<long>(d2), ci, cj, v);
    return true;
  });
}

// The pixels of every image of chain 1, in number order, as raw floats.
int raw(const char *path, const char *out) {
  std::FILE *f = std::fopen(out, "wb");
  if (!f) {
    std::fprintf(stderr, "band_series: cannot write %s\n", out);
    return 1;
  }
  const int r = for_each_image(path, [&](rlong, rlong d1, rlong d2, const float *data) {
    const std::size_t n = static_cast<std::size_t>(d1) * static_cast<std::size_t>(d2);
    return std::fwrite(data, sizeof(float), n, f) == n;
  });
  const bool closed = std::fclose(f) == 0;
  if (r || !closed) {
    std::fprintf(stderr, "band_series: writing %s from %s failed\n", out, path);
    std::remove(out);  // nothing half written is left
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char *argv[]) {
  if (argc == 4 && std::string(argv[1]) == "--raw") return raw(argv[2], argv[3]);
  if (argc >= 3 && std::string(argv[1]) == "--list")
    return list(argv[2], argc > 4 ? std::atoi(argv[3]) : -1, argc > 4 ? std::atoi(argv[4]) : -1);
  const bool help = argc >= 2 && (std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help");
  if (argc < 2 || help || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr,
                 "usage: %s <directory> [images [width height]]\n"
                 "       %s --list <file> [column row]\n"
                 "       %s --raw <file> <raw file>\n",
                 argv[0], argv[0], argv[0]);
    return help ? 0 : 2;
  }
  const std::string dir = argv[1];
  const int images = argc > 2 ? std::atoi(argv[2]) : 5;
  const int width = argc > 4 ? std::atoi(argv[3]) : 16;
  const int height = argc > 4 ? std::atoi(argv[4]) : 12;
  if (images < 1 || width < 2 || height < 2) {
    std::fprintf(stderr, "%s: images >= 1, width and height >= 2\n", argv[0]);
    return 2;
  }
  if (!write_series(dir + "/input1.ryl", images, width, height, 10.0f, 0.5f) ||
      !write_series(dir + "/input2.ryl", 1, width, height, 2.0f, 0.25f)) {
    std::fprintf(stderr, "%s: cannot write the series into %s\n", argv[0], dir.c_str());
    return 1;
  }
  std::printf("%s/input1.ryl: images 1 to %d, %d x %d floats\n", dir.c_str(), images, width,
              height);
  std::printf("%s/input2.ryl: image 1, %d x %d floats\n", dir.c_str(), width, height);
  return 0;
}
