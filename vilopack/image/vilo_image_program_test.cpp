#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "rylpack/numio/numio.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_test_util.h"

namespace {

using vilo_image_test::bits;
using vilo_image_test::SameBits;

constexpr float V = -1.0f;  // no variance


bool is_dummy(float v, float dummy, float ddummy) {
  return std::fabs(dummy) > std::max(0.1, static_cast<double>(ddummy)) &&
         std::fabs(v - dummy) <= ddummy;
}

// The value step pixel by pixel with num_runprog: v' from v; with a
// positive variance s^2 and a program that reads its variable, v'' from
// v + s and the variance (v' - v'')^2. A failed value run leaves value and
// variance alone, a failed variance run the variance.
void value_step_by_pixel(std::vector<float> &data, std::vector<float> *var, float dummy,
                         float ddummy, NumProg *prog) {
  int e = 0;
  const bool uses = num_chkvar(prog, 1, &e) > 0;
  const bool defined = std::fabs(dummy) > std::max(0.1, static_cast<double>(ddummy));
  for (std::size_t i = 0; i < data.size(); ++i) {
    const float v = data[i];
    if (is_dummy(v, dummy, ddummy)) {
      if (var) (*var)[i] = V;
      continue;
    }
    int err = 0;
    const double v1 = num_runprog(prog, &err, v);
    if (err) continue;
    data[i] = static_cast<float>(v1);
    if (!var) continue;
    float &s = (*var)[i];
    if (!uses) {
      s = 0.0f;
    } else if (s > 0.0f) {
      const double v2 = num_runprog(prog, &err, static_cast<double>(v) + std::sqrt(double{s}));
      if (!err) s = static_cast<float>((v1 - v2) * (v1 - v2));
    } else if (!defined) {
      s = 0.0f;
    }
  }
}

// The variance step pixel by pixel: the program on value and max(0, s^2).
void variance_step_by_pixel(const std::vector<float> &data, std::vector<float> &var, float dummy,
                            float ddummy, NumProg *prog) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (is_dummy(data[i], dummy, ddummy)) {
      var[i] = V;
      continue;
    }
    int err = 0;
    const double r = num_runprog(prog, &err, data[i], var[i] > 0.0f ? var[i] : 0.0f);
    if (!err) var[i] = static_cast<float>(r);
  }
}

// An image of 53 x 41 pixels (more than two chunks of the step, ending in
// a partial one) whose values and variances reach every branch: dummies
// near the dummy value, zeros, negatives, huge and tiny values, NaN and the
// infinities; variances positive, zero, negative and missing.
struct Image {
  static constexpr rlong d1 = 53, d2 = 41;
  std::vector<float> data, var;
  Image(float dummy) : data(d1 * d2), var(d1 * d2) {
    const float unusual[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.5f, 1e30f, -1e-30f, 3.5f,
                             std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), dummy, dummy + 0.05f};
    const float variances[] = {0.0f, 1.0f, -1.0f, 0.25f, -0.5f, 4.0f, 1e-6f, 2.0f};
    std::mt19937 rng(11);
    for (std::size_t i = 0; i < data.size(); ++i) {
      data[i] = (rng() % 3 == 0) ? unusual[rng() % 13]
                                 : static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 64.0f;
      var[i] = variances[rng() % 8];
    }
  }
};

// Expressions, among them ones whose runs fail for some pixels (domain,
// division by zero) and ones that do not read their variable.
const char *const kValueExpressions[] = {
    "2*_i1val+1",  "sqrt(abs(_i1val))*1.5", "log(_i1val)",          "1/_i1val",
    "sqrt(_i1val)", "_i1val*_i1val-3",      "pow(_i1val,0.5)",      "(_i1val>1)?log(_i1val-1):1/_i1val",
    "5",           "pi()*2",                "exp(_i1val)",          "asin(_i1val)+floor(_i1val)",
};

TEST(ProgData2d, GivesWhatThePixelByPixelRunGives) {
  for (const char *text : kValueExpressions) {
    int e = 0;
    NumProg *prog = num_str2prog("vilo-prog-test", text, nullptr, &e, 1, "i1val");
    ASSERT_NE(prog, nullptr) << text;
    for (const float dummy : {-1.0f, 0.0f}) {  // with and without dummies
      SCOPED_TRACE(testing::Message() << text << ", dummy " << dummy);
      const float ddummy = 0.1f;
      const Image img(dummy);
      std::vector<float> want = img.data, want_var = img.var;
      value_step_by_pixel(want, &want_var, dummy, ddummy, prog);

      std::vector<float> got = img.data, got_var = img.var;
      int status = -99;
      prog_data_2d(got.data(), got_var.data(), Image::d1, Image::d2, dummy, ddummy, prog,
                   &status);
      EXPECT_EQ(status, Success);
      EXPECT_TRUE(SameBits(got, want));
      EXPECT_TRUE(SameBits(got_var, want_var));

      std::vector<float> alone = img.data, want_alone = img.data;  // no variance array
      value_step_by_pixel(want_alone, nullptr, dummy, ddummy, prog);
      prog_data_2d(alone.data(), nullptr, Image::d1, Image::d2, dummy, ddummy, prog, &status);
      EXPECT_TRUE(SameBits(alone, want_alone));
    }
    num_rmprog(prog, &e);
  }
}

TEST(ProgData2d, VarianceWasComputedFromAFailedValueRun) {
  // log(-1) fails, while the variance run at v + s = -1 + 3 = 2 succeeds:
  // the result of the failed run (0) must not become a variance
  // (0 - log 2)^2 of a pixel whose value stays -1. Likewise 1/0 with a
  // variance run at 0 + 2. Without a defined dummy the variance -1 of a
  // failed pixel is not reset to 0 either.
  int e = 0;
  NumProg *log_prog = num_str2prog("vilo-prog-fault", "log(_i1val)", nullptr, &e, 1, "i1val");
  ASSERT_NE(log_prog, nullptr);
  std::vector<float> data = {-1.0f, -1.0f, 1.0f}, var = {9.0f, V, 4.0f};
  int status = -99;
  prog_data_2d(data.data(), var.data(), 3, 1, 0.0f, 0.1f, log_prog, &status);
  EXPECT_EQ(status, Success);
  EXPECT_TRUE(SameBits(data, {-1.0f, -1.0f, 0.0f}));
  // the third: log 1 = 0, log 3 = 1.0986..: variance log(3)^2
  EXPECT_TRUE(SameBits(var, {9.0f, V, static_cast<float>(std::log(3.0) * std::log(3.0))}));
  num_rmprog(log_prog, &e);

  NumProg *inv = num_str2prog("vilo-prog-fault", "1/_i1val", nullptr, &e, 1, "i1val");
  ASSERT_NE(inv, nullptr);
  data = {0.0f};
  var = {4.0f};
  prog_data_2d(data.data(), var.data(), 1, 1, -1.0f, 0.1f, inv, &status);
  EXPECT_EQ(data[0], 0.0f);
  EXPECT_EQ(var[0], 4.0f);
  num_rmprog(inv, &e);
}

TEST(ProgData2d, VariancesOfTheEdgeCases) {
  int e = 0;
  NumProg *twice = num_str2prog("vilo-prog-edge", "2*_i1val", nullptr, &e, 1, "i1val");
  ASSERT_NE(twice, nullptr);
  struct Case {
    const char *what;
    float dummy;
    std::vector<float> data, var, want, want_var;
  } cases[] = {
      {"with a dummy defined, variances 0 and -1 of pixels stay", -1.0f,
       {3.0f, 4.0f, -1.0f, 5.0f}, {0.0f, V, 2.0f, 0.25f},
       {6.0f, 8.0f, -1.0f, 10.0f}, {0.0f, V, V, 1.0f}},
      {"without one, both become 0", 0.0f,
       {3.0f, 4.0f, -1.0f, 5.0f}, {0.0f, V, 2.0f, 0.25f},
       {6.0f, 8.0f, -2.0f, 10.0f}, {0.0f, 0.0f, 8.0f, 1.0f}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> data = c.data, var = c.var;
    int status = -99;
    prog_data_2d(data.data(), var.data(), 4, 1, c.dummy, 0.1f, twice, &status);
    EXPECT_TRUE(SameBits(data, c.want));
    EXPECT_TRUE(SameBits(var, c.want_var));
  }
  num_rmprog(twice, &e);

  // A constant sets every pixel but the dummies, and its variance to 0.
  NumProg *seven = num_str2prog("vilo-prog-edge", "7", nullptr, &e, 1, "i1val");
  ASSERT_NE(seven, nullptr);
  std::vector<float> data = {3.0f, -1.0f, 0.0f}, var = {2.0f, 2.0f, V};
  int status = -99;
  prog_data_2d(data.data(), var.data(), 3, 1, -1.0f, 0.1f, seven, &status);
  EXPECT_TRUE(SameBits(data, {7.0f, -1.0f, 7.0f}));
  EXPECT_TRUE(SameBits(var, {0.0f, V, 0.0f}));
  num_rmprog(seven, &e);
}

TEST(ProgData2d, NothingWithoutDataOrProgram) {
  std::vector<float> data = {1.0f}, var = {1.0f};
  int status = -99;
  prog_data_2d(data.data(), var.data(), 1, 1, -1.0f, 0.1f, nullptr, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(data[0], 1.0f);
  status = -99;
  prog_vardat_2d(data.data(), nullptr, 1, 1, -1.0f, 0.1f, nullptr, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(var[0], 1.0f);
}

TEST(ProgVardat2d, GivesWhatThePixelByPixelRunGives) {
  const char *const expressions[] = {
      "max(0,_i1val+1)", "_i1err*2+_i1val", "sqrt(_i1err)",      "log(_i1err)",
      "_i1err/_i1val",   "3",               "sqrt(abs(_i1val))*1.5", "pow(_i1val,_i1err)",
  };
  for (const char *text : expressions) {
    int e = 0;
    NumProg *prog = num_str2prog("vilo-vardat-test", text, nullptr, &e, 2, "i1val", "i1err");
    ASSERT_NE(prog, nullptr) << text;
    for (const float dummy : {-1.0f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << text << ", dummy " << dummy);
      const Image img(dummy);
      std::vector<float> want_var = img.var;
      variance_step_by_pixel(img.data, want_var, dummy, 0.1f, prog);
      std::vector<float> data = img.data, var = img.var;
      int status = -99;
      prog_vardat_2d(data.data(), var.data(), Image::d1, Image::d2, dummy, 0.1f, prog, &status);
      EXPECT_EQ(status, Success);
      EXPECT_TRUE(SameBits(data, img.data));  // values are only read
      EXPECT_TRUE(SameBits(var, want_var));
    }
    num_rmprog(prog, &e);
  }
}

}  // namespace
