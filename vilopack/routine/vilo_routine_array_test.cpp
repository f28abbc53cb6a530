// The whole-image routines: the conditioning steps under their library
// names, affine maps and resampling, and the azimuthal factor.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "rylpack/reference/reference.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/routine/vilo_routine.h"

namespace {

std::vector<std::uint32_t> bits(const std::vector<float> &v) {
  std::vector<std::uint32_t> b;
  for (float x : v) b.push_back(std::bit_cast<std::uint32_t>(x));
  return b;
}

// 10 x 10 values of varied size with dummies (-1) in a few places.
std::vector<float> fixture() {
  std::vector<float> v(100);
  for (int k = 0; k < 100; ++k)
    v[static_cast<std::size_t>(k)] = 0.37f * static_cast<float>(k * k % 41) - 3.0f;
  for (int k : {0, 11, 45, 46, 78, 99}) v[static_cast<std::size_t>(k)] = -1.0f;
  return v;
}

TEST(ArrayRoutines, TheConditioningStepsUnderTheirLibraryNames) {
  const std::vector<float> in = fixture();
  std::vector<float> var(100);
  for (int k = 0; k < 100; ++k) var[static_cast<std::size_t>(k)] = 0.01f * static_cast<float>(k);

  {  // 3 x 3 binning, averaged, into a separate array and in place
    std::vector<float> a = in, b = in, out_a(100, 9.0f), out_b(100, 9.0f);
    rlong d1a = 10, d2a = 10, d1b = 10, d2b = 10;
    RebinFloat2d(a.data(), out_a.data(), &d1a, &d2a, -1.0f, 0.1f, 3, 3, 1);
    rebin_float_2d(b.data(), out_b.data(), &d1b, &d2b, -1.0f, 0.1f, 3, 3, 1);
    EXPECT_EQ(d1a, 3);
    EXPECT_EQ(d2a, 3);
    EXPECT_EQ(bits(out_a), bits(out_b));
    RebinFloat2d(a.data(), a.data(), &(d1a = 10), &(d2a = 10), -1.0f, 0.1f, 3, 3, 0);
    rebin_float_2d(b.data(), b.data(), &(d1b = 10), &(d2b = 10), -1.0f, 0.1f, 3, 3, 0);
    EXPECT_EQ(bits(a), bits(b));
  }
  // Clipping with a defined dummy (clipped values become it) and without
  // one (they become the bounds).
  for (float dummy : {-1.0f, 0.0f}) {
    std::vector<float> a = in, b = in, vb = var;
    ClipFloat2d(a.data(), 10, 10, dummy, 0.1f, -2.0f, 1, 10.0f, 1);
    clip_data_2d(b.data(), vb.data(), 10, 10, dummy, 0.1f, -2.0f, 1, 10.0f, 1);
    EXPECT_EQ(bits(a), bits(b)) << dummy;
    EXPECT_NE(bits(a), bits(in)) << dummy;  // something was clipped
  }
  {  // factor and constant
    std::vector<float> a = in, b = in;
    TransformFloat2d(a.data(), 10, 10, -1.0f, 0.1f, 2.0f, 0.5f);
    transform_float_2d(b.data(), 10, 10, -1.0f, 0.1f, 2.0f, 0.5f);
    EXPECT_EQ(bits(a), bits(b));
  }
  // Gnawing with variances, radii (1, 0) and (1, 1).
  for (rlong g2 : {0, 1}) {
    std::vector<float> a = in, b = in, va = var, vb = var;
    int sa = -99, sb = -99;
    GnawFloat2d(a.data(), va.data(), 10, 10, -1.0f, 0.1f, 1, g2, &sa);
    gnaw_data_2d(b.data(), vb.data(), 10, 10, -1.0f, 0.1f, 1, g2, &sb);
    EXPECT_EQ(sa, Success);
    EXPECT_EQ(sb, Success);
    EXPECT_EQ(bits(a), bits(b)) << g2;
    EXPECT_EQ(bits(va), bits(vb)) << g2;
  }
  // Gnawing needs its data: without it Failed, and the variances untouched.
  std::vector<float> v = var;
  int status = -99;
  GnawFloat2d(nullptr, v.data(), 10, 10, -1.0f, 0.1f, 1, 1, &status);
  EXPECT_EQ(status, Failed);
  EXPECT_EQ(bits(v), bits(var));
}

// ------------------------------------------------------------ affine maps

using Map = double[3][2];

void expect_map(const Map &a, const Map &b, double tolerance, const char *what) {
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(a[k][c], b[k][c], tolerance) << what << " " << k << c;
}

TEST(AffineMaps, InverseAndCopy) {
  const Map identity = {{1, 0}, {0, 1}, {0, 0}};
  Map p = {{7, 7}, {7, 7}, {7, 7}};
  EXPECT_EQ(invert_amat(identity, p), 0);
  expect_map(p, identity, 0.0, "identity");

  // Nearly singular: -1, p untouched.
  const Map flat = {{1e-4, 0}, {0, 1e-3}, {3, 4}};  // det 1e-7
  const Map before = {{7, 7}, {7, 7}, {7, 7}};
  copy_amat(before, p);
  EXPECT_EQ(invert_amat(flat, p), -1);
  expect_map(p, before, 0.0, "singular");

  // A general map: the inverse undoes it, in place too, and inverting
  // twice gives it back.
  const Map t = {{1.5, -0.4}, {0.3, 2.0}, {-7.25, 3.5}};
  Map inv;
  ASSERT_EQ(invert_amat(t, inv), 0);
  for (const auto &x : {std::pair{0.0, 0.0}, std::pair{3.0, -2.0}, std::pair{-1.5, 8.0}}) {
    const double y_1 = t[0][0] * x.first + t[1][0] * x.second + t[2][0];
    const double y_2 = t[0][1] * x.first + t[1][1] * x.second + t[2][1];
    EXPECT_NEAR(inv[0][0] * y_1 + inv[1][0] * y_2 + inv[2][0], x.first, 1e-12);
    EXPECT_NEAR(inv[0][1] * y_1 + inv[1][1] * y_2 + inv[2][1], x.second, 1e-12);
  }
  Map q;
  EXPECT_EQ(copy_amat(t, q), 0);
  expect_map(q, t, 0.0, "copy");
  ASSERT_EQ(invert_amat(q, q), 0);
  expect_map(q, inv, 0.0, "in place");
  ASSERT_EQ(invert_amat(q, q), 0);
  expect_map(q, t, 1e-12, "twice");
}

// An input of d1 x d2 values v(i, j) with dummy -1, its variances 0.5, and
// what AffineFloat2d makes of it.
struct Resample {
  int d1, d2, o1, o2;
  std::vector<float> in, var, out, varout;
  int status = -99;
  Resample(int in1, int in2, int out1, int out2, float (*v)(int, int))
      : d1(in1), d2(in2), o1(out1), o2(out2) {
    for (int j = 0; j < d2; ++j)
      for (int i = 0; i < d1; ++i) {
        in.push_back(v(i, j));
        var.push_back(0.5f);
      }
  }
  void run(const Map &map, bool variances, int isw = 1, int initialize = 1) {
    if (out.empty() || initialize) {
      out.assign(static_cast<std::size_t>(o1 * o2), 123.0f);
      varout.assign(out.size(), 123.0f);
    }
    Map t;
    copy_amat(map, t);
    AffineFloat2d(in.data(), var.data(), d1, d2, -1.0f, 0.1f, out.data(),
                  variances ? varout.data() : nullptr, o1, o2, -5.0f, 0.1f, t, isw, initialize,
                  &status);
  }
  float at(int i, int j) const { return out[static_cast<std::size_t>(j * o1 + i)]; }
  float var_at(int i, int j) const { return varout[static_cast<std::size_t>(j * o1 + i)]; }
};

float smooth(int i, int j) {
  return i == 2 && j == 1 ? -1.0f : 1.0f + static_cast<float>(i) + 10.0f * static_cast<float>(j);
}

TEST(AffineResampling, IdentityCopiesWithAndWithoutVariances) {
  const Map identity = {{1, 0}, {0, 1}, {0, 0}};
  for (bool variances : {false, true}) {
    Resample r(5, 4, 5, 4, smooth);
    r.run(identity, variances);
    ASSERT_EQ(r.status, Success);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 5; ++i) {
        // An input dummy leaves the output dummy.
        const float want = i == 2 && j == 1 ? -5.0f : smooth(i, j);
        EXPECT_EQ(r.at(i, j), want) << variances << " " << i << "," << j;
        if (variances) {
          EXPECT_EQ(r.var_at(i, j), i == 2 && j == 1 ? -1.0f : 0.5f);
        }
      }
  }
}

TEST(AffineResampling, VariancesWereIntegratedHalfAPixelOff) {
  // A half-pixel shift and a 2x reduction: the interpolation at the output
  // pixel's position and the integration over the output pixel give the
  // same values (the integration covered the square from the position to
  // position + 1, half a pixel off).
  struct Case {
    const char *what;
    Map t;
    int o1, o2;
    float (*want)(int, int);  // the expected output value
  } cases[] = {
      {"half a pixel along 1", {{1, 0}, {0, 1}, {0.5, 0}}, 5, 4,
       [](int i, int j) { return 1.5f + static_cast<float>(i) + 10.0f * static_cast<float>(j); }},
      {"2x smaller", {{2, 0}, {0, 2}, {0.5, 0.5}}, 3, 2,
       [](int i, int j) {
         return 6.5f + 2.0f * static_cast<float>(i) + 20.0f * static_cast<float>(j);
       }},
  };
  const auto plane_fn = [](int i, int j) {
    return 1.0f + static_cast<float>(i) + 10.0f * static_cast<float>(j);
  };
  for (const Case &c : cases) {
    Resample ipol(6, 4, c.o1, c.o2, plane_fn), isum(6, 4, c.o1, c.o2, plane_fn);
    ipol.run(c.t, false);
    isum.run(c.t, true);
    ASSERT_EQ(ipol.status, Success);
    ASSERT_EQ(isum.status, Success);
    for (int j = 0; j < c.o2; ++j)
      for (int i = 0; i < c.o1; ++i) {
        // Pixels whose square lies inside the input.
        const bool inside = c.t[0][0] * i + c.t[2][0] + 0.5 * c.t[0][0] <= 6.0 &&
                            c.t[1][1] * j + c.t[2][1] + 0.5 * c.t[1][1] <= 4.0;
        if (!inside) continue;
        EXPECT_FLOAT_EQ(ipol.at(i, j), c.want(i, j)) << c.what << " " << i << "," << j;
        EXPECT_FLOAT_EQ(isum.at(i, j), c.want(i, j)) << c.what << " " << i << "," << j;
      }
  }
}

TEST(AffineResampling, AccumulatesWithoutInitialisingAndRefusesASingularMap) {
  const Map identity = {{1, 0}, {0, 1}, {0, 0}};
  Resample r(5, 4, 5, 4, smooth);
  r.run(identity, true);
  r.run(identity, true, 1, 0);  // added into what is there
  ASSERT_EQ(r.status, Success);
  EXPECT_EQ(r.at(3, 2), 2.0f * smooth(3, 2));
  EXPECT_EQ(r.var_at(3, 2), 1.0f);
  EXPECT_EQ(r.at(2, 1), -5.0f);  // the dummy stays

  // Inverting a singular map: FloatingPointError and nothing written.
  const Map flat = {{1, 2}, {2, 4}, {0, 0}};
  Resample s(5, 4, 5, 4, smooth);
  s.out.assign(20, 7.0f);
  Map t;
  copy_amat(flat, t);
  AffineFloat2d(s.in.data(), nullptr, 5, 4, -1.0f, 0.1f, s.out.data(), nullptr, 5, 4, -5.0f, 0.1f,
                t, -1, 1, &s.status);
  EXPECT_EQ(s.status, FloatingPointError);
  EXPECT_EQ(s.out, std::vector<float>(20, 7.0f));
  expect_map(t, flat, 0.0, "left as given");
}

// Two header blocks (0 output, 1 input) with arrays for Affine.
struct Blocks {
  std::unique_ptr<CmdBlk> cb = std::make_unique<CmdBlk>();
  ImgHeadBlkArray ihb = vilo_new_all_images(2);
  explicit Blocks(rlong rsys) {
    cb->ImgBlkLen = 2;
    cb->RSys.V = rsys;
    block(1, 4, 4, 1e-4f);
    block(0, 2, 2, 2e-4f);
    for (int k = 0; k < 16; ++k) ihb[1].Data[k] = static_cast<float>(k);
    ihb[1].Center[1] = {2.0f, 1};
    ihb[1].Center[2] = {2.0f, 1};
    ihb[1].BinSiz[1] = {1.0f, 1};
    ihb[1].BinSiz[2] = {1.0f, 1};
  }
  ~Blocks() { vilo_free_all_images(cb.get(), ihb.get()); }
  void block(int b, int d1, int d2, float pixel) {
    const rlong dim[] = {2, d1, d2};
    int st = 0;
    alloc_image_memory(cb.get(), dim, &ihb[b], 0.0f, 0, 0, 0.0f, 0, &st);
    ASSERT_EQ(st, Success);
    ihb[b].Dummy = {-1.0f, 1};
    ihb[b].DDummy = {0.1f, 1};
    for (int c = 1; c <= 2; ++c) {
      ihb[b].Offset[c] = {0.0f, 1};
      ihb[b].PixSiz[c] = {pixel, 1};
    }
  }
};

TEST(AffineBlocks, TwoBlocksInArrayAndRealSpace) {
  // In array coordinates the map halves every coordinate; in real space the
  // map is the identity and the output's pixels are twice as large. Either
  // way every output pixel is the mean of 2 x 2 input pixels, and the
  // centre of the input (2, 2) lies at the centre of the output (1, 1).
  struct Case {
    rlong rsys;
    Map t;
    float pixsiz;  // of the output after
  } cases[] = {
      {IO_Array, {{0.5, 0}, {0, 0.5}, {0, 0}}, 2e-4f},
      {IO_Real, {{1, 0}, {0, 1}, {0, 0}}, 2e-4f},
  };
  for (const Case &c : cases) {
    Blocks b(c.rsys);
    if (c.rsys == IO_Array) b.ihb[0].PixSiz[1] = b.ihb[0].PixSiz[2] = {5.0f, 1};
    int status = -99;
    Affine(b.cb.get(), b.ihb.get(), 1, 0, c.t, 1, &status);
    ASSERT_EQ(status, Success) << c.rsys;
    const ImgHeadBlk &o = b.ihb[0];
    EXPECT_FLOAT_EQ(o.Data[0], (0 + 1 + 4 + 5) / 4.0f) << c.rsys;
    EXPECT_FLOAT_EQ(o.Data[3], (10 + 11 + 14 + 15) / 4.0f) << c.rsys;
    for (int k = 1; k <= 2; ++k) {
      EXPECT_FLOAT_EQ(o.BinSiz[k].V, 2.0f) << c.rsys;
      EXPECT_FLOAT_EQ(o.PixSiz[k].V, c.pixsiz) << c.rsys;
      EXPECT_FLOAT_EQ(o.Center[k].V, 1.0f) << c.rsys;
      EXPECT_EQ(o.Center[k].I, 1) << c.rsys;
    }
  }
}

TEST(AffineBlocks, FewerThanTwoBlocks) {
  Blocks b(IO_Array);
  b.cb->ImgBlkLen = 1;
  const Map identity = {{1, 0}, {0, 1}, {0, 0}};
  int status = -99;
  testing::internal::CaptureStderr();
  Affine(b.cb.get(), b.ihb.get(), 1, 0, identity, 1, &status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            " ERROR in Affine: Not enough image blocks (1 / 2) found\n");
  EXPECT_EQ(status, Failed);
}

// ------------------------------------------------------ azimuthal factor

TEST(ArcFactor, FactorsByPositionAndSystem) {
  // 3 x 3 pixels around a centre in the middle pixel (1, 1): W = index - 1
  // in the Center system, W = (index - 1) * 2 in Normal with pixel size 2.
  struct Case {
    int rsys;
    float psize;
    int csym, s2;
  } cases[] = {{IO_Center, 1.0f, 1, 0}, {IO_Center, 1.0f, 0, 1}, {IO_Normal, 2.0f, 1, 1}};
  for (const Case &c : cases) {
    std::vector<float> data(9, 3.0f), var(9, 0.5f);
    data[0] = -1.0f;  // a dummy stays
    var[5] = -1.0f;   // no variance stays
    int status = -99;
    arc_lfactor(data.data(), var.data(), 3, 3, 0, c.psize, 1.5f, 0, c.psize, 1.5f, 1, 1, -1.0f,
                0.1f, 0.0f, c.rsys, c.csym, c.s2, 0, &status);
    ASSERT_EQ(status, Success);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        const std::size_t k = static_cast<std::size_t>(j * 3 + i);
        if (k == 0) {
          EXPECT_EQ(data[k], -1.0f);
          continue;
        }
        const double W1 = c.psize * (i - 1), W2 = c.psize * (j - 1);
        const double R2 = W1 * W1 + W2 * W2;
        double f = 1;
        if (c.csym) f = R2 > 0 ? std::fabs(W2) / std::sqrt(R2) * std::numbers::pi / 2 : 0.0;
        if (c.s2) f *= R2;
        EXPECT_FLOAT_EQ(data[k], static_cast<float>(3.0 * f)) << c.rsys << " " << i << "," << j;
        if (k == 5)
          EXPECT_EQ(var[k], -1.0f);
        else
          EXPECT_FLOAT_EQ(var[k], static_cast<float>(0.5 * f * f)) << i << "," << j;
      }
    // On the axis at 90 degrees the factor is pi/2 (with csym alone).
    if (c.csym && !c.s2) {
      EXPECT_FLOAT_EQ(data[7], static_cast<float>(3.0 * std::numbers::pi / 2));
    }
  }
}

TEST(ArcFactor, NoVarianceAtTheCentreStaysNoVariance) {
  // At the centre the factor is 0: a missing variance (-1) times 0 became
  // -0, which reads as an exact value.
  std::vector<float> data(9, 3.0f), var(9, -1.0f);
  int status = -99;
  arc_lfactor(data.data(), var.data(), 3, 3, 0, 1, 1.5f, 0, 1, 1.5f, 1, 1, -1.0f, 0.1f, 0.0f,
              IO_Center, 1, 0, 0, &status);
  ASSERT_EQ(status, Success);
  EXPECT_EQ(data[4], 0.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(var[4]), std::bit_cast<std::uint32_t>(-1.0f));
  EXPECT_TRUE(std::signbit(var[4]) && var[4] < 0.0f);
}

TEST(ArcFactor, OnlyCentredSystems) {
  std::vector<float> data(9, 3.0f);
  int status = -99;
  testing::internal::CaptureStderr();
  arc_lfactor(data.data(), nullptr, 3, 3, 0, 1, 1.5f, 0, 1, 1.5f, 1, 1, -1.0f, 0.1f, 0.0f,
              IO_Array, 1, 1, 0, &status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Only the following reference systems can be chosen:\nCenter, Normal, Tangens, Vilo \n");
  EXPECT_EQ(status, Failed);
  EXPECT_EQ(data, std::vector<float>(9, 3.0f));
}

}  // namespace
