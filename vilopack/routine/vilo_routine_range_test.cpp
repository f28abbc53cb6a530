// The images' common extents, the range snapped to the output's pixels and
// every input's index interval, the edge cases of the snapping, and
// programming errors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vilopack/error/vilo_error.h"
#include "vilopack/routine/vilo_routine.h"
#include "vilopack/routine/vilo_routine_test_util.h"

namespace {

using vilo_routine_test::Geometry;

// The results of one GetLinearRange call.
struct Range {
  float f1[3] = {-7, -7, -7}, f3[3] = {-7, -7, -7}, Df[3] = {-7, -7, -7};
  int Imin = -7, Imax = -7;
  float Wmin = -7, Wmax = -7, DW = -7;
};

class Ranges : public Geometry {
 protected:
  // Coordinate 1 of output block 0 over inputs 1 and 2.
  Range range(int mode, int out = 0, int w1i = 0, float w1 = 0, int w3i = 0, float w3 = 0) {
    Range r;
    GetLinearRange(cb.get(), ihb.get(), 1, 1, out, 1, 2, w1i, w1, w3i, w3, Off_1, Ps_1, Off_2,
                   Ps_2, r.f1, r.f3, r.Df, &r.Imin, &r.Imax, &r.Wmin, &r.Wmax, &r.DW, mode);
    return r;
  }
};

TEST_F(Ranges, RectanglesOfTwoInputs) {
  array_system();
  image(0, 50, 10);
  image(1, 100, 10);
  image(2, 80, 10);
  float W1, W3;
  GetSmallRectangle(cb.get(), ihb.get(), 1, 1, -1, 1, 2, Off_1, Ps_1, Off_2, Ps_2, &W1, &W3);
  EXPECT_EQ(W1, 0.0f);
  EXPECT_EQ(W3, 80.0f);
  GetLargeRectangle(cb.get(), ihb.get(), 1, 1, -1, 1, 2, Off_1, Ps_1, Off_2, Ps_2, &W1, &W3);
  EXPECT_EQ(W1, 0.0f);
  EXPECT_EQ(W3, 100.0f);
  // With the output as start, its extent counts too.
  GetSmallRectangle(cb.get(), ihb.get(), 1, 1, 0, 0, 2, Off_1, Ps_1, Off_2, Ps_2, &W1, &W3);
  EXPECT_EQ(W3, 50.0f);
  // An image that takes no part in the ranges.
  DoNotScaleWith(ihb.get(), 2);
  GetSmallRectangle(cb.get(), ihb.get(), 1, 1, -1, 1, 2, Off_1, Ps_1, Off_2, Ps_2, &W1, &W3);
  EXPECT_EQ(W3, 100.0f);
  // Along coordinate 2 with its own arrays; a negative pixel size turns the
  // ends round.
  Off_2[1] = 2.5f;
  Ps_2[1] = -2.0f;
  GetLargeRectangle(cb.get(), ihb.get(), 2, 2, -1, 1, 2, Off_1, Ps_1, Off_2, Ps_2, &W1, &W3);
  EXPECT_EQ(W1, -24.0f);
  EXPECT_EQ(W3, -4.0f);
}

TEST_F(Ranges, SnappedToTheOutputPixels) {
  // Output and inputs of 10 pixels in array coordinates (0 to 10); input 2
  // has pixels twice as large.
  array_system();
  image(0, 10, 1);
  image(1, 10, 1);
  image(2, 10, 1);
  Ps_1[2] = 2.0f;
  struct Case {
    const char *what;
    int mode, w1i;
    float w1;
    int w3i;
    float w3;
    int Imin, Imax;
  } cases[] = {
      {"whole output", 1, 0, 0, 0, 0, 0, 9},
      {"large rectangle, clamped to the output", 2, 0, 0, 0, 0, 0, 9},
      // Array coordinate 5 is index 4.5, a pixel border: as the lower end it
      // leaves out pixel 4, as the upper end pixel 5.
      {"lower end on a border", 1, 1, 5.0f, 1, 8.0f, 5, 7},
      {"upper end on a border", 1, 1, 2.0f, 1, 5.0f, 2, 4},
      {"bounds in either order", 1, 1, 5.0f, 1, 2.0f, 2, 4},
      {"one bound only", 1, 0, 0, 1, 5.5f, 0, 5},
      {"inside one pixel", 1, 1, 3.2f, 1, 3.4f, 3, 3},
      {"bounds widen the large rectangle, then the output clamps", 2, 1, -5.0f, 1, 20.0f, 0, 9},
  };
  for (const auto &c : cases) {
    const Range r = range(c.mode, 0, c.w1i, c.w1, c.w3i, c.w3);
    EXPECT_EQ(r.Imin, c.Imin) << c.what;
    EXPECT_EQ(r.Imax, c.Imax) << c.what;
    // The run's outer edges, the centres of its ends, and one pixel a step.
    EXPECT_EQ(r.f1[0], c.Imin - 0.5f) << c.what;
    EXPECT_EQ(r.f3[0], c.Imax + 0.5f) << c.what;
    EXPECT_EQ(r.Wmin, c.Imin + 0.5f) << c.what;
    EXPECT_EQ(r.Wmax, c.Imax + 0.5f) << c.what;
    EXPECT_FLOAT_EQ(r.Df[0], 1.0f) << c.what;
    EXPECT_FLOAT_EQ(r.DW, 1.0f) << c.what;
    // Input 1 is the output's twin, input 2 has half as many indices.
    EXPECT_EQ(r.f1[1], r.f1[0]) << c.what;
    EXPECT_EQ(r.f3[1], r.f3[0]) << c.what;
    EXPECT_FLOAT_EQ(r.Df[1], 1.0f) << c.what;
    EXPECT_FLOAT_EQ(r.f1[2], (c.Imin) / 2.0f - 0.5f) << c.what;
    EXPECT_FLOAT_EQ(r.Df[2], 0.5f) << c.what;
  }
}

TEST_F(Ranges, OutsideTheOutputAndWithoutOne) {
  array_system();
  image(0, 10, 1);
  image(1, 10, 1);
  image(2, 10, 1);
  // Bounds beyond the output's last pixel: no output pixel.
  Range r = range(1, 0, 1, 15.0f, 1, 20.0f);
  EXPECT_GT(r.Imin, r.Imax);
  // Without an output: the world range as pixel indices of every input,
  // nothing snapped, no steps.
  r = range(1, -1, 1, 2.25f, 1, 7.0f);
  EXPECT_EQ(r.Imin, 0);
  EXPECT_EQ(r.Imax, -1);
  EXPECT_EQ(r.Wmin, 0.0f);
  EXPECT_EQ(r.DW, 0.0f);
  EXPECT_EQ(r.f1[1], 1.75f);
  EXPECT_EQ(r.f3[2], 6.5f);
  EXPECT_EQ(r.Df[1], -7.0f);
  EXPECT_EQ(r.f1[0], -7.0f);
  // A block that does not scale keeps its arrays.
  DoNotScaleWith(ihb.get(), 2);
  r = range(1, 0);
  EXPECT_EQ(r.f1[2], -7.0f);
  EXPECT_EQ(r.Imax, 9);
}

TEST_F(Ranges, BothCoordinatesOfTheImages) {
  array_system();
  image(0, 4, 6);
  image(1, 4, 6);
  float f1_1[3], f3_1[3], Df_1[3], f1_2[3], f3_2[3], Df_2[3];
  int Imin_1, Imax_1, Imin_2, Imax_2;
  float Wmin_1, Wmax_1, DW_1, Wmin_2, Wmax_2, DW_2;
  GetImageRange(cb.get(), ihb.get(), 1, 1, Off_1, Off_2, Ps_1, Ps_2, f1_1, f3_1, Df_1, f1_2, f3_2,
                Df_2, &Imin_1, &Imax_1, &Imin_2, &Imax_2, &Wmin_1, &Wmax_1, &DW_1, &Wmin_2,
                &Wmax_2, &DW_2, 1);
  EXPECT_EQ(Imax_1, 3);
  EXPECT_EQ(Imax_2, 5);
  EXPECT_EQ(f3_2[1], 5.5f);
  EXPECT_EQ(Wmax_2, 5.5f);
}

// A pixel size of 0 (say an output given -opix 0 0 in real coordinates)
// made the ends of the range NaN or infinite, and converting those to int
// gave indices from nowhere: the pixel loops ran off the arrays.
TEST_F(Ranges, ZeroPixelSizeGivesAnEmptyRangeNotGarbageIndices) {
  image(0, 10, 10);
  image(1, 10, 10);
  image(2, 10, 10);
  cb->RSys.V = IO_Real;
  for (int i = 0; i < 3; ++i) {
    ihb[i].Offset[1] = {0, 1};
    ihb[i].PixSiz[1] = {1e-4f, 1};
    ihb[i].Center[1] = {5, -1};
  }
  ihb[0].PixSiz[1] = {0, -1};
  GetReferenceParametersC(IO_Real, cb.get(), ihb.get(), 1, 0, 2, Off_1, Ps_1, &status);
  ASSERT_EQ(status, Success);
  ASSERT_EQ(Ps_1[0], 0.0f);
  // The output's extent is the single point 0, so its ends are 0 / 0.
  Range r = range(1);
  EXPECT_EQ(r.Imin, 0);
  EXPECT_EQ(r.Imax, -1);
  // Ends of one sign are infinite: still no pixel, and indices that fit.
  r = range(1, 0, 1, 5e-4f, 1, 8e-4f);
  EXPECT_GT(r.Imin, r.Imax);
  EXPECT_LE(r.Imin, 1 << 30);
  r = range(1, 0, 1, -8e-4f, 1, -5e-4f);
  EXPECT_GT(r.Imin, r.Imax);
  EXPECT_GE(r.Imax, -(1 << 30));
  // One end 0 / 0, the other infinite: no number either.
  r = range(2);
  EXPECT_EQ(r.Imin, 0);
  EXPECT_EQ(r.Imax, -1);
  // Ends of both signs take the whole output.
  r = range(2, 0, 1, -5e-4f, 1, 8e-4f);
  EXPECT_EQ(r.Imin, 0);
  EXPECT_EQ(r.Imax, 9);
  // A bound that is no number.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  r = range(1, 0, 1, nan, 1, 5e-4f);
  EXPECT_EQ(r.Imin, 0);
  EXPECT_EQ(r.Imax, -1);
}

TEST_F(Ranges, UndefinedCoordinatesAndModesEndTheProgram) {
  array_system();
  image(0, 10, 1);
  image(1, 10, 1);
  float W1, W3;
  EXPECT_EXIT(GetSmallRectangle(cb.get(), ihb.get(), 1, 3, -1, 1, 1, Off_1, Ps_1, Off_2, Ps_2, &W1,
                                &W3),
              testing::ExitedWithCode(255), "ERROR: Undefined input coordinate 3 in GetSmallRectangle");
  EXPECT_EXIT(range(3), testing::ExitedWithCode(255), "GetLinearRange : undefined mode 3");
  Range r;
  EXPECT_EXIT(GetLinearRange(cb.get(), ihb.get(), 0, 1, 0, 1, 1, 0, 0, 0, 0, Off_1, Ps_1, Off_2,
                             Ps_2, r.f1, r.f3, r.Df, &r.Imin, &r.Imax, &r.Wmin, &r.Wmax, &r.DW, 1),
              testing::ExitedWithCode(255), "ERROR: Undefined output coordinate 0 in GetLinearRange");
}

}  // namespace
