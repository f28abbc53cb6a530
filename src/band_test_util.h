// What the tests of the programs share: the words of a run over a test
// series, and the images and pixels a file offers.
#pragma once

#include <string>
#include <vector>

#include "rylpack/longint/longint.h"
#include "rylpack/rylio/rylio.h"
#include "vilopack/option/vilo_option.h"

namespace bandtest {

// The sixteen words of a run over images 1..last of input1.ryl with
// input2.ryl into out, dummy -1, the rest default.
inline std::vector<std::string> series_words(const std::string &out, int last) {
  return {"input1.ryl", "input2.ryl", out, "1", std::to_string(last), "1", "1", "-1",
          "=",          "=",          "1", "0", "1",                 "0", "1", "0"};
}

// The numbers of the images of chain 1 in a file (only those that can be
// found), and one header value of its first image.
inline std::vector<rlong> images_in(const std::string &path, const char *key = nullptr,
                                      std::string *value = nullptr) {
  std::vector<rlong> images;
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  if (s < 0 || status) return images;
  rlong lo = 0, hi = -1;
  ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status);
  for (rlong k = lo; k <= hi && !status; ++k)
    if (ryl_test_header(s, k, 1, &err, &status) == 1) images.push_back(k);
  if (key && value && !images.empty()) {
    char text[IO_len] = "";
    int st = 0;
    if (ryl_read_header_line(s, images.front(), 1, key, text, &err, &st) && !st) *value = text;
  }
  ryl_close_data_file(s, &err, &status);
  return images;
}

// The pixels of image k (of chain memory) as floats, empty when it cannot be
// read; and one float header value of it.
inline std::vector<float> pixels_of(const std::string &path, rlong k, const char *key = nullptr,
                                      float *value = nullptr, rlong memory = 1) {
  std::vector<float> pixels;
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  if (s < 0 || status) return pixels;
  rlong *dim = nullptr;
  std::size_t size = 0;
  void *data = nullptr;
  if (ryl_read_data(s, k, memory, &dim, &size, &data, MFloat, &err, &status) && !status)
    pixels.assign(static_cast<const float *>(data),
                  static_cast<const float *>(data) + dim[1] * dim[2]);
  if (key && value) {
    int st = 0;
    ryl_read_header_float(s, k, 1, key, value, &err, &st);
  }
  ryl_close_data_file(s, &err, &status);
  return pixels;
}

}  // namespace bandtest
