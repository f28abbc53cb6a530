// What the data-file tests share: which images of a file read back as
// expected.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"

namespace rylio_test {

// The images 1..last of chain 1 of a file that read back exactly as
// expected(k), an image of side x side floats; {-1} when the file does not
// open. Frees the library's tables afterwards.
inline std::vector<rlong> images_reading_back(
    const std::string &path, rlong last, rlong side,
    const std::function<std::vector<float>(rlong)> &expected) {
  std::vector<rlong> good;
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  if (s < 0 || status) return {-1};
  for (rlong k = 1; k <= last; ++k) {
    rlong *dim = nullptr;
    std::size_t size = 0;
    void *data = nullptr;
    int st = 0;
    if (ryl_read_data(s, k, 1, &dim, &size, &data, MFloat, &err, &st) != 1 || st) continue;
    const float *f = static_cast<const float *>(data);
    if (dim && dim[0] == 2 && dim[1] == side && dim[2] == side &&
        std::vector<float>(f, f + side * side) == expected(k))
      good.push_back(k);
  }
  ryl_close_data_file(s, &err, &status);
  ryl_free_all();
  return good;
}

}  // namespace rylio_test
