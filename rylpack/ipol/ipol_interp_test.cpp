// Bilinear interpolation with dummies and borders, the unchecked form, and
// block binning.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "rylpack/ipol/ipol.h"

namespace {

// Ipolmin(0.5f) sets the shared minimum coverage before each test and restores it after, so the
// border cases below see 0.5.
class Ipol : public ::testing::Test {
 protected:
  void SetUp() override { Ipolmin(0.5f); }
  void TearDown() override { Ipolmin(0.5f); }
  // 3 x 2 image, v(i, j) = 1 + i + 10 j.
  const float img[6] = {1, 2, 3, 11, 12, 13};
};

// At f_1 = -0.5 the floor is -1 and the fraction 0.5, so only pixel 0 lies inside, with weight
// 0.5, which meets the minimum. At -0.75 pixel 0 gets 0.25, below it, so the count is 0 while sum
// and weight still hold 0.25.
TEST_F(Ipol, PointsInsideOnTheBorderAndOutside) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char *what;
    float f_1, f_2;
    float sum, weight;
    int count;
  } cases[] = {
      {"pixel centre", 1.0f, 0.0f, 2.0f, 1.0f, 1},
      {"last pixel exactly: that pixel alone", 2.0f, 1.0f, 13.0f, 1.0f, 1},
      {"between four pixels", 0.25f, 0.5f,
       0.75f * 0.5f * 1 + 0.25f * 0.5f * 2 + 0.75f * 0.5f * 11 + 0.25f * 0.5f * 12, 1.0f, 4},
      {"between two in a row", 1.5f, 0.0f, 2.5f, 1.0f, 2},
      {"between two in a column", 0.0f, 0.5f, 6.0f, 1.0f, 2},
      {"fraction below 1e-4 is none", 1.00005f, 0.0f, 2.0f, 1.0f, 1},
      {"half a pixel left of the first", -0.5f, 0.0f, 0.5f, 0.5f, 1},
      {"a quarter: below the minimum", -0.75f, 0.0f, 0.25f, 0.25f, 0},
      {"half a pixel beyond the last row", 0.0f, 1.5f, 5.5f, 0.5f, 1},
      {"farther out", -1.5f, 0.0f, 0.0f, 0.0f, 0},
      {"beyond the last column", 3.0f, 0.0f, 0.0f, 0.0f, 0},
      {"NaN", kNaN, 0.0f, 0.0f, 0.0f, 0},
      {"huge", 3e38f, -3e38f, 0.0f, 0.0f, 0},
  };
  for (const auto &c : cases) {
    // Preset to -7 so the checks show that every path overwrites both outputs.
    float sum = -7, weight = -7;
    EXPECT_EQ(Ipol2ldw(img, 3, 2, 0.0f, 0.1f, c.f_1, c.f_2, &sum, &weight), c.count) << c.what;
    EXPECT_FLOAT_EQ(sum, c.sum) << c.what;
    EXPECT_FLOAT_EQ(weight, c.weight) << c.what;
  }
}

TEST_F(Ipol, DummiesAreLeftOut) {
  const float data[] = {-1.0f, 4.0f, 6.0f, 8.0f};
  float sum, weight, value;
  // Of the four neighbours, the dummy drops out.
  EXPECT_EQ(Ipol2ldw(data, 2, 2, -1.0f, 0.1f, 0.5f, 0.5f, &sum, &weight), 3);
  // At (0.5, 0.5) each neighbour weighs 0.25; without the dummy the weight is 0.75 and the value
  // 4.5 / 0.75 = 6.
  EXPECT_FLOAT_EQ(weight, 0.75f);
  EXPECT_FLOAT_EQ(sum, 0.25f * (4 + 6 + 8));
  EXPECT_EQ(Ipol2ld(data, 2, 2, -1.0f, 0.1f, 0.5f, 0.5f, &value), 3);
  EXPECT_FLOAT_EQ(value, 6.0f);
  // Mostly dummy: no value, and the unnormalised sum is returned.
  EXPECT_EQ(Ipol2d(data, 2, 2, -1.0f, 0.1f, 0.25f, 0.25f, &value), 0);
  // At (0.25, 0.25) the dummy carries 0.5625, leaving weight 0.4375, below 0.5, so the count is 0
  // and the value is the sum itself.
  EXPECT_FLOAT_EQ(value, 0.25f * 0.75f * 4 + 0.75f * 0.25f * 6 + 0.25f * 0.25f * 8);
  EXPECT_EQ(Ipol2ldw(nullptr, 2, 2, -1.0f, 0.1f, 0.5f, 0.5f, &sum, &weight), 0);
  EXPECT_EQ(sum, 0.0f);
}

TEST_F(Ipol, UncheckedFormAgreesInside) {
  const float points[][2] = {{0, 0}, {1.25f, 0.5f}, {1.99f, 0.01f}, {2, 1}, {0.5f, 1}};
  for (const auto &p : points) {
    float checked, unchecked;
    ASSERT_GT(Ipol2ld(img, 3, 2, 0.0f, 0.1f, p[0], p[1], &checked), 0);
    Ipol2(img, 3, 2, p[0], p[1], &unchecked);
    // Exact equality holds because inside the image both forms make the same float operations in
    // the same order.
    EXPECT_EQ(unchecked, checked) << p[0] << ", " << p[1];
  }
}

TEST_F(Ipol, RebinBlocks) {
  // 5 x 3: two 2 x 2 blocks; the last column and row are dropped.
  std::vector<float> data = {1, 2, 3, 4, 100,  //
                             5, 6, -1, -1, 100,  //
                             100, 100, 100, 100, 100};
  // Two elements suffice: a 5 x 3 image in 2 x 2 bins gives 2 x 1.
  std::vector<float> out(2, -7);
  int d1, d2;
  IpolRebin2(data.data(), 5, 3, out.data(), &d1, &d2, -1.0f, 0.1f, 2, 2, 1);
  EXPECT_EQ(d1, 2);
  EXPECT_EQ(d2, 1);
  EXPECT_EQ(out[0], 3.5f);  // (1 + 2 + 5 + 6) / 4
  EXPECT_EQ(out[1], 3.5f);  // (3 + 4) / 2, the dummies left out
  IpolRebin2(data.data(), 5, 3, out.data(), &d1, &d2, -1.0f, 0.1f, 2, 2, 0);
  // Without averaging, the outputs are the block sums, 1 + 2 + 5 + 6 and 3 + 4.
  EXPECT_EQ(out[0], 14.0f);
  EXPECT_EQ(out[1], 7.0f);
  // A block of dummies gives the dummy; in place, factors below 1 are 1.
  std::vector<float> same = {-1, -1, 2, 3, -1, -1, 4, 5};
  // Bin_2 = 0 is raised to 1, so 4 x 2 becomes 2 x 2, written over its own input.
  IpolRebin2(same.data(), 4, 2, same.data(), &d1, &d2, -1.0f, 0.1f, 2, 0, 1);
  EXPECT_EQ(d1, 2);
  EXPECT_EQ(d2, 2);
  EXPECT_EQ(same[0], -1.0f);
  EXPECT_EQ(same[1], 2.5f);
  EXPECT_EQ(same[2], -1.0f);
  EXPECT_EQ(same[3], 4.5f);
  // Nothing to write: only the sizes are set.
  IpolRebin2(data.data(), 5, 3, nullptr, &d1, &d2, -1.0f, 0.1f, 2, 2, 1);
  EXPECT_EQ(d1, 5);
  EXPECT_EQ(d2, 3);
  // Bins of 1 x 1 in place return before writing, so the input, dummy included, stays as it was.
  IpolRebin2(data.data(), 5, 3, data.data(), &d1, &d2, -1.0f, 0.1f, 1, 1, 1);
  EXPECT_EQ(d1, 5);
  EXPECT_EQ(data[7], -1.0f);
}

TEST(IpolVersion, Text) { EXPECT_STREQ(ipol_version(), "ipol : V1.9 Tessmor 2016-04-06"); }

}  // namespace
