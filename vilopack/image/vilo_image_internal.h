// What the conditioning sources of the image module share: the dummy test
// with its per-image part decided once, and the module's name for the
// error record.
#pragma once

#include <cmath>

#include "rylpack/reference/reference.h"

namespace vilo_image_detail {

inline constexpr const char *kModule = "ViloImage";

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
