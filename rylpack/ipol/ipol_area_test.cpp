// Area integration: the documented cases, an independent double-precision
// overlap integral as oracle, the accumulation order, dummies, variances,
// and corners that are NaN, infinite or far out.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "rylpack/ipol/ipol.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every test starts from the default settings and leaves them so.
class Isum : public ::testing::Test {
 protected:
  void SetUp() override { defaults(); }
  void TearDown() override { defaults(); }
  static void defaults() {
    Ipolmode(IPOL_NORMAL);
    Ipolweight(IPOL_EQUAL);
    Ipolmin(0.5f);
  }
  // A 4 x 3 image with distinct values v(i, j) = 1 + i + 10 j.
  static constexpr int kDim1 = 4, kDim2 = 3;
  std::vector<float> img = [] {
    std::vector<float> v(kDim1 * kDim2);
    for (int j = 0; j < kDim2; ++j)
      for (int i = 0; i < kDim1; ++i) v[i + j * kDim1] = 1.0f + i + 10.0f * j;
    return v;
  }();
  float v(int i, int j) const { return img[i + j * kDim1]; }
};

// The integral by overlap areas in double precision, written from the
// geometry alone: pixel (i, j) covers [i - 0.5, i + 0.5) x [j - 0.5, j + 0.5).
void overlap_integral(const std::vector<float> &data, int d1, int d2, float dummy, double a1,
                      double a2, double b1, double b2, double &sum, double &weight) {
  sum = weight = 0;
  for (int j = 0; j < d2; ++j)
    for (int i = 0; i < d1; ++i) {
      const double o1 = std::max(0.0, std::min(b1, i + 0.5) - std::max(a1, i - 0.5));
      const double o2 = std::max(0.0, std::min(b2, j + 0.5) - std::max(a2, j - 0.5));
      const float val = data[i + j * d1];
      if (dummy != 0 && std::fabs(val - dummy) <= 0.1f) continue;
      weight += o1 * o2;
      sum += o1 * o2 * val;
    }
}

TEST_F(Isum, DocumentedRectangles) {
  struct Case {
    const char *what;
    float f1_1, f1_2, f3_1, f3_2;
    float sum, weight;
    int count;
  } cases[] = {
      // Through the bilinear interpolation at the centre: one pixel.
      {"unit square on pixel (0,0)", -0.5f, -0.5f, 0.5f, 0.5f, v(0, 0), 1.0f, 1},
      // Three entries in each of the two passes over row 0, four of weight 0.
      {"two whole pixels", -0.5f, -0.5f, 1.5f, 0.5f, v(0, 0) + v(1, 0), 2.0f, 6},
      // First and correcting entry in each of two passes.
      {"quarter of pixel (0,0)", 0.0f, 0.0f, 0.5f, 0.5f, 0.25f * v(0, 0), 0.25f, 4},
      {"reversed along 1 negates", 1.5f, -0.5f, -0.5f, 0.5f, -(v(0, 0) + v(1, 0)), -2.0f, 6},
      {"reversed both ways", 1.5f, 0.5f, -0.5f, -0.5f, v(0, 0) + v(1, 0), 2.0f, 6},
      {"left of the image", -3.0f, 0.0f, -0.6f, 1.0f, 0.0f, 0.0f, 0},
      {"above the image", 0.0f, 2.5f, 1.0f, 4.0f, 0.0f, 0.0f, 0},
      {"zero width", 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0},
      {"zero width inside a pixel", 0.2f, 0.0f, 0.2f, 1.0f, 0.0f, 0.0f, 0},
  };
  for (const auto &c : cases) {
    float sum = -7, weight = -7;
    const int count = Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, c.f1_1, c.f1_2, c.f3_1,
                               c.f3_2, &sum, &weight);
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_FLOAT_EQ(sum, c.sum) << c.what;
    EXPECT_FLOAT_EQ(weight, c.weight) << c.what;
  }
}

TEST_F(Isum, HalfShiftedUnitSquareSharesTwoPixels) {
  const float data[] = {1.0f, 2.0f};
  float sum, weight;
  EXPECT_EQ(Isum2ldw(data, 2, 1, 0.0f, 0.1f, 0.0f, -0.5f, 1.0f, 0.5f, &sum, &weight), 2);
  EXPECT_EQ(sum, 1.5f);
  EXPECT_EQ(weight, 1.0f);
}

TEST_F(Isum, AgreesWithTheOverlapAreas) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-1.5f, 4.5f), val(-5.0f, 5.0f);
  std::vector<float> data(7 * 5);
  for (auto &x : data) x = val(rng);
  data[3] = data[17] = -1.0f;  // two dummies
  Ipolmin(0.0f);
  for (int n = 0; n < 500; ++n) {
    float a1 = pos(rng), a2 = pos(rng), b1 = pos(rng), b2 = pos(rng);
    if (a1 > b1) std::swap(a1, b1);
    if (a2 > b2) std::swap(a2, b2);
    float sum, weight;
    const int count = Isum2ldw(data.data(), 7, 5, -1.0f, 0.1f, a1, a2, b1, b2, &sum, &weight);
    double s, w;
    overlap_integral(data, 7, 5, -1.0f, a1, a2, b1, b2, s, w);
    EXPECT_NEAR(weight, w, 1e-4) << a1 << " " << a2 << " " << b1 << " " << b2;
    EXPECT_NEAR(sum, s, 1e-3) << a1 << " " << a2 << " " << b1 << " " << b2;
    if (w > 1e-3) {
      EXPECT_GT(count, 0);
    }
  }
}

// The order of the entries is part of the result: an independent walk
// written from the rule (row passes first, inner, last again; within a
// pass first, inner, last again column), with values of very different
// magnitudes so that another order rounds differently.
TEST_F(Isum, AccumulatesInTheDocumentedOrder) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-0.8f, 5.8f), mag(-8.0f, 8.0f);
  std::vector<float> data(6 * 6);
  for (auto &x : data) x = std::ldexp(1.0f, static_cast<int>(mag(rng))) * (1.0f + mag(rng) / 9);
  int differing_from_naive = 0;
  for (int n = 0; n < 300; ++n) {
    float f1_1 = pos(rng), f1_2 = pos(rng), f3_1 = pos(rng), f3_2 = pos(rng);
    if (f1_1 > f3_1) std::swap(f1_1, f3_1);
    if (f1_2 > f3_2) std::swap(f1_2, f3_2);
    if (f3_1 - f1_1 == 1.0f && f3_2 - f1_2 == 1.0f) continue;
    // The walk of the rule, in single precision.
    auto lower = [](float g, float &w) {
      float i = std::floor(g);
      if (i < 0) {
        w = 1;
        return 0;
      }
      w = 1 - (g - i);
      return static_cast<int>(i);
    };
    auto upper = [](float g, int dim, float &w) {
      float i = std::ceil(g);
      if (i > dim) {
        w = 0;
        return dim;
      }
      w = g - i;
      return static_cast<int>(i);
    };
    float w1_1, w1_2, w3_1, w3_2;
    const int i1_1 = lower(f1_1 + 0.5f, w1_1), i1_2 = lower(f1_2 + 0.5f, w1_2);
    const int i3_1 = upper(f3_1 + 0.5f, 6, w3_1), i3_2 = upper(f3_2 + 0.5f, 6, w3_2);
    if (i3_1 <= i1_1 || i3_2 <= i1_2) continue;
    float sum = 0, weight = 0;
    double exact = 0;
    auto pass = [&](int j, float r) {
      auto entry = [&](int i, float w) {
        weight += w;
        sum += w * data[i + 6 * j];
        exact += static_cast<double>(w) * data[i + 6 * j];
      };
      entry(i1_1, w1_1 * r);
      for (int i = i1_1 + 1; i < i3_1; ++i) entry(i, r);
      entry(i3_1 - 1, w3_1 * r);
    };
    pass(i1_2, w1_2);
    for (int j = i1_2 + 1; j < i3_2; ++j) pass(j, 1);
    pass(i3_2 - 1, w3_2);

    float got_sum, got_weight;
    Isum2ldw(data.data(), 6, 6, 0.0f, 0.1f, f1_1, f1_2, f3_1, f3_2, &got_sum, &got_weight);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got_sum), std::bit_cast<std::uint32_t>(sum))
        << f1_1 << " " << f1_2 << " " << f3_1 << " " << f3_2;
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got_weight), std::bit_cast<std::uint32_t>(weight));
    if (static_cast<float>(exact) != sum) ++differing_from_naive;
  }
  // The values are chosen so that rounding shows: the order is really tested.
  EXPECT_GT(differing_from_naive, 10);
}

TEST_F(Isum, DummiesAndMinimumCoverage) {
  // Pixel (0,0) is a dummy: of the two pixels, half the area stays valid.
  std::vector<float> data = {-1.0f, 3.0f, 5.0f, 7.0f};
  float sum, weight;
  // Exactly half covered passes the default minimum 0.5.
  EXPECT_GT(Isum2ldw(data.data(), 2, 2, -1.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight), 0);
  EXPECT_EQ(sum, 3.0f);
  EXPECT_EQ(weight, 1.0f);
  // Dummies over more than half the area: no value.
  EXPECT_EQ(Isum2ldw(data.data(), 2, 2, -1.0f, 0.1f, -0.5f, -0.5f, 1.0f, 0.5f, &sum, &weight), 0);
  EXPECT_EQ(weight, 0.5f);
  // With minimum 0 any valid pixel gives a value.
  Ipolmin(0.0f);
  EXPECT_GT(Isum2ldw(data.data(), 2, 2, -1.0f, 0.1f, -0.5f, -0.5f, 1.0f, 0.5f, &sum, &weight), 0);
  // ... but not a weight below 1e-32: a zero-width strip inside a pixel has
  // entries whose weights cancel.
  EXPECT_EQ(Isum2ldw(data.data(), 2, 2, -1.0f, 0.1f, 1.2f, -0.5f, 1.2f, 1.5f, &sum, &weight), 0);
  EXPECT_EQ(weight, 0.0f);
  // Dummy 0 means no dummies at all: the value 0 counts.
  std::vector<float> zeros = {0.0f, 0.0f};
  Ipolmin(0.5f);
  EXPECT_GT(Isum2ldw(zeros.data(), 2, 1, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight), 0);
  EXPECT_EQ(weight, 2.0f);
}

TEST_F(Isum, AntialiasedWidensThinSidesAndStaysPositive) {
  Ipolmode(IPOL_ANTIALIASED);
  float sum, weight;
  // 0.2 wide, 3 high around column 1: widened to column 1, scaled by 0.6 / 3.
  EXPECT_GT(Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, 0.9f, -0.5f, 1.1f, 2.5f, &sum, &weight),
            0);
  EXPECT_NEAR(weight, 0.6f, 1e-6);
  EXPECT_NEAR(sum, 0.2f * (v(1, 0) + v(1, 1) + v(1, 2)), 1e-5);
  float rsum, rweight;
  EXPECT_GT(
      Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, 1.1f, 2.5f, 0.9f, -0.5f, &rsum, &rweight), 0);
  EXPECT_EQ(rsum, sum);
  EXPECT_EQ(rweight, weight);
  // Reversed along one direction only: still positive.
  EXPECT_GT(
      Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, 1.1f, -0.5f, 0.9f, 2.5f, &rsum, &rweight), 0);
  EXPECT_EQ(rweight, weight);
  // Sides longer than a pixel are not changed.
  EXPECT_GT(Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight),
            0);
  EXPECT_EQ(weight, 2.0f);
}

TEST_F(Isum, NaNInfiniteAndFarOutCorners) {
  struct Case {
    const char *what;
    float f1_1, f1_2, f3_1, f3_2;
  } none[] = {
      {"NaN first corner", kNaN, 0.0f, 1.0f, 1.0f},
      {"NaN last corner", 0.0f, 0.0f, 1.0f, kNaN},
      {"all NaN", kNaN, kNaN, kNaN, kNaN},
      {"both at -inf", -kInf, 0.0f, -kInf, 1.0f},
      {"both at +inf", kInf, 0.0f, kInf, 1.0f},
      {"far left", -3e38f, 0.0f, -1e38f, 1.0f},
      {"far right", 1e30f, 0.0f, 3e38f, 1.0f},
      {"far above, reversed", 0.0f, 3e38f, 1.0f, 1e30f},
  };
  for (int mode : {IPOL_NORMAL, IPOL_ANTIALIASED}) {
    Ipolmode(mode);
    for (const auto &c : none) {
      float sum = -7, weight = -7, varsum = -7, varweight = -7;
      EXPECT_EQ(Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, c.f1_1, c.f1_2, c.f3_1, c.f3_2,
                         &sum, &weight),
                0)
          << c.what;
      EXPECT_EQ(sum, 0.0f) << c.what;
      EXPECT_EQ(weight, 0.0f) << c.what;
      EXPECT_EQ(Isum2ldwEe(img.data(), img.data(), kDim1, kDim2, 0.0f, 0.1f, c.f1_1, c.f1_2,
                           c.f3_1, c.f3_2, &sum, &weight, &varsum, &varweight),
                0)
          << c.what;
      EXPECT_EQ(varsum, -1.0f) << c.what;
    }
  }
  // Corners far outside on both sides clamp to the whole image; the area is
  // then far above what the image can cover, unless no minimum is asked.
  Ipolmode(IPOL_NORMAL);
  float total = 0;
  for (float x : img) total += x;
  for (float lo : {-kInf, -1e30f}) {
    const float hi = -lo;
    float sum, weight;
    EXPECT_EQ(Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, lo, lo, hi, hi, &sum, &weight), 0);
    EXPECT_EQ(weight, 12.0f);
    Ipolmin(0.0f);
    EXPECT_GT(Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, lo, lo, hi, hi, &sum, &weight), 0);
    EXPECT_FLOAT_EQ(sum, total);
    Ipolmin(0.5f);
  }
  // An infinite rectangle in antialiased mode has no finite scale: no value.
  Ipolmode(IPOL_ANTIALIASED);
  Ipolmin(0.0f);
  float sum, weight;
  EXPECT_EQ(Isum2ldw(img.data(), kDim1, kDim2, 0.0f, 0.1f, -kInf, -kInf, kInf, kInf, &sum, &weight),
            0);
}

TEST_F(Isum, NoDataAndEmptyImages) {
  float sum = -7, weight = -7, varsum = -7, varweight = -7;
  EXPECT_EQ(Isum2ldw(nullptr, 4, 3, 0.0f, 0.1f, 0.0f, 0.0f, 2.0f, 2.0f, &sum, &weight), 0);
  EXPECT_EQ(sum, 0.0f);
  EXPECT_EQ(Isum2ldw(nullptr, 4, 3, 0.0f, 0.1f, -0.5f, -0.5f, 0.5f, 0.5f, &sum, &weight), 0);
  EXPECT_EQ(Isum2ldw(img.data(), 0, 3, 0.0f, 0.1f, 0.0f, 0.0f, 2.0f, 2.0f, &sum, &weight), 0);
  EXPECT_EQ(Isum2ldw(img.data(), 4, -3, 0.0f, 0.1f, 0.0f, 0.0f, 2.0f, 2.0f, &sum, &weight), 0);
  EXPECT_EQ(Isum2ldwEe(nullptr, nullptr, 4, 3, 0.0f, 0.1f, 0.0f, 0.0f, 2.0f, 2.0f, &sum, &weight,
                       &varsum, &varweight),
            0);
  EXPECT_EQ(varsum, -1.0f);
  EXPECT_EQ(varweight, 0.0f);
}

// ------------------------------------------------------------- variances

TEST_F(Isum, EqualWeightingCarriesVariances) {
  const float data[] = {1.0f, 2.0f};
  const float var[] = {0.5f, 2.0f};
  const float novar[] = {0.5f, -1.0f};
  float sum, weight, varsum, varweight;
  // Two whole pixels: the variances add with their areas.
  EXPECT_EQ(Isum2ldwEe(data, var, 2, 1, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight,
                       &varsum, &varweight),
            6);
  EXPECT_EQ(sum, 3.0f);
  EXPECT_EQ(weight, 2.0f);
  EXPECT_EQ(varsum, 2.5f);
  EXPECT_EQ(varweight, 2.0f);
  // A unit square takes no shortcut: the general walk counts its entries
  // (three in each of two passes; the shortcut would count 2).
  EXPECT_EQ(Isum2ldwEe(data, var, 2, 1, 0.0f, 0.1f, 0.0f, -0.5f, 1.0f, 0.5f, &sum, &weight,
                       &varsum, &varweight),
            6);
  EXPECT_EQ(sum, 1.5f);
  EXPECT_EQ(varsum, 1.25f);
  // One pixel without variance: the sum has none.
  EXPECT_GT(Isum2ldwEe(data, novar, 2, 1, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight,
                       &varsum, &varweight),
            0);
  EXPECT_EQ(sum, 3.0f);
  EXPECT_EQ(varsum, -1.0f);
  // No variance image: no pixel has a variance.
  EXPECT_GT(Isum2ldwEe(data, nullptr, 2, 1, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight,
                       &varsum, &varweight),
            0);
  EXPECT_EQ(varsum, -1.0f);
  // Reversed corners: sum and weight negate, varweight stays |weight|.
  EXPECT_GT(Isum2ldwEe(data, var, 2, 1, 0.0f, 0.1f, 1.5f, -0.5f, -0.5f, 0.5f, &sum, &weight,
                       &varsum, &varweight),
            0);
  EXPECT_EQ(weight, -2.0f);
  EXPECT_EQ(varweight, 2.0f);
  EXPECT_EQ(varsum, 2.5f);
  // Through Isum2ldwE under equal weighting.
  float s2, w2, vs2, vw2;
  EXPECT_GT(Isum2ldwE(data, var, 2, 1, 0.0f, 0.1f, 1.5f, -0.5f, -0.5f, 0.5f, &s2, &w2, &vs2, &vw2),
            0);
  EXPECT_EQ(s2, sum);
  EXPECT_EQ(vs2, varsum);
}

TEST_F(Isum, AntialiasedVarianceFactorKeepsTheSignOfTheArea) {
  Ipolmode(IPOL_ANTIALIASED);
  const float data[] = {2.0f, 4.0f, 6.0f};
  const float var[] = {1.0f, 1.0f, 1.0f};
  float sum, weight, varsum, varweight;
  // Column 1, 0.5 wide and one row high: widened to a pixel, scaled by 0.5.
  EXPECT_GT(Isum2ldwEe(data, var, 3, 1, 0.0f, 0.1f, 0.75f, -0.5f, 1.25f, 0.5f, &sum, &weight,
                       &varsum, &varweight),
            0);
  EXPECT_FLOAT_EQ(sum, 2.0f);
  EXPECT_FLOAT_EQ(varsum, 0.5f);
  EXPECT_GT(Isum2ldwEe(data, var, 3, 1, 0.0f, 0.1f, 1.25f, -0.5f, 0.75f, 0.5f, &sum, &weight,
                       &varsum, &varweight),
            0);
  EXPECT_FLOAT_EQ(sum, 2.0f);
  EXPECT_FLOAT_EQ(weight, 0.5f);
  EXPECT_FLOAT_EQ(varsum, -0.5f);
  EXPECT_FLOAT_EQ(varweight, 0.5f);
}

TEST_F(Isum, InverseVarianceWeighting) {
  Ipolweight(IPOL_WEIGHTED);
  float sum, weight, varsum, varweight;
  {
    const float data[] = {1.0f, 2.0f};
    const float var[] = {1.0f, 4.0f};
    EXPECT_GT(Isum2ldwE(data, var, 2, 1, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight,
                        &varsum, &varweight),
              0);
    // (1/1 * 1 + 1/4 * 2) / (1/1 + 1/4)
    EXPECT_FLOAT_EQ(sum / weight, 1.2f);
    EXPECT_EQ(varweight, std::fabs(weight));
  }
  {
    // Variance 0 weighs infinitely: the pixels of variance 0 alone.
    const float data[] = {1.0f, 2.0f, 5.0f, 9.0f};
    const float var[] = {1.0f, 0.0f, 4.0f, 0.0f};
    EXPECT_GT(Isum2ldwEw(data, var, 4, 1, 0.0f, 0.1f, -0.5f, -0.5f, 3.5f, 0.5f, &sum, &weight,
                         &varsum, &varweight),
              0);
    EXPECT_FLOAT_EQ(sum / weight, 5.5f);
    EXPECT_EQ(varsum, 0.0f);
  }
  {
    // Pixels without variance never count; without any, no value, and the
    // outputs stay 0, 0, no variance.
    const float data[] = {1.0f, 2.0f};
    const float var[] = {-1.0f, 4.0f};
    EXPECT_GT(Isum2ldwEw(data, var, 2, 1, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight,
                         &varsum, &varweight),
              0);
    EXPECT_FLOAT_EQ(sum / weight, 2.0f);
    const float none[] = {-1.0f, -1.0f};
    for (const float *vd : {none, static_cast<const float *>(nullptr)}) {
      EXPECT_EQ(Isum2ldwEw(data, vd, 2, 1, 0.0f, 0.1f, -0.5f, -0.5f, 1.5f, 0.5f, &sum, &weight,
                           &varsum, &varweight),
                0);
      EXPECT_EQ(sum, 0.0f);
      EXPECT_EQ(weight, 0.0f);
      EXPECT_EQ(varsum, -1.0f);
      EXPECT_EQ(varweight, 0.0f);
    }
  }
}

}  // namespace
