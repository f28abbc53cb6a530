#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"

namespace {

// A 3 x 2 image, coordinate 1 fastest:  1 2 3
//                                       4 5 6
const std::vector<float> kImage = {1, 2, 3, 4, 5, 6};

TEST(OrientationFloat2d, MovesThePixelsOfEachOrientation) {
  // The image is stored in orientation r and comes out normal. Order
  // (a, b) of r: stored axis 1 is normal axis |a|, stored axis 2 normal
  // axis |b|, a negative sign running backwards. After an exchange the
  // normal image is 2 x 3.
  struct Case {
    rlong r;
    std::vector<float> want;
  } cases[] = {
      {1, {1, 2, 3, 4, 5, 6}},
      {2, {3, 2, 1, 6, 5, 4}},  // (-1, 2)
      {3, {4, 5, 6, 1, 2, 3}},  // (1, -2)
      {4, {6, 5, 4, 3, 2, 1}},  // (-1, -2)
      {5, {1, 4, 2, 5, 3, 6}},  // (2, 1)
      {6, {4, 1, 5, 2, 6, 3}},  // (2, -1)
      {7, {3, 6, 2, 5, 1, 4}},  // (-2, 1)
      {8, {6, 3, 5, 2, 4, 1}},  // (-2, -1)
      {-6, {3, 6, 2, 5, 1, 4}},  // the inverse of 6 is 7
      {-7, {4, 1, 5, 2, 6, 3}},
      {-4, {6, 5, 4, 3, 2, 1}},  // 4 is its own inverse
      {13, {1, 4, 2, 5, 3, 6}},  // 9..16 reverse only a third axis: as 5
      {14, {4, 1, 5, 2, 6, 3}},
      {-14, {3, 6, 2, 5, 1, 4}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "r = " << c.r);
    std::vector<float> out(6, 0.0f);
    int status = -99;
    orientation_float_2d(const_cast<float *>(kImage.data()), out.data(), 3, 2, c.r, &status);
    EXPECT_EQ(status, Success);
    EXPECT_EQ(out, c.want);
  }
}

TEST(OrientationFloat2d, InverseOrientationRestoresTheImage) {
  // Turning by r and then by -r (dimensions exchanged with the axes) gives
  // the image back, in place as well.
  for (rlong r = 1; r <= 8; ++r) {
    SCOPED_TRACE(testing::Message() << "r = " << r);
    std::vector<float> data = kImage;
    int status = -99;
    orientation_float_2d(data.data(), data.data(), 3, 2, r, &status);
    ASSERT_EQ(status, Success);
    const bool swapped = r > 4;
    orientation_float_2d(data.data(), data.data(), swapped ? 2 : 3, swapped ? 3 : 2, -r, &status);
    ASSERT_EQ(status, Success);
    EXPECT_EQ(data, kImage);
  }
}

TEST(OrientationFloat2d, UnknownOrientationsFail) {
  // The most negative number has no negation to take the inverse of.
  for (rlong r : {rlong{0}, rlong{17}, rlong{-49}, std::numeric_limits<rlong>::min()}) {
    std::vector<float> out(6, 0.0f);
    int status = -99;
    orientation_float_2d(const_cast<float *>(kImage.data()), out.data(), 3, 2, r, &status);
    EXPECT_EQ(status, Failed) << r;
  }
}

// A block with distinct geometry on each coordinate and flags that show
// which way values travel.
ImgHeadBlk geometry(rlong orientation) {
  ImgHeadBlk b{};
  b.Dim[0] = 2;
  b.Dim[1] = 30;
  b.Dim[2] = 20;
  b.Orientation = {orientation, -1};
  b.Offset[1] = {0.5f, 1};
  b.Offset[2] = {-2.0f, -1};
  b.Center[1] = {10.0f, 1};
  b.Center[2] = {4.0f, 0};
  b.BinSiz[1] = {1.0f, 0};
  b.BinSiz[2] = {2.0f, 1};
  b.PixSiz[1] = {1e-4f, 1};
  b.PixSiz[2] = {3e-4f, -1};
  return b;
}

TEST(OrientationHeader2d, FollowsTheInverseOfTheRelativeOrientation) {
  // q, the inverse of r, decides: axis 1 reversed mirrors Center[1] about
  // the middle 2 Offset + Dim, axis 2 reversed Center[2], an exchange swaps
  // the coordinates' values and flags (after the mirroring).
  const float c1 = 2 * 0.5f + 30 - 10.0f;   // 21
  const float c2 = 2 * -2.0f + 20 - 4.0f;   // 12
  struct Case {
    rlong r, block, want;
    bool mirror1, mirror2, swap;
  } cases[] = {
      {1, 1, 1, false, false, false}, {2, 1, 2, true, false, false},
      {3, 1, 3, false, true, false},  {4, 1, 4, true, true, false},
      {5, 1, 5, false, false, true},  {6, 1, 7, false, true, true},   // q = 7
      {7, 1, 6, true, false, true},   {-6, 1, 6, true, false, true},  // r = 7, q = 6
      {8, 1, 8, true, true, true},    {6, 6, 1, false, true, true},   // 7 after 6
      {2, 4, 3, true, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "r = " << c.r << ", block orientation " << c.block);
    ImgHeadBlk b = geometry(c.block);
    EXPECT_EQ(orientation_header_2d(&b, c.r), c.want);
    EXPECT_EQ(b.Orientation.V, c.want);
    EXPECT_EQ(b.Orientation.I, 1);
    const float m1 = c.mirror1 ? c1 : 10.0f, m2 = c.mirror2 ? c2 : 4.0f;
    const int k1 = c.swap ? 2 : 1, k2 = c.swap ? 1 : 2;  // where coordinate 1, 2 went
    EXPECT_EQ(b.Dim[k1], 30);
    EXPECT_EQ(b.Dim[k2], 20);
    EXPECT_EQ(b.Center[k1].V, m1);
    EXPECT_EQ(b.Center[k2].V, m2);
    EXPECT_EQ(b.Center[k1].I, 1);
    EXPECT_EQ(b.Center[k2].I, 0);
    EXPECT_EQ(b.Offset[k1].V, 0.5f);
    EXPECT_EQ(b.Offset[k2].I, -1);
    EXPECT_EQ(b.BinSiz[k2].V, 2.0f);
    EXPECT_EQ(b.BinSiz[k1].I, 0);
    EXPECT_EQ(b.PixSiz[k1].V, 1e-4f);
    EXPECT_EQ(b.PixSiz[k2].I, -1);
  }
}

TEST(OrientationHeader2d, UnknownOrientationChangesNothing) {
  for (rlong r : {0, 17, -17, 49}) {  // 17 and up exchange the third axis
    ImgHeadBlk b = geometry(1);
    EXPECT_EQ(orientation_header_2d(&b, r), 0) << r;
    EXPECT_EQ(b.Orientation.V, 1);
    EXPECT_EQ(b.Orientation.I, -1);
    EXPECT_EQ(b.Center[1].V, 10.0f);
    EXPECT_EQ(b.Dim[1], 30);
  }
  ImgHeadBlk unset{};  // no orientation of its own
  EXPECT_EQ(orientation_header_2d(&unset, 2), 0);
  EXPECT_EQ(orientation_header_2d(nullptr, 2), 0);
}

}  // namespace
