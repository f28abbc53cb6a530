// Line projection: sums and averages over whole pixels, dummies, the range
// of elements, accumulation over several bands, and the faults mended in
// the averaging.
#include "rylpack/project/project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rylpack/ipol/ipol.h"

namespace {

// A 4 x 3 image with dummy -1: rows 0 and 1 hold 2, row 2 holds 4 in
// columns 0 to 2 and the dummy in column 3; variances 1, row 2: 4.
constexpr int kDim1 = 4, kDim2 = 3;
const std::vector<float> kData = {2, 2, 2, 2,  //
                                  2, 2, 2, 2,  //
                                  4, 4, 4, -1};
const std::vector<float> kVar = {1, 1, 1, 1,  //
                                 1, 1, 1, 1,  //
                                 4, 4, 4, 4};

class Project : public ::testing::Test {
 protected:
  void SetUp() override {
    Ipolmode(IPOL_NORMAL);
    Ipolweight(IPOL_EQUAL);
    Ipolmin(0.5f);
  }
};

// Element 0 over three whole pixels of 2 (columns 0 to 2 of row 0), along
// either coordinate: the cell is [-0.5, 2.5] and the band [-0.5, 0.5], or
// the other way round.
void three_pixels(int along, int mode, float factor, float initvalue, float &value,
                  float &variance) {
  float line[2] = {99, 99}, varline[2] = {99, 99};
  if (along == 1)
    project_1(line, varline, 1, 0, 0, initvalue, factor, kData.data(), kVar.data(), kDim1, kDim2,
              -0.5f, 0.0f, 3.0f, -0.5f, 0.5f, -1.0f, 0.1f, mode);
  else
    project_2(line, varline, 1, 0, 0, initvalue, factor, kData.data(), kVar.data(), kDim1, kDim2,
              -0.5f, 2.5f, -0.5f, 0.0f, 1.0f, -1.0f, 0.1f, mode);
  value = line[0];
  variance = varline[0];
  EXPECT_EQ(line[1], 99.0f) << "beyond dim";
}

TEST_F(Project, SumAndAverageOfThreeWholePixels) {
  struct Case {
    int mode;
    float factor, initvalue;
    float value, variance;  // variance of the sum: 3 x 1; of the average: 3 / 3^2
  } cases[] = {
      {0, 1.0f, -1.0f, 6.0f, 3.0f},
      {1, 1.0f, -1.0f, 2.0f, 3.0f / 9},
      {0, 3.0f, -1.0f, 18.0f, 27.0f},
      {1, 3.0f, -1.0f, 6.0f, 27.0f / 9},
      // 0 is no dummy: the first contribution is added to it.
      {0, 1.0f, 0.0f, 6.0f, 3.0f},
      {1, 1.0f, 0.0f, 2.0f, 3.0f / 9},
  };
  for (int along : {1, 2}) {
    for (const auto &c : cases) {
      float value, variance;
      three_pixels(along, c.mode, c.factor, c.initvalue, value, variance);
      EXPECT_FLOAT_EQ(value, c.value) << "along " << along << ", mode " << c.mode << ", factor "
                                      << c.factor << ", initvalue " << c.initvalue;
      EXPECT_FLOAT_EQ(variance, c.variance) << "along " << along << ", mode " << c.mode;
    }
  }
}

TEST_F(Project, BandOfDummiesLeavesInitvalue) {
  for (int mode : {0, 1}) {
    float line[3] = {7, 7, 7}, varline[3] = {7, 7, 7};
    // Element 1 is column 3 of row 2: the dummy alone.
    project_1(line, varline, 3, 1, 1, -5.0f, 1.0f, kData.data(), kVar.data(), kDim1, kDim2, 2.5f,
              0.0f, 1.0f, 1.5f, 2.5f, -1.0f, 0.1f, mode);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(line[i], -5.0f) << "mode " << mode << ", element " << i;
      EXPECT_EQ(varline[i], -1.0f) << "mode " << mode << ", element " << i;
    }
    // Element 2 is row 2 over column 3.
    project_2(line, varline, 3, 2, 2, -5.0f, 1.0f, kData.data(), kVar.data(), kDim1, kDim2, 2.5f,
              3.5f, 1.5f, 0.0f, 1.0f, -1.0f, 0.1f, mode);
    EXPECT_EQ(line[2], -5.0f);
    EXPECT_EQ(varline[2], -1.0f);
  }
}

TEST_F(Project, ElementRangeIsClampedToTheLine) {
  // One row of distinct values; element imin = -2 starts at -2.5, so element
  // 0 is column 0, element 1 column 1 ... The range -2 .. 10 runs over the
  // three elements of the line only.
  const float row[] = {1, 2, 3, 4};
  float line[3], varline[3];
  project_1(line, varline, 3, -2, 10, -1.0f, 1.0f, row, nullptr, 4, 1, -2.5f, 0.0f, 1.0f, -0.5f,
            0.5f, -1.0f, 0.1f, 0);
  EXPECT_EQ(line[0], 1.0f);
  EXPECT_EQ(line[1], 2.0f);
  EXPECT_EQ(line[2], 3.0f);
  EXPECT_EQ(varline[0], -1.0f) << "no variance image: no variances";
  // Only element 1: the others stay at initvalue.
  project_1(line, nullptr, 3, 1, 1, -1.0f, 1.0f, row, nullptr, 4, 1, 0.5f, 0.0f, 1.0f, -0.5f, 0.5f,
            -1.0f, 0.1f, 0);
  EXPECT_EQ(line[0], -1.0f);
  EXPECT_EQ(line[1], 2.0f);
  EXPECT_EQ(line[2], -1.0f);
  // An empty range touches nothing but the initial values.
  project_2(line, varline, 3, 5, 9, -3.0f, 1.0f, row, nullptr, 4, 1, -0.5f, 3.5f, -0.5f, 0.0f,
            1.0f, -1.0f, 0.1f, 1);
  EXPECT_EQ(line[0], -3.0f);
  EXPECT_EQ(varline[2], -1.0f);
}

// The average of an element that nothing contributed to stayed at the
// dummy only by chance: the division ran anyway, turning the dummy -1 into
// -1 / weight whenever some coverage was found but fell under the minimum.
TEST_F(Project, UncoveredElementIsNotDividedByItsWeight) {
  // The cell [-1, 0] x [-1, 0] sees a quarter of pixel (0, 0): weight 0.25,
  // below the minimum half of the cell.
  float line[1], varline[1];
  project_1(line, varline, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(), kDim1, kDim2, -1.0f,
            0.0f, 1.0f, -1.0f, 0.0f, -1.0f, 0.1f, 1);
  EXPECT_EQ(line[0], -1.0f);
  EXPECT_EQ(varline[0], -1.0f);
  project_2(line, varline, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(), kDim1, kDim2, -1.0f,
            0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 0.1f, 1);
  EXPECT_EQ(line[0], -1.0f);
  EXPECT_EQ(varline[0], -1.0f);
  // With weight arrays too.
  float weight[1], varweight[1];
  project_1u(line, varline, weight, varweight, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(),
             kDim1, kDim2, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, -1.0f, 0.1f, 0);
  project_1u(line, varline, weight, varweight, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(),
             kDim1, kDim2, -1.0f, 0.0f, 1.0f, -1.0f, 0.0f, -1.0f, 0.1f, 1);
  EXPECT_EQ(line[0], -1.0f);
  EXPECT_EQ(weight[0], 0.0f);
}

// With weight arrays, each call in mode 1 left an average in the line and
// the next one added its sum to it: (avg1 + sum2) / (w1 + w2) instead of
// the average of both bands.
TEST_F(Project, WeightArraysAverageSeveralBandsTogether) {
  // Column 0: band 1 is rows 0 and 1 (2, 2; variances 1, 1), band 2 row 2
  // (4; variance 4).
  float line[1], varline[1], weight[1], varweight[1];
  project_1u(line, varline, weight, varweight, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(),
             kDim1, kDim2, -0.5f, 0.0f, 1.0f, -0.5f, 1.5f, -1.0f, 0.1f, 0);
  EXPECT_EQ(line[0], 4.0f) << "mode 0: the sum";
  EXPECT_EQ(weight[0], 2.0f);
  // Mode 0 starts afresh, mode 1 keeps what is there.
  project_1u(line, varline, weight, varweight, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(),
             kDim1, kDim2, -0.5f, 0.0f, 1.0f, -0.5f, 1.5f, -1.0f, 0.1f, 0);
  EXPECT_EQ(weight[0], 2.0f);
  line[0] = -1.0f;
  varline[0] = -1.0f;
  weight[0] = varweight[0] = 0.0f;
  project_1u(line, varline, weight, varweight, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(),
             kDim1, kDim2, -0.5f, 0.0f, 1.0f, -0.5f, 1.5f, -1.0f, 0.1f, 1);
  EXPECT_FLOAT_EQ(line[0], 2.0f);
  EXPECT_FLOAT_EQ(varline[0], 2.0f / 4);
  project_1u(line, varline, weight, varweight, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(),
             kDim1, kDim2, -0.5f, 0.0f, 1.0f, 1.5f, 2.5f, -1.0f, 0.1f, 1);
  EXPECT_FLOAT_EQ(line[0], (4.0f + 4.0f) / 3);
  EXPECT_FLOAT_EQ(varline[0], (2.0f + 4.0f) / 9);
  EXPECT_EQ(weight[0], 3.0f);
  EXPECT_EQ(varweight[0], 3.0f);
  // A third call that finds nothing keeps the average.
  project_1u(line, varline, weight, varweight, 1, 0, 0, -1.0f, 1.0f, kData.data(), kVar.data(),
             kDim1, kDim2, 2.5f, 0.0f, 1.0f, 1.5f, 2.5f, -1.0f, 0.1f, 1);
  EXPECT_FLOAT_EQ(line[0], 8.0f / 3);
  EXPECT_FLOAT_EQ(varline[0], 6.0f / 9);
}

TEST_F(Project, AnnouncedWithTestbit) {
  float line[1];
  testing::internal::CaptureStdout();
  Projection_1(line, nullptr, 1, 0, 0, -1.0f, 1.0f, kData.data(), nullptr, kDim1, kDim2, -0.5f,
               0.0f, 1.0f, -0.5f, 0.5f, -1.0f, 0.1f, 0, 0);
  Projection_1U(line, nullptr, nullptr, nullptr, 1, 0, 0, -1.0f, 1.0f, kData.data(), nullptr,
                kDim1, kDim2, -0.5f, 0.0f, 1.0f, -0.5f, 0.5f, -1.0f, 0.1f, 0, 1);
  Projection_1(line, nullptr, 1, 0, 0, -1.0f, 1.0f, kData.data(), nullptr, kDim1, kDim2, -0.5f,
               0.0f, 1.0f, -0.5f, 0.5f, -1.0f, 0.1f, 0, 2);
  Projection_2(line, nullptr, 1, 0, 0, -1.0f, 1.0f, kData.data(), nullptr, kDim1, kDim2, -0.5f,
               0.5f, -0.5f, 0.0f, 1.0f, -1.0f, 0.1f, 0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "+++ Projection_1U\n+++ Projection_1\n+++ Projection_2\n");
  EXPECT_EQ(line[0], 2.0f);
}

}  // namespace
