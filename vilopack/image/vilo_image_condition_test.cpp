#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "rylpack/numio/numio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_test_util.h"

// AddressSanitizer ends the process on an allocation it cannot serve,
// where the ordinary allocator fails it: the tests of that failure only
// run without it.
#if defined(__SANITIZE_ADDRESS__)
#define VILO_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VILO_TEST_ASAN 1
#endif
#endif
#ifdef VILO_TEST_ASAN
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

using vilo_image_test::bits;
using vilo_image_test::SameBits;

constexpr float D = -1.0f;  // the dummy of most cases, tolerance 0.1
constexpr float DD = 0.1f;
constexpr float V = -1.0f;  // no variance


// ---------------------------------------------------------------- clip

TEST(ClipData2d, ClipsToTheDummyOrToTheBound) {
  struct Case {
    const char *what;
    float dummy, ddummy, minclip;
    int minI;
    float maxclip;
    int maxI;
    std::vector<float> data, var, want, want_var;
  } cases[] = {
      {"below with dummy -1: dummy, whose own value and variance stay",
       D, DD, 0.0f, 1, 0.0f, 0,
       {-0.5f, 3.0f, -1.05f, -7.0f, 0.0f}, {0.5f, 1.0f, 2.0f, 3.0f, 4.0f},
       {D, 3.0f, -1.05f, D, 0.0f}, {V, 1.0f, 2.0f, V, 4.0f}},
      {"below with dummy 0 (none defined): the bound",
       0.0f, DD, 1.0f, 1, 0.0f, 0,
       {0.5f, 3.0f, 0.0f, -7.0f, 1.0f}, {0.5f, 1.0f, 2.0f, 3.0f, 4.0f},
       {1.0f, 3.0f, 1.0f, 1.0f, 1.0f}, {V, 1.0f, V, V, 4.0f}},
      {"above with dummy 100",
       100.0f, DD, 0.0f, 0, 10.0f, 1,
       {10.0f, 10.5f, 100.05f, -50.0f, 200.0f}, {0.5f, 1.0f, 2.0f, 3.0f, 4.0f},
       {10.0f, 100.0f, 100.05f, -50.0f, 100.0f}, {0.5f, V, 2.0f, 3.0f, V}},
      {"both bounds without dummy; crossed bounds end at the upper one",
       0.0f, DD, 5.0f, 1, 2.0f, 1,
       {1.0f, 3.0f, 6.0f, 0.0f, 5.0f}, {0.5f, 1.0f, 2.0f, 3.0f, 4.0f},
       {2.0f, 2.0f, 2.0f, 2.0f, 2.0f}, {V, V, V, V, V}},
      {"no bound set: nothing",
       D, DD, 0.0f, 0, 0.0f, 0,
       {-0.5f, 3.0f, -7.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 2.0f, 3.0f, 4.0f},
       {-0.5f, 3.0f, -7.0f, 0.0f, 1.0f}, {0.5f, 1.0f, 2.0f, 3.0f, 4.0f}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> data = c.data, var = c.var;
    clip_data_2d(data.data(), var.data(), 5, 1, c.dummy, c.ddummy, c.minclip, c.minI, c.maxclip,
                 c.maxI);
    EXPECT_TRUE(SameBits(data, c.want));
    EXPECT_TRUE(SameBits(var, c.want_var));
    data = c.data;  // the variance array is optional
    clip_data_2d(data.data(), nullptr, 1, 5, c.dummy, c.ddummy, c.minclip, c.minI, c.maxclip,
                 c.maxI);
    EXPECT_TRUE(SameBits(data, c.want));
  }
}

// ---------------------------------------------------------------- gnaw

// The marks of gnawing straight from its definition: every pixel within
// the ellipse (j1-i1)^2 B + (j2-i2)^2 A <= A B (A = g1^2+1, B = g2^2+1) of
// a dummy, |j1-i1| <= g1, |j2-i2| <= g2. Small radii only (64-bit exact).
std::vector<bool> gnaw_marks(const std::vector<float> &data, int d1, int d2, int g1, int g2) {
  std::vector<bool> marks(data.size(), false);
  const std::int64_t A = std::int64_t{g1} * g1 + 1, B = std::int64_t{g2} * g2 + 1;
  for (int i2 = 0; i2 < d2; ++i2)
    for (int i1 = 0; i1 < d1; ++i1) {
      if (std::fabs(data[i1 + d1 * i2] - D) > DD) continue;
      for (int j2 = std::max(0, i2 - g2); j2 < std::min(d2, i2 + g2 + 1); ++j2)
        for (int j1 = std::max(0, i1 - g1); j1 < std::min(d1, i1 + g1 + 1); ++j1) {
          const std::int64_t a = j1 - i1, b = j2 - i2;
          if (a * a * B + b * b * A <= A * B) marks[j1 + d1 * j2] = true;
        }
    }
  return marks;
}

// A 7 x 5 image of values 1..35 with the given dummies; variance 0.5 each.
struct Small {
  static constexpr int d1 = 7, d2 = 5;
  std::vector<float> data, var;
  explicit Small(std::vector<std::pair<int, int>> dummies) : data(d1 * d2), var(d1 * d2, 0.5f) {
    for (int i = 0; i < d1 * d2; ++i) data[i] = static_cast<float>(i + 1);
    for (auto [i1, i2] : dummies) data[i1 + d1 * i2] = D;
  }
  // The image as text, one row per line, '#' for a dummy with variance -1.
  std::string picture() const {
    std::string s;
    for (int i2 = 0; i2 < d2; ++i2) {
      for (int i1 = 0; i1 < d1; ++i1) {
        const int i = i1 + d1 * i2;
        const bool dummy = data[i] == D && var[i] == V;
        const bool intact = data[i] == static_cast<float>(i + 1) && var[i] == 0.5f;
        s += dummy ? '#' : intact ? '.' : '?';
      }
      s += '\n';
    }
    return s;
  }
};

TEST(GnawData2d, WidensEachDummyByItsEllipse) {
  struct Case {
    rlong g1, g2;
    std::vector<std::pair<int, int>> dummies;
    const char *want;
  } cases[] = {
      {1, 0, {{3, 2}}, ".......\n.......\n..###..\n.......\n.......\n"},
      {1, 1, {{3, 2}}, ".......\n..###..\n..###..\n..###..\n.......\n"},
      // 2^2*2 + 1*5 = 13 > 10: the corners of the 5 x 3 box stay
      {2, 1, {{3, 2}}, ".......\n..###..\n.#####.\n..###..\n.......\n"},
      {-3, 1, {{3, 2}}, ".......\n...#...\n...#...\n...#...\n.......\n"},  // negative: 0
      {1, 1, {{0, 0}, {6, 4}}, "##.....\n##.....\n.......\n.....##\n.....##\n"},  // at the edges
      {0, 0, {{3, 2}}, ".......\n.......\n...#...\n.......\n.......\n"},  // nothing to do
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "radii " << c.g1 << ", " << c.g2);
    Small img(c.dummies);
    int status = -99;
    gnaw_data_2d(img.data.data(), img.var.data(), Small::d1, Small::d2, D, DD, c.g1, c.g2,
                 &status);
    EXPECT_EQ(status, Success);
    std::string want = c.want;
    // A dummy keeps variance 0.5 until gnawing marks it ('?' until then).
    if (c.g1 < 1 && c.g2 < 1) want[3 + 8 * 2] = '?';
    EXPECT_EQ(img.picture(), want);
  }
}

TEST(GnawData2d, WithoutDefinedDummyNothingChanges) {
  Small img({{3, 2}});
  img.data[3 + 7 * 2] = 0.0f;  // dummy 0 is no dummy
  const std::vector<float> before = img.data, var = img.var;
  int status = -99;
  gnaw_data_2d(img.data.data(), img.var.data(), Small::d1, Small::d2, 0.0f, DD, 2, 2, &status);
  EXPECT_EQ(status, Success);
  EXPECT_TRUE(SameBits(img.data, before));
  EXPECT_TRUE(SameBits(img.var, var));
}

TEST(GnawData2d, MatchesTheDefinitionOnScatteredDummies) {
  // Many dummies, some in clusters, so that dummies surrounded by dummies
  // and ellipses clipped at the edges occur; each radius pair against the
  // definition. Dummies near the dummy value become the value itself.
  constexpr int d1 = 23, d2 = 17;
  std::mt19937 rng(7);
  std::vector<float> data(d1 * d2);
  for (auto &v : data) v = (rng() % 100 < 25) ? D + 0.05f : static_cast<float>(rng() % 50);
  for (int i2 = 5; i2 < 11; ++i2)
    for (int i1 = 8; i1 < 16; ++i1) data[i1 + d1 * i2] = D;
  for (int i1 = 0; i1 < d1; ++i1) data[i1] = D + 0.03f;  // a whole row, edge to edge
  const int radii[][2] = {{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}, {3, 2}, {5, 5}, {30, 1}};
  for (const auto &g : radii) {
    SCOPED_TRACE(testing::Message() << "radii " << g[0] << ", " << g[1]);
    std::vector<float> got = data, var(data.size(), 2.0f);
    int status = -99;
    gnaw_data_2d(got.data(), var.data(), d1, d2, D, DD, g[0], g[1], &status);
    ASSERT_EQ(status, Success);
    const std::vector<bool> marks = gnaw_marks(data, d1, d2, g[0], g[1]);
    for (std::size_t i = 0; i < data.size(); ++i) {
      ASSERT_EQ(bits(got[i]), bits(marks[i] ? D : data[i])) << "pixel " << i;
      ASSERT_EQ(var[i], marks[i] ? V : 2.0f) << "pixel " << i;
    }
  }
}

TEST(GnawData2d, HugeRadiiAreExact) {
  // g2 = 2^31 - 1 makes A B and j1^2 B overflow 64 bits; the ellipse of
  // g1 = 3 then spans columns i1-3 .. i1+3 on every row near the dummy.
  std::vector<float> data(9 * 3, 5.0f);
  data[4 + 9 * 1] = D;
  int status = -99;
  gnaw_data_2d(data.data(), nullptr, 9, 3, D, DD, 3, 2147483647, &status);
  EXPECT_EQ(status, Success);
  for (int i2 = 0; i2 < 3; ++i2)
    for (int i1 = 0; i1 < 9; ++i1)
      EXPECT_EQ(data[i1 + 9 * i2], (i1 >= 1 && i1 <= 7) ? D : 5.0f) << i1 << ", " << i2;

  // Both radii at the limit: the whole (small) image is within reach.
  std::vector<float> all(4 * 4, 5.0f);
  all[0] = D;
  gnaw_data_2d(all.data(), nullptr, 4, 4, D, DD, 2147483647, 2147483647, &status);
  EXPECT_EQ(status, Success);
  for (float v : all) EXPECT_EQ(v, D);
}

TEST(GnawData2d, NoMemoryForTheMarksLeavesTheImage) {
  // A mark array of (2^31 - 1)^2 bytes cannot be had; nothing is touched
  // before it is, so a one-pixel array stands for the image.
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator does not fail, it stops";
  std::vector<float> data = {D}, var = {3.0f};
  int status = -99;
  gnaw_data_2d(data.data(), var.data(), 2147483647, 2147483647, D, DD, 1, 1, &status);
  EXPECT_EQ(status, NotEnoughMemoryAvailable);
  EXPECT_EQ(data[0], D);
  EXPECT_EQ(var[0], 3.0f);
}

// --------------------------------------------------------------- rebin

// Binning from its definition, into a separate output: blocks summed row
// by row (coordinate 1 fastest) in float, one division.
void rebin_reference(const std::vector<float> &data, const std::vector<float> &var, int d1, int d2,
                     float dummy, int b1, int b2, bool ave, std::vector<float> &out,
                     std::vector<float> &out_var) {
  out.clear();
  out_var.clear();
  const bool defined = std::fabs(dummy) > 0.1;
  for (int k2 = 0; k2 + b2 <= d2; k2 += b2)
    for (int k1 = 0; k1 + b1 <= d1; k1 += b1) {
      float sum = 0.0f, vsum = 0.0f;
      int n = 0;
      for (int j2 = k2; j2 < k2 + b2; ++j2)
        for (int j1 = k1; j1 < k1 + b1; ++j1) {
          const float v = data[j1 + d1 * j2];
          if (defined && std::fabs(v - dummy) <= DD) continue;
          sum += v;
          vsum += std::max(0.0f, var[j1 + d1 * j2]);
          ++n;
        }
      out.push_back(n == 0 ? dummy : ave ? sum / static_cast<float>(n) : sum);
      out_var.push_back(n == 0 ? V : ave ? vsum / static_cast<float>(n * n) : vsum);
    }
}

TEST(RebinData2d, BinsInPlaceLikeIntoASeparateArray) {
  // Values with fractions, so that the order of summation shows; dummies
  // and negative variances among them; bins that leave rows and columns.
  constexpr int d1 = 11, d2 = 8;
  std::mt19937 rng(3);
  std::vector<float> data(d1 * d2), var(d1 * d2);
  for (int i = 0; i < d1 * d2; ++i) {
    data[i] = (rng() % 10 == 0) ? D : static_cast<float>(rng() % 1000) / 7.0f;
    var[i] = (rng() % 10 == 0) ? V : static_cast<float>(rng() % 100) / 3.0f;
  }
  const int bins[][2] = {{2, 2}, {3, 3}, {2, 3}, {1, 4}, {5, 1}, {11, 8}, {4, 0}};
  for (const auto &b : bins) {
    for (int ave = 0; ave <= 1; ++ave) {
      SCOPED_TRACE(testing::Message() << "bins " << b[0] << " x " << b[1] << " ave " << ave);
      std::vector<float> want, want_var;
      rebin_reference(data, var, d1, d2, D, b[0], std::max(1, b[1]), ave, want, want_var);

      std::vector<float> got = data, got_var = var;  // in place
      rlong n1 = d1, n2 = d2;
      rebin_data_2d(got.data(), got.data(), got_var.data(), got_var.data(), &n1, &n2, D, DD,
                    b[0], b[1], ave);
      EXPECT_EQ(n1, d1 / b[0]);
      EXPECT_EQ(n2, d2 / std::max(1, b[1]));
      EXPECT_EQ(got.size(), data.size());
      got.resize(want.size());
      got_var.resize(want.size());
      EXPECT_TRUE(SameBits(got, want));
      EXPECT_TRUE(SameBits(got_var, want_var));

      std::vector<float> sep(data.size(), 99.0f);  // and without variances
      n1 = d1;
      n2 = d2;
      rebin_float_2d(data.data(), sep.data(), &n1, &n2, D, DD, b[0], b[1], ave);
      EXPECT_EQ(n1 * n2, static_cast<rlong>(want.size()));
      EXPECT_EQ(sep[want.size()], 99.0f);  // nothing written beyond the output
      sep.resize(want.size());
      EXPECT_TRUE(SameBits(sep, want));
    }
  }
}

TEST(RebinData2d, BlocksOfTheEdgeCases) {
  // Ten by ten, bins of three: three by three pixels, the last row and
  // column dropped. Values i1 + 10 i2, so each output's block shows.
  std::vector<float> data(100), var(100, 1.0f);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<float>(i % 10 + 10 * (i / 10));
  rlong d1 = 10, d2 = 10;
  rebin_data_2d(data.data(), data.data(), var.data(), var.data(), &d1, &d2, 0.0f, DD, 3, 3, 1);
  EXPECT_EQ(d1, 3);
  EXPECT_EQ(d2, 3);
  // block (k1, k2) averages (3 k1 + 1) + 10 (3 k2 + 1)
  for (int k = 0; k < 9; ++k)
    EXPECT_EQ(data[k], static_cast<float>(3 * (k % 3) + 1 + 10 * (3 * (k / 3) + 1))) << k;
  EXPECT_EQ(var[0], 9.0f / 81.0f);

  // 2 x 2 blocks: one of dummies only, one summed, one with two dummies
  // and a negative variance.
  data = {D, D, 1.0f, 2.0f, 5.0f, D,     //
          D, D, 3.0f, 4.0f, 6.0f, -1.02f};
  var = {1.0f, 1.0f, 1.0f, 2.0f, 4.0f, 1.0f,  //
         1.0f, 1.0f, 3.0f, 4.0f, -0.5f, 1.0f};
  std::vector<float> d = data, v = var;
  d1 = 6;
  d2 = 2;
  rebin_data_2d(d.data(), d.data(), v.data(), v.data(), &d1, &d2, D, DD, 2, 2, 0);
  EXPECT_EQ(d1 * d2, 3);
  EXPECT_TRUE(SameBits({d.begin(), d.begin() + 3}, {D, 10.0f, 11.0f}));
  EXPECT_TRUE(SameBits({v.begin(), v.begin() + 3}, {V, 10.0f, 4.0f}));
  d = data;
  v = var;
  d1 = 6;
  d2 = 2;
  rebin_data_2d(d.data(), d.data(), v.data(), v.data(), &d1, &d2, D, DD, 2, 2, 1);
  EXPECT_TRUE(SameBits({d.begin(), d.begin() + 3}, {D, 2.5f, 5.5f}));
  EXPECT_TRUE(SameBits({v.begin(), v.begin() + 3}, {V, 10.0f / 16.0f, 4.0f / 4.0f}));
}

TEST(RebinData2d, SingleBinsInPlaceChangeNothing) {
  // With both bins 1 (or below) on the same array nothing happens, not
  // even the reset of a negative variance that binning would count as 0.
  std::vector<float> data = {1.0f, D, 3.0f, 4.0f}, var = {-0.5f, 2.0f, -1.0f, 1.0f};
  rlong d1 = 2, d2 = 2;
  rebin_data_2d(data.data(), data.data(), var.data(), var.data(), &d1, &d2, D, DD, 0, -2, 1);
  EXPECT_EQ(d1, 2);
  EXPECT_EQ(d2, 2);
  EXPECT_TRUE(SameBits(data, {1.0f, D, 3.0f, 4.0f}));
  EXPECT_TRUE(SameBits(var, {-0.5f, 2.0f, -1.0f, 1.0f}));
}

// ----------------------------------------------------------- transform

TEST(TransformFloat2d, ConstantPlusFactorTimesValue) {
  struct Case {
    const char *what;
    float dummy, factor, constant;
    std::vector<float> want;
  } cases[] = {
      {"dummies skipped", D, 2.0f, 1.0f, {D, 1.0f, 7.0f, -0.5f, -1.08f}},
      {"no dummy defined: every value", 0.0f, 2.0f, 1.0f,
       {-1.0f, 1.0f, 7.0f, -0.5f, 1.0f + 2.0f * -1.08f}},
      {"factor 1 and constant 0: nothing", D, 1.0f, 0.0f, {D, 0.0f, 3.0f, -0.75f, -1.08f}},
      {"a constant below 1e-30 counts as 0", 0.0f, 1.0f, 1e-31f, {D, 0.0f, 3.0f, -0.75f, -1.08f}},
      {"a constant above it does not", 0.0f, 1.0f, 1e-29f, {D, 1e-29f, 3.0f, -0.75f, -1.08f}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> data = {D, 0.0f, 3.0f, -0.75f, -1.08f};
    transform_float_2d(data.data(), 5, 1, c.dummy, DD, c.factor, c.constant);
    EXPECT_TRUE(SameBits(data, c.want));
  }
}

// -------------------------------------------------------- condition_2d

// A header block set up by hand around caller-owned arrays.
struct Block {
  ImgHeadBlk b{};
  std::vector<float> data, var;
  Block(rlong d1, rlong d2, std::vector<float> values, std::vector<float> variances = {})
      : data(std::move(values)), var(std::move(variances)) {
    b.Dim[0] = 2;
    b.Dim[1] = d1;
    b.Dim[2] = d2;
    b.Data = data.data();
    b.VarDat = var.empty() ? nullptr : var.data();
    b.Dummy = {D, 1};
    b.DDummy = {DD, 1};
    b.Orientation = {1, 1};
    for (int c = 1; c <= 2; ++c) {
      b.Offset[c] = {0.0f, 1};
      b.Center[c] = {5.0f, 1};
      b.BinSiz[c] = {1.0f, 0};
      b.PixSiz[c] = {1e-4f, 1};
    }
  }
};

// Conditioning options, all unset; the tests set what they use.
struct Options {
  IO_float MinClip{0.0f, 0}, MaxClip{0.0f, 0};
  IO_long Gnaw_1{0, 0}, Gnaw_2{0, 0}, Bin_1{1, 0}, Bin_2{1, 0};
  IO_prog Val{nullptr, 0}, ErrVal{nullptr, 0};
  IO_float Factor{1.0f, 0}, Const{0.0f, 0};
  IO_long Ave{1, 1};
  // Runs condition_2d and returns what it printed.
  std::string run(ImgHeadBlk *b, int simulate, int test_bit, int *status) const {
    testing::internal::CaptureStdout();
    condition_2d(b, MinClip, MaxClip, Gnaw_1, Gnaw_2, Bin_1, Bin_2, Val, ErrVal, Factor, Const,
                 Ave, simulate, test_bit, status);
    return testing::internal::GetCapturedStdout();
  }
};

// Value and variance programs compiled for a test, removed after it.
struct Programs {
  NumProg *val = nullptr, *err = nullptr;
  Programs(const char *value, const char *variance) {
    int e = 0;
    val = num_str2prog("vilo-cond-test-val", value, nullptr, &e, 1, "i1val");
    err = num_str2prog("vilo-cond-test-err", variance, nullptr, &e, 2, "i1val", "i1err");
  }
  ~Programs() {
    num_rmprog(val, nullptr);
    num_rmprog(err, nullptr);
  }
};

TEST(Condition2d, RunsEveryStepInItsOrder) {
  // A 6 x 2 image with dummy -1. Each step leaves a trace that the next
  // one changes, so another order gives other numbers:
  //   clip above 8.5:       1 2 9 3 4 4 / 3 5 6 2 8 0 -> the 9 is a dummy
  //   gnaw 1, 0:            1 D D D 4 4 / 3 5 6 2 8 0
  //   bin 2 x 1, average:   1 D 4 / 4 4 4, variances 1 - 1 / 1 .5 .5
  //   value 2 v + 1:        3 D 9 / 9 9 9, variances (2 s)^2: 4 - 4 / 4 2 2
  //   variance err + val:   7 - 13 / 13 11 11
  //   factor 2, constant 1: 7 D 19 / 19 19 19, variances times 4
  Block blk(6, 2, {1.0f, 2.0f, 9.0f, 3.0f, 4.0f, 4.0f, 3.0f, 5.0f, 6.0f, 2.0f, 8.0f, 0.0f},
            {1.0f, 9.0f, 9.0f, 9.0f, 2.0f, 2.0f, 4.0f, 0.0f, 1.0f, 1.0f, 0.5f, 1.5f});
  Programs p("2*_i1val+1", "_i1err+_i1val");
  ASSERT_NE(p.val, nullptr);
  ASSERT_NE(p.err, nullptr);
  Options o;
  o.MaxClip = {8.5f, 1};
  o.Gnaw_1 = {1, 1};
  o.Bin_1 = {2, 1};
  o.Val = {p.val, 1};
  o.ErrVal = {p.err, 1};
  o.Factor = {2.0f, 1};
  o.Const = {1.0f, 1};
  int status = -99;
  const std::string out = o.run(&blk.b, 0, 2, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(out,
            " --- clip_data_2d\n --- gnaw_data_2d\n --- rebin_data_2d\n --- prog_data_2d\n"
            " --- prog_vardat_2d\n --- transform_float_2d\n"
            " --- transform_float_2d variance array\n");
  EXPECT_EQ(blk.b.Dim[1], 3);
  EXPECT_EQ(blk.b.Dim[2], 2);
  EXPECT_TRUE(SameBits({blk.data.begin(), blk.data.begin() + 6},
                       {7.0f, D, 19.0f, 19.0f, 19.0f, 19.0f}));
  EXPECT_TRUE(SameBits({blk.var.begin(), blk.var.begin() + 6},
                       {28.0f, V, 52.0f, 52.0f, 44.0f, 44.0f}));
}

TEST(Condition2d, PrintsOnlyTheStepsItRunsAndOnlyFromLevelTwo) {
  Block blk(2, 2, {1.0f, 2.0f, 3.0f, 4.0f});  // no variances
  Options o;
  o.Bin_2 = {2, 1};
  o.Const = {1.0f, 1};
  int status = -99;
  EXPECT_EQ(o.run(&blk.b, 0, 2, &status), " --- rebin_float_2d\n --- transform_float_2d\n");
  EXPECT_EQ(status, Success);
  EXPECT_TRUE(SameBits({blk.data.begin(), blk.data.begin() + 2}, {3.0f, 4.0f}));

  Block quiet(2, 2, {1.0f, 2.0f, 3.0f, 4.0f}, {1.0f, 1.0f, 1.0f, 1.0f});
  EXPECT_EQ(o.run(&quiet.b, 0, 1, &status), "");
  EXPECT_EQ(quiet.b.Dim[2], 1);
}

TEST(Condition2d, BinningCarriesTheGeometry) {
  std::vector<float> values(100, 2.0f);
  Block blk(10, 10, values, std::vector<float>(100, 1.0f));
  blk.b.Offset[1] = {6.0f, -1};
  blk.b.BinSiz[2] = {2.0f, -1};
  Options o;
  o.Bin_1 = {3, 1};
  o.Bin_2 = {3, 1};
  int status = -99;
  o.run(&blk.b, 0, 0, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(blk.b.Dim[1], 3);
  EXPECT_EQ(blk.b.Dim[2], 3);
  EXPECT_EQ(blk.b.Offset[1].V, 2.0f);
  EXPECT_EQ(blk.b.Offset[1].I, -1);
  EXPECT_EQ(blk.b.Offset[2].V, 0.0f);
  EXPECT_EQ(blk.b.Center[1].V, 5.0f / 3.0f);
  EXPECT_EQ(blk.b.PixSiz[2].V, 1e-4f * 3.0f);
  EXPECT_EQ(blk.b.BinSiz[1].V, 3.0f);
  EXPECT_EQ(blk.b.BinSiz[2].V, 6.0f);
  EXPECT_EQ(blk.b.BinSiz[1].I, 1);
  EXPECT_EQ(blk.b.BinSiz[2].I, 1);
  EXPECT_EQ(blk.data[0], 2.0f);
  EXPECT_EQ(blk.var[0], 1.0f / 9.0f);
}

TEST(Condition2d, SimulatedConditioningChangesOnlyTheGeometryOfBinning) {
  std::vector<float> values = {1.0f, D, 30.0f, 4.0f, 5.0f, 6.0f};
  std::vector<float> variances = {1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1.0f};
  Block blk(3, 2, values, variances);
  Programs p("2*_i1val", "_i1err*3");
  Options o;
  o.MaxClip = {10.0f, 1};
  o.Gnaw_1 = {1, 1};
  o.Gnaw_2 = {1, 1};
  o.Bin_1 = {2, 1};
  o.Bin_2 = {2, 1};
  o.Val = {p.val, 1};
  o.ErrVal = {p.err, 1};
  o.Factor = {3.0f, 1};
  o.Const = {1.0f, 1};
  int status = -99;
  EXPECT_EQ(o.run(&blk.b, 1, 2, &status), "");
  EXPECT_EQ(status, Success);
  EXPECT_TRUE(SameBits(blk.data, values));
  EXPECT_TRUE(SameBits(blk.var, variances));
  EXPECT_EQ(blk.b.Dim[1], 1);
  EXPECT_EQ(blk.b.Dim[2], 1);
  EXPECT_EQ(blk.b.PixSiz[1].V, 2e-4f);
  EXPECT_EQ(blk.b.PixSiz[2].V, 2e-4f);
  EXPECT_EQ(blk.b.BinSiz[1].V, 2.0f);
  EXPECT_EQ(blk.b.Center[2].V, 2.5f);

  // Binning of 1 (or unset) changes no geometry, simulated or not.
  Block same(3, 2, values, variances);
  Options none;
  none.Bin_1 = {0, 1};
  none.run(&same.b, 1, 0, &status);
  EXPECT_EQ(same.b.Dim[1], 3);
  EXPECT_EQ(same.b.Center[1].V, 5.0f);
  EXPECT_EQ(same.b.BinSiz[1].I, 0);
}

TEST(Condition2d, FactorScalesVariancesByItsSquare) {
  Block blk(4, 1, {1.0f, D, 3.0f, 0.5f}, {0.5f, 2.0f, V, 1.5f});
  Options o;
  o.Factor = {3.0f, 1};
  int status = -99;
  o.run(&blk.b, 0, 0, &status);
  EXPECT_TRUE(SameBits(blk.data, {3.0f, D, 9.0f, 1.5f}));
  // The variance of the dummy pixel is no variance dummy: it scales too.
  EXPECT_TRUE(SameBits(blk.var, {4.5f, 18.0f, V, 13.5f}));

  Block two(2, 1, {1.0f, 2.0f}, {0.25f, V});  // the edge case: 2 with variances
  o.Factor = {2.0f, 1};
  o.run(&two.b, 0, 0, &status);
  EXPECT_TRUE(SameBits(two.var, {1.0f, V}));
}

TEST(Condition2d, GnawWithoutMemoryEndsTheConditioning) {
  // The marks of an image of (2^31 - 1)^2 pixels cannot be had: the status
  // comes back and no later step runs (the factor would touch the pixel).
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator does not fail, it stops";
  Block blk(2147483647, 2147483647, {7.0f});
  Options o;
  o.Gnaw_1 = {1, 1};
  o.Factor = {2.0f, 1};
  int status = -99;
  o.run(&blk.b, 0, 0, &status);
  EXPECT_EQ(status, NotEnoughMemoryAvailable);
  EXPECT_EQ(blk.data[0], 7.0f);
}

}  // namespace
