// A program of a library user, built against the installed tree only: it
// writes two small images with the data-file interface, reads them back and
// prints one line per image, then the framework's version line (which
// reaches into rylpack from vilopack, so the link order of the two is
// exercised too).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "vilopack/image/vilo_image.h"

namespace {

constexpr int kWidth = 3, kHeight = 2, kImages = 2;

// Pixel (i, j) of image k: distinct in every image, so that a block read
// from the wrong place shows.
float pixel(int k, int i, int j) { return static_cast<float>(10 * k + 3 * j + i); }

}  // namespace

int main(int argc, char *argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
    return 2;
  }
  int err = 0, status = 0;
  int s = ryl_open_data_file(argv[1], "new", &err, &status);
  for (int k = 1; k <= kImages && !status; ++k) {
    std::vector<float> data;
    for (int j = 0; j < kHeight; ++j)
      for (int i = 0; i < kWidth; ++i) data.push_back(pixel(k, i, j));
    const rlong dim[] = {2, kWidth, kHeight};
    ryl_write_header_line(s, k, 1, "Title", "installed tree", &err, &status);
    ryl_write_data(s, k, 1, dim, data.data(), MFloat, &err, &status);
  }
  ryl_close_data_file(s, &err, &status);
  if (status) {
    std::fprintf(stderr, "%s: cannot write %s:%s", argv[0], argv[1],
                 ryl_report_data_error(err).c_str());
    return 1;
  }

  s = ryl_open_data_file(argv[1], "read", &err, &status);
  for (int k = 1; k <= kImages && !status; ++k) {
    rlong *dim = nullptr;
    std::size_t size = 0;
    void *data = nullptr;
    ryl_read_data(s, k, 1, &dim, &size, &data, MFloat, &err, &status);
    if (status) break;
    const float *v = static_cast<const float *>(data);
    double sum = 0;
    for (int j = 0; j < kHeight; ++j)
      for (int i = 0; i < kWidth; ++i) {
        if (v[j * kWidth + i] != pixel(k, i, j)) {
          std::fprintf(stderr, "%s: image %d pixel (%d, %d) reads %g\n", argv[0], k, i, j,
                       static_cast<double>(v[j * kWidth + i]));
          return 1;
        }
        sum += v[j * kWidth + i];
      }
    std::printf("image %d: %ld x %ld, sum %g\n", k, static_cast<long>(dim[1]),
                static_cast<long>(dim[2]), sum);
  }
  int close_status = 0;
  ryl_close_data_file(s, &err, &close_status);
  if (status || close_status) {
    std::fprintf(stderr, "%s: cannot read %s back\n", argv[0], argv[1]);
    return 1;
  }
  std::printf("%s\n", ViloImageVersion());
  return 0;
}
