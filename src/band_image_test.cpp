// The per-image function of the row-band programs on small header blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "rylpack/reference/reference.h"
#include "src/band.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/option/vilo_option.h"

namespace {

using Pixel = std::function<float(int, int)>;

// Option blocks of bandplus with the given options, and three header
// blocks: output 0, input 1, input 2, all in the same geometry unless a
// test changes it.
struct Band : testsupport::Parse {
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  rlong num[3] = {1, 1, 1};
  int bstatus = -99;

  explicit Band(std::vector<std::string> options = {}) : Parse(std::move(options)) {
    band_declare_options(&cb);
    parse();
    EXPECT_EQ(status, Success) << out;
    cb.ib = ib;
  }
  ~Band() { vilo_free_all_images(&cb, ihb.get()); }

  // Block b of d1 x d2 pixels with dummy -1, values v(i, j) and, when var
  // is given, variances var(i, j).
  void image(int b, int d1, int d2, const Pixel &v, const Pixel &var = nullptr) {
    ImgHeadBlk &h = ihb[b];
    const rlong dim[] = {2, d1, d2};
    int st = 0;
    alloc_image_memory(&cb, dim, &h, 0, 0, var ? 1 : 0, 0, 0, &st);
    ASSERT_EQ(st, Success);
    for (int j = 0; j < d2; ++j)
      for (int i = 0; i < d1; ++i) {
        h.Data[j * d1 + i] = v(i, j);
        if (var) h.VarDat[j * d1 + i] = var(i, j);
      }
    h.Dummy = {-1, 1};
    h.DDummy = {0.1f, 1};
    for (int k = 1; k <= 2; ++k) {
      h.Offset[k] = {0, 1};
      h.Center[k] = {0, 1};
      h.PixSiz[k] = {1, 1};
    }
    h.I = 1;
  }
  // An output of d1 x d2 dummies, with variances -1 when var is set.
  void output(int d1, int d2, bool var = false) {
    image(0, d1, d2, [](int, int) { return -1.0f; },
          var ? Pixel([](int, int) { return -1.0f; }) : nullptr);
  }
  float at(int b, int i, int j) const { return ihb[b].Data[j * ihb[b].Dim[1] + i]; }
  float var_at(int b, int i, int j) const { return ihb[b].VarDat[j * ihb[b].Dim[1] + i]; }
  void run(int sign) { band_image(sign, &cb, num, ihb.get(), &bstatus); }
  std::vector<float> data(int b) const {
    const ImgHeadBlk &h = ihb[b];
    return std::vector<float>(h.Data, h.Data + h.Dim[1] * h.Dim[2]);
  }
};

float ramp(int i, int j) { return static_cast<float>(i + 10 * j); }

TEST(BandImage, OneRowOfInputTwoCombinedWithEveryRow) {
  for (int sign : {+1, -1}) {
    Band t;
    t.output(10, 10);
    t.image(1, 10, 10, ramp);
    t.image(2, 10, 1, [](int i, int) { return 100.0f + i; });
    testing::internal::CaptureStdout();
    t.run(sign);
    const std::string text = testing::internal::GetCapturedStdout();
    ASSERT_EQ(t.bstatus, Success);
    EXPECT_EQ(text, "\n Calculating ihb[0, 1] = Function(ihb[ 1, 1] ihb[ 2, 1] )\n\n");
    for (int j = 0; j < 10; ++j)
      for (int i = 0; i < 10; ++i)
        ASSERT_EQ(t.at(0, i, j), ramp(i, j) + sign * (100.0f + i)) << i << "," << j;
  }
}

TEST(BandImage, TheBandOfRows) {
  // Input 2: five rows, row j holding 10 j; input 1 all zero.
  const auto band_output = [](std::vector<std::string> options, rlong ave2 = 1) {
    Band t(std::move(options));
    t.ib[2].Ave.V = ave2;
    t.output(4, 3);
    t.image(1, 4, 3, [](int, int) { return 0.0f; });
    t.image(2, 4, 5, [](int, int j) { return 10.0f * j; });
    testing::internal::CaptureStdout();
    t.run(+1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.bstatus, Success);
    return t.data(0);
  };
  const std::vector<float> whole = band_output({});
  EXPECT_EQ(whole, std::vector<float>(12, 20.0f));  // the mean of 0 .. 40
  const std::vector<float> band = band_output({"-row1", "1", "-row2", "3"});
  EXPECT_EQ(band_output({"-row1", "3", "-row2", "1"}), band);
  EXPECT_GT(band[0], 0.0f);
  EXPECT_LT(band[0], 40.0f);
  EXPECT_NE(band, whole);
  // One edge: the other is input 2's own.
  EXPECT_EQ(band_output({"-row1", "1"}), band_output({"-row1", "1", "-row2", "1000"}));
  EXPECT_EQ(band_output({"-row2", "3"}), band_output({"-row1", "-1000", "-row2", "3"}));
  // Outside input 2: nothing is written.
  EXPECT_EQ(band_output({"-row1", "100", "-row2", "200"}), std::vector<float>(12, -1.0f));
  // Summed instead of averaged: five rows.
  EXPECT_EQ(band_output({}, 0), std::vector<float>(12, 100.0f));
}

TEST(BandImage, DummiesLeaveTheOutputPixel) {
  Band t;
  t.output(6, 4);
  t.image(1, 6, 4, [](int i, int j) { return i == 2 && j == 1 ? -1.0f : 1.0f; });
  t.image(2, 6, 2, [](int i, int) { return i == 4 ? -1.0f : 10.0f; });
  testing::internal::CaptureStdout();
  t.run(+1);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(t.bstatus, Success);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 6; ++i) {
      const bool left = i == 4 || (i == 2 && j == 1);
      EXPECT_EQ(t.at(0, i, j), left ? -1.0f : 11.0f) << i << "," << j;
    }
}

TEST(BandImage, VariancesFollowTheValues) {
  struct Case {
    const char *what;
    bool var1;
    float want;  // output variance
  };
  const Case cases[] = {{"both inputs with variances", true, 0.5f + 0.25f},
                        {"input 1 without variances", false, -1.0f}};
  for (const Case &c : cases) {
    Band t;
    t.output(3, 2, true);
    t.image(1, 3, 2, [](int, int) { return 2.0f; },
            c.var1 ? Pixel([](int, int) { return 0.5f; }) : nullptr);
    t.image(2, 3, 1, [](int, int) { return 1.0f; }, [](int, int) { return 0.25f; });
    testing::internal::CaptureStdout();
    t.run(-1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(t.bstatus, Success) << c.what;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t.at(0, i, j), 1.0f) << c.what;
        EXPECT_EQ(t.var_at(0, i, j), c.want) << c.what;
      }
  }
}

TEST(BandImage, InputOneSummedOverTheOutputPixel) {
  // Real space: input 1 has pixels of half the output's size, so every
  // output pixel covers 2 x 2 of them.
  for (rlong ave : {1, 0}) {
    Band t({"-rsys", "real"});
    t.ib[1].Ave.V = ave;
    t.output(2, 2);
    t.image(1, 4, 4, [](int, int) { return 1.0f; });
    t.image(2, 4, 1, [](int, int) { return 0.0f; });
    for (int k = 1; k <= 2; ++k) {
      t.ihb[1].PixSiz[k] = {0.5f, 1};
      t.ihb[2].PixSiz[k] = {0.5f, 1};
      t.ihb[0].PixSiz[k] = {1.0f, -1};
    }
    testing::internal::CaptureStdout();
    t.run(+1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(t.bstatus, Success);
    EXPECT_EQ(t.data(0), std::vector<float>(4, ave ? 1.0f : 4.0f)) << ave;
  }
}

TEST(BandImage, SumsAreCarriedInDoubleAndRoundedOnce) {
  // Output pixels that are not dummies (1) receive (2^24 - 1) + 2 from
  // input 1 and the band: in float that sum rounds to 2^24 and adding 1
  // rounds back to it; carried in double the result is 2^24 + 2, a float.
  for (int sign : {+1, -1})
    for (bool var : {false, true}) {
      Band t;
      t.image(0, 6, 2, [](int, int) { return 1.0f; },
              var ? Pixel([](int, int) { return -1.0f; }) : nullptr);
      t.image(1, 6, 2, [](int, int) { return 16777215.0f; });
      t.image(2, 6, 1, [sign](int, int) { return 2.0f * static_cast<float>(sign); });
      testing::internal::CaptureStdout();
      t.run(sign);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(t.bstatus, Success);
      EXPECT_EQ(t.data(0), std::vector<float>(12, 16777218.0f)) << sign << " " << var;
    }
}

TEST(BandImage, AnOutputLeftUnfilledComesOutAsOneFilledWithDummies) {
  // The loop leaves a new output's array as it comes (FunctionFillsOutput)
  // when band_image writes every pixel: garbage there must never show, in
  // the one-pass case (cells on input 1's pixels) or any other.
  const struct {
    const char *what;
    float off1_1, off1_2;  // input 1's offsets against the output's
    float pix1;            // input 1's pixel size (the output's is 1)
    int out_1, out_2;      // output size (input 1 is 9 x 7)
  } cases[] = {
      {"same geometry", 0, 0, 1, 9, 7},
      {"input 1 shifted by whole pixels", 2, -1, 1, 9, 7},
      {"output larger than input 1", -3, 2, 1, 14, 10},
      {"input 1 shifted by half a pixel", 0.5f, 0, 1, 9, 7},
      {"input 1 with pixels twice as large", 0, 0, 2, 9, 7},
  };
  const auto input1 = [](int i, int j) {
    return (i + j) % 5 == 0 ? -1.0f : static_cast<float>(i * 3 - j * 7) + 0.25f;
  };
  const auto input2 = [](int i, int j) { return i == 4 ? -1.0f : static_cast<float>(i + j); };
  for (const auto &c : cases) {
    std::vector<float> result[2];
    for (int unfilled : {0, 1}) {
      Band t({"-row1", "1", "-row2", "3"});
      t.cb.FunctionFillsOutput = unfilled;
      t.output(c.out_1, c.out_2);
      if (unfilled) std::fill(t.ihb[0].Data, t.ihb[0].Data + c.out_1 * c.out_2, 12345.0f);
      t.image(1, 9, 7, input1);
      t.image(2, 9, 5, input2);
      for (int k = 1; k <= 2; ++k) {
        t.ihb[1].Offset[k] = {k == 1 ? c.off1_1 : c.off1_2, 1};
        t.ihb[1].PixSiz[k] = {c.pix1, 1};
      }
      testing::internal::CaptureStdout();
      t.run(+1);
      testing::internal::GetCapturedStdout();
      ASSERT_EQ(t.bstatus, Success) << c.what;
      result[unfilled] = t.data(0);
    }
    ASSERT_EQ(result[0].size(), result[1].size());
    for (std::size_t k = 0; k < result[0].size(); ++k)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(result[1][k]), std::bit_cast<std::uint32_t>(result[0][k]))
          << c.what << ": pixel " << k << " is " << result[1][k] << " instead of " << result[0][k];
    EXPECT_NE(std::count(result[0].begin(), result[0].end(), -1.0f), 0) << c.what;
  }
}

TEST(BandImage, NeedsExactlyThreeBlocks) {
  Band t;
  t.cb.ImgBlkLen = 2;
  testing::internal::CaptureStdout();
  t.run(+1);
  const std::string text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(t.bstatus, Failed);
  EXPECT_NE(text.find("2 images found, 2 input and 1 output image required\n"), std::string::npos)
      << text;
}

}  // namespace
