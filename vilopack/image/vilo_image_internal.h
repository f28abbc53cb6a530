// What the conditioning sources of the image module share: the dummy test
// with its per-image part decided once, the pixel count of an array, and
// the module's name for the error record.
#pragma once

#include <cmath>
#include <cstddef>

#include "rylpack/longint/longint.h"
#include "rylpack/reference/reference.h"

namespace vilo_image_detail {

inline constexpr const char *kModule = "ViloImage";

// Number of pixels of a dim_1 x dim_2 array; negative sizes count as 0.
inline std::size_t pixel_count(rlong dim_1, rlong dim_2) {
  if (dim_1 <= 0 || dim_2 <= 0) return 0;
  return static_cast<std::size_t>(dim_1) * static_cast<std::size_t>(dim_2);
}

// DUMMY(v, dummy, ddummy) with DUMMYDEFINED hoisted out of the pixel loops:
// an image without a defined dummy has no dummies at all. The same float
// subtraction and comparison as DUMMY, so both agree on every value (NaN is
// never a dummy).
struct DummyTest {
  float dummy, ddummy;
  bool defined;
  DummyTest(float d, float dd) : dummy(d), ddummy(dd), defined(DUMMYDEFINED(d, dd)) {}
  // For loops that have already checked `defined`.
  bool near(float v) const { return std::fabs(v - dummy) <= ddummy; }
  bool operator()(float v) const { return defined && near(v); }
};

}  // namespace vilo_image_detail
