// The conversions between pixel indices and the coordinates of each
// reference system: known values, round trips, and the type they compute in;
// and the dummy rule, whose scalar and four-lane forms must agree.
#include "rylpack/reference/reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

// Floats stay floats; a constant of the definitions makes a double.
static_assert(std::is_same_v<decltype(WORLD(1.0f, 0.5f, 2.0f)), float>);
static_assert(std::is_same_v<decltype(INDEX(1.0f, 0.5f, 2.0f)), float>);
static_assert(std::is_same_v<decltype(INDEX2R(1.0f, 0.5f, 2.0f)), double>);
static_assert(MAX4(1, 7, 3, 2) == 7 && MIN3(4, -2, 9) == -2 && ABS(-3.5) == 3.5);

TEST(Reference, KnownValues) {
  // An image of 100 pixels in array coordinates spans 0 to 100.
  float off, ps;
  ARRAYREF(off, ps);
  EXPECT_EQ(WORLD(LOWERBORDER, off, ps), 0.0);
  EXPECT_EQ(WORLD(100 + LOWERBORDER, off, ps), 100.0);
  // Image, centre and real coordinates of pixel index 3 with offset 10,
  // centre 4, pixel size 1e-4 (everything exact in binary but 1e-4).
  IMAGEREF(off, ps, 10.0f);
  EXPECT_EQ(WORLD(3.0f, off, ps), 13.5f);
  CENTERREF(off, ps, 10.0f, 4.0f);
  EXPECT_EQ(WORLD(3.0f, off, ps), 9.5f);
  NORMALREF(off, ps, 10.0f, 0.5f, 4.0f);
  EXPECT_EQ(WORLD(3.0f, off, ps), 4.75f);
  TANGENSREF(off, ps, 10.0f, 0.5f, 4.0f, 2.0f);
  EXPECT_EQ(ps, 0.25f);
  VILOREF(off, ps, 10.0f, 0.5f, 4.0f, 2.0f, 2e-9f);
  EXPECT_FLOAT_EQ(ps, 0.125f);
  EXPECT_EQ(off, 6.5f);
  EXPECT_EQ(INDEX2R(3.0, 10.0, 0.5), 6.75);
  EXPECT_EQ(INDEX2C(3.0, 10.0, 4.0), INDEX2I(3.0, 6.0));
  EXPECT_EQ(SETCTRDEF(100), 50.0);  // the middle of 100 pixels
  EXPECT_EQ(RASREG(2.0, 100), 200.0);
  EXPECT_EQ(DREF2DUSER(3.0, 2.0, 0.5), 0.75);
  EXPECT_EQ(DUSER2DREF(0.75, 2.0, 0.5), 3.0);
  EXPECT_DOUBLE_EQ(WAVENUMBER(0.5e-9), 2.0);
}

TEST(Reference, RoundTrips) {
  const double i = 17.25, o = -3.5, c = 40.75, p = 1.5e-4, s = 0.8, w = 1.2e-10;
  EXPECT_DOUBLE_EQ(A2INDEX(INDEX2A(i)), i);
  EXPECT_DOUBLE_EQ(I2INDEX(INDEX2I(i, o), o), i);
  EXPECT_DOUBLE_EQ(C2INDEX(INDEX2C(i, o, c), o, c), i);
  EXPECT_DOUBLE_EQ(R2INDEX(INDEX2R(i, o, p), o, p), i);
  EXPECT_DOUBLE_EQ(N2INDEX(INDEX2N(i, o, p, c), o, p, c), i);
  EXPECT_DOUBLE_EQ(T2INDEX(INDEX2T(i, o, p, c, s), o, p, c, s), i);
  EXPECT_DOUBLE_EQ(S2INDEX(INDEX2S(i, o, p, c, s, w), o, p, c, s, w), i);
  // Between systems, and sizes and values back and forth.
  EXPECT_DOUBLE_EQ(USER2REF(REF2USER(i, o, p, c, s), o, p, c, s), i);
  EXPECT_DOUBLE_EQ(PSIZE2T(T2PSIZE(p, s), s), p);
  EXPECT_DOUBLE_EQ(PSIZE2S(S2PSIZE(p, s, w), s, w), p);
  EXPECT_DOUBLE_EQ(PSIZE2R(R2PSIZE(p)), p);
  EXPECT_DOUBLE_EQ(PSIZE2N(N2PSIZE(p)), p);
  EXPECT_DOUBLE_EQ(S2N(N2S(i, s, w), s, w), i);
  EXPECT_DOUBLE_EQ(CENTER2R(R2CENTER(i, p), p), i);
  // The offset that puts coordinate x at the lower edge of the first pixel.
  const double x = 0.012;
  EXPECT_NEAR(INDEX2R(LOWERBORDER, R2OFFSET(x, p), p), x, 1e-15);
  EXPECT_NEAR(INDEX2N(LOWERBORDER, N2OFFSET(x, p, c), p, c), x, 1e-15);
  EXPECT_NEAR(INDEX2T(LOWERBORDER, T2OFFSET(x, p, c, s), p, c, s), x, 1e-15);
  // The vilo form scales by the wavenumber as the tangens form by the
  // distance; at the reference wavelength both agree.
  EXPECT_DOUBLE_EQ(S2OFFSET(x, p, c, s, WaveLength0), T2OFFSET(x, p, c, s));
  EXPECT_DOUBLE_EQ(INDEX2I(LOWERBORDER, I2OFFSET(i)), i);
  EXPECT_DOUBLE_EQ(INDEX2C(LOWERBORDER, C2OFFSET(i, c), c), i);
  // An axis turned end for end, twice, is the axis.
  EXPECT_DOUBLE_EQ(CSWAP(CSWAP(c, o, 100.0), o, 100.0), c);
  // Region coordinate of the far edge, seen from the turned axis: offset 0.
  EXPECT_DOUBLE_EQ(OSWAP2(RASREG(2.0, 100), 2.0, 0.0, 100), 0.0);
}

TEST(Reference, Rebinning) {
  float o = 10, b = 1, p = 1e-4f, c = 101;
  AREBIN(o, b, p, c, 2);
  EXPECT_EQ(o, 5.0f);
  EXPECT_EQ(b, 2.0f);
  EXPECT_FLOAT_EQ(p, 2e-4f);
  EXPECT_EQ(c, 50.5f);
  AREBIN(o, b, p, c, 0);  // factors below 1 are 1
  EXPECT_EQ(o, 5.0f);
  EXPECT_EQ(c, 50.5f);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenorm = std::numeric_limits<float>::denorm_min();

// Whether v is a dummy of (dummy, ddummy), by every form of the rule; a
// form that disagrees with DUMMY fails the test with the case named.
bool dummy_by_every_form(float v, float dummy, float ddummy, const char *what) {
  const bool scalar = DUMMY(v, dummy, ddummy);
  const DummyTest test(dummy, ddummy);
  EXPECT_EQ(test(v), scalar) << what;
  EXPECT_EQ(test.defined && test.near(v), scalar) << what;
  EXPECT_EQ(NODUMMY(v, dummy, ddummy), !scalar) << what;
#if defined(__SSE2__)
  // The value in one lane among others, so that a lane mix-up shows.
  const DummyTest4 test4(test);
  const __m128 lanes = _mm_setr_ps(v, dummy, kNaN, v);
  float mask[4];
  _mm_storeu_ps(mask, test4.near(lanes));
  for (int lane : {0, 3}) {
    std::uint32_t bits;
    std::memcpy(&bits, &mask[lane], sizeof bits);
    EXPECT_EQ(bits, test.near(v) ? 0xffffffffu : 0u) << what << ", lane " << lane;
  }
  std::uint32_t nan_bits;
  std::memcpy(&nan_bits, &mask[2], sizeof nan_bits);
  EXPECT_EQ(nan_bits, 0u) << what << ": NaN is never near";
#endif
  return scalar;
}

TEST(Reference, DummyRule) {
  const struct {
    const char *what;
    float v, dummy, ddummy;
    bool is_dummy;
  } cases[] = {
      {"the dummy itself", -1.0f, -1.0f, 0.1f, true},
      {"inside the tolerance", -1.05f, -1.0f, 0.1f, true},
      {"outside the tolerance", -1.2f, -1.0f, 0.1f, false},
      {"just beyond the tolerance (-1.1f is below -1.1)", -1.1f, -1.0f, 0.1f, false},
      {"a valid value", 3.0f, -1.0f, 0.1f, false},
      {"NaN value", kNaN, -1.0f, 0.1f, false},
      {"NaN dummy: no dummies", -1.0f, kNaN, 0.1f, false},
      {"NaN tolerance", -1.0f, -1.0f, kNaN, false},
      {"dummy 0: no dummies", 0.0f, 0.0f, 0.0f, false},
      {"dummy -0: no dummies", -0.0f, -0.0f, 0.0f, false},
      {"dummy 0.1f is above 0.1, so it exists", 0.1f, 0.1f, 0.0f, true},
      {"dummy 0.09 is below the least tolerance", 0.09f, 0.09f, 0.0f, false},
      {"dummy within its own tolerance of 0: none", 5.0f, 5.0f, 6.0f, false},
      {"a negative tolerance matches nothing", -1.0f, -1.0f, -0.1f, false},
      {"infinite value", kInf, -1.0f, 0.1f, false},
      {"infinite dummy matches not even itself", kInf, kInf, 0.1f, false},
      {"an infinite tolerance leaves no dummy", -1.0f, -1.0f, kInf, false},
      {"a denormal tolerance: equal values only", 0.5f, 0.5f, kDenorm, true},
      {"a denormal tolerance: the next float is out", std::nextafter(0.5f, 1.0f), 0.5f, kDenorm,
       false},
      {"a denormal value is no dummy 0.2", kDenorm, 0.2f, 0.15f, false},
      {"a denormal value is no dummy 0.2 (negative)", -kDenorm, 0.2f, 0.15f, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(dummy_by_every_form(c.v, c.dummy, c.ddummy, c.what), c.is_dummy) << c.what;
}

}  // namespace
