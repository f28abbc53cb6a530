// The fast paths against the plain ones: the row routine against one
// Isum2ldw call per cell, bit for bit, and the library-free floor and ceil
// against floorf and ceilf.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/ipol/ipol_internal.h"

namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// An image with 3 % dummies (-1) and values of varied magnitude.
std::vector<float> image(int d1, int d2, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> val(-100.0f, 100.0f);
  std::uniform_int_distribution<int> pick(0, 99);
  std::vector<float> v(static_cast<std::size_t>(d1) * d2);
  for (auto &x : v) x = pick(rng) < 3 ? -1.0f : val(rng);
  return v;
}

struct Geometry {
  const char *what;
  int in_1, in_2;      // input size
  int out_1, out_2;    // cells per row, rows
  float f1_1, Df_1;    // first cell start and step along coordinate 1
  float f1_2, Df_2;    // the same along coordinate 2
};

// Walks the rows as a caller does (cell starts advanced by float addition)
// and compares every cell of Isum2ldwRow with its own Isum2ldw call.
void compare(const Geometry &g, const std::vector<float> &data) {
  std::vector<int> count(g.out_1);
  std::vector<float> sum(g.out_1), weight(g.out_1);
  int mismatches = 0;
  float f_2 = g.f1_2;
  for (int j = 0; j < g.out_2; ++j, f_2 += g.Df_2) {
    const float f3_2 = f_2 + g.Df_2;
    const float end = Isum2ldwRow(data.data(), g.in_1, g.in_2, -1.0f, 0.1f, g.f1_1, g.Df_1, f_2,
                                  f3_2, g.out_1, count.data(), sum.data(), weight.data());
    float f_1 = g.f1_1;
    for (int k = 0; k < g.out_1; ++k, f_1 += g.Df_1) {
      float s, w;
      const int c =
          Isum2ldw(data.data(), g.in_1, g.in_2, -1.0f, 0.1f, f_1, f_2, f_1 + g.Df_1, f3_2, &s, &w);
      if (c != count[k] || bits(s) != bits(sum[k]) || bits(w) != bits(weight[k])) {
        if (++mismatches <= 3)
          ADD_FAILURE() << g.what << ": cell (" << k << ", " << j << ") count " << count[k]
                        << " vs " << c << ", sum " << sum[k] << " vs " << s << ", weight "
                        << weight[k] << " vs " << w;
      }
    }
    EXPECT_EQ(bits(end), bits(f_1)) << g.what;
  }
}

class IsumRow : public ::testing::Test {
 protected:
  void TearDown() override {
    Ipolmode(IPOL_NORMAL);
    Ipolmin(0.5f);
  }
};

TEST_F(IsumRow, SameAsOneCallPerCell) {
  const Geometry geometries[] = {
      // The three of the benchmark, small.
      {"equal input: unit squares", 64, 48, 64, 48, -0.5f, 1.0f, -0.5f, 1.0f},
      {"shifted half a pixel: unit squares over four pixels", 64, 48, 64, 48, -1.0f, 1.0f, -1.0f,
       1.0f},
      {"2x binned input: quarter pixels", 32, 24, 64, 48, -0.5f, 0.5f, -0.5f, 0.5f},
      // Starts whose sums round, so that some cells stop being unit squares.
      {"unit steps from an odd start", 64, 48, 64, 48, -0.3f, 1.0f, 0.1f, 1.0f},
      {"far along, where f + 1 rounds", 64, 48, 64, 8, 16777000.3f, 1.0f, -0.3f, 1.0f},
      {"coarser output", 64, 48, 20, 15, -0.5f, 3.3f, -0.5f, 3.3f},
      {"reversed cells", 64, 48, 64, 48, 63.5f, -1.0f, 47.5f, -0.75f},
      {"partly and wholly outside", 64, 48, 100, 70, -20.25f, 1.0f, -10.5f, 0.9f},
      {"rows of zero height", 64, 48, 64, 4, -0.5f, 1.0f, 3.2f, 0.0f},
      // Cells one pixel wide on the pixel boundaries and many rows tall, as
      // a band averaged into a line: taken row by row across the cells.
      {"bands of whole rows", 64, 48, 64, 3, -0.5f, 1.0f, -0.5f, 16.0f},
      {"bands of part rows", 64, 48, 64, 4, -0.5f, 1.0f, 2.3f, 10.4f},
      {"bands running off both sides", 64, 48, 71, 2, -3.5f, 1.0f, -5.5f, 30.0f},
      {"bands of an odd number of columns", 64, 48, 37, 2, 9.5f, 1.0f, 0.75f, 20.5f},
  };
  const std::vector<float> big = image(64, 48, 3), small = image(32, 24, 5);
  // Values no arithmetic should drop: infinities and NaN among the pixels.
  std::vector<float> odd = big;
  odd[70] = std::numeric_limits<float>::infinity();
  odd[200] = -std::numeric_limits<float>::infinity();
  odd[333] = std::numeric_limits<float>::quiet_NaN();
  for (int mode : {IPOL_NORMAL, IPOL_ANTIALIASED}) {
    Ipolmode(mode);
    for (float minimum : {0.5f, 0.0f}) {
      Ipolmin(minimum);
      for (const auto &g : geometries) {
        compare(g, g.in_1 == 32 ? small : big);
        if (g.in_1 == 64) compare(g, odd);
      }
    }
  }
}

TEST_F(IsumRow, NaNStepsAndNoData) {
  const std::vector<float> data = image(8, 8, 9);
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Geometry odd[] = {
      {"NaN step", 8, 8, 8, 2, -0.5f, kNaN, -0.5f, 1.0f},
      {"NaN start", 8, 8, 8, 2, kNaN, 1.0f, -0.5f, 1.0f},
      {"NaN rows", 8, 8, 8, 2, -0.5f, 1.0f, kNaN, 1.0f},
      {"infinite step", 8, 8, 8, 2, -0.5f, std::numeric_limits<float>::infinity(), -0.5f, 1.0f},
  };
  for (const auto &g : odd) compare(g, data);
  int count[2] = {7, 7};
  float sum[2] = {7, 7}, weight[2] = {7, 7};
  Isum2ldwRow(nullptr, 8, 8, -1.0f, 0.1f, -0.5f, 1.0f, -0.5f, 0.5f, 2, count, sum, weight);
  EXPECT_EQ(count[1], 0);
  EXPECT_EQ(sum[1], 0.0f);
  EXPECT_EQ(weight[0], 0.0f);
}

TEST(IpolFloor, SameAsTheLibrary) {
  std::vector<float> xs = {0.0f, -0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.99999994f, -0.99999994f,
                           1e-30f, -1e-30f, 2.5f, -2.5f, 8388607.5f, -8388607.5f, 8388608.0f,
                           -8388609.0f, 16777217.0f, 3e38f, -3e38f,
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::denorm_min()};
  std::mt19937 rng(1);
  for (int n = 0; n < 100000; ++n) {
    const float x = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
    if (!std::isnan(x)) xs.push_back(x);
  }
  for (float x : xs) {
    EXPECT_EQ(bits(ipol_detail::floor_exact(x)), bits(std::floor(x))) << x;
    EXPECT_EQ(bits(ipol_detail::ceil_exact(x)), bits(std::ceil(x))) << x;
  }
  EXPECT_TRUE(std::isnan(ipol_detail::floor_exact(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(ipol_detail::ceil_exact(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
