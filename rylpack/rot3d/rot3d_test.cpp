/*
 * Tests the rot3d rotation module with GoogleTest. Reference matrices are built here from the
 * three elementary rotations and compared with rot3d_matrix and rot3d_inverse_matrix. Matrices are
 * then passed to rot3d_angles, and the matrix is rebuilt from the returned angles to check the
 * angle ranges, the gimbal-lock rule and the choice made when cos rot2 is negative. Error paths
 * are checked by capturing stderr around a call and comparing the exact message, the -1 status and
 * what is left in the output arrays.
 */
#include "rylpack/rot3d/rot3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Mat = double[3][3];
// Taken from the library's own constant, so exact checks such as EXPECT_EQ(rot[0], kPi) compare
// against the same value.
constexpr double kPi = rot3d_pi;

void set_identity(Mat R) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = i == j ? 1.0 : 0.0;
}

// C must not alias A or B, because elements of C are written while later ones still read A and B.
void multiply(const Mat A, const Mat B, Mat C) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

// Returns the largest absolute elementwise difference. std::fmax returns the other argument when
// one is NaN, so a NaN element does not raise the result.
double max_diff(const Mat A, const Mat B) {
  double d = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::fmax(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

// Difference of two angles on the circle, in [-pi, pi].
double angle_diff(double x, double y) { return std::remainder(x - y, 2.0 * kPi); }

// Elementary rotations about axes 1, 2 and 3; the matrix of (r1, r2, r3) is
// their product X(r1) Y(r2) Z(r3).
void elementary(int axis, double t, Mat R) {
  set_identity(R);
  const double c = std::cos(t), s = std::sin(t);
  // For axis 0, i = 1 and j = 2, giving R[1][1] = R[2][2] = c, R[1][2] = s and R[2][1] = -s. For
  // axis 1, i = 2 and j = 0, so s lands in R[2][0] and -s in R[0][2].
  const int i = (axis + 1) % 3, j = (axis + 2) % 3;
  R[i][i] = c;
  R[j][j] = c;
  R[i][j] = s;
  R[j][i] = -s;
}

std::string text_of(const double a[3]) {
  char buf[128];
  // %.17g prints enough digits to identify each double exactly, so a trace shows the true failing
  // input.
  std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", a[0], a[1], a[2]);
  return buf;
}

// Runs rot3d_angles on R and returns what it wrote to stderr.
std::string angles_stderr(double rot[3], Mat R, int *status) {
  // Capture has to begin before the call. The status comes back through the pointer because the
  // return value carries the captured text.
  testing::internal::CaptureStderr();
  *status = rot3d_angles(rot, R);
  return testing::internal::GetCapturedStderr();
}

TEST(Rot3dMatrix, IsTheProductOfTheThreeElementaryRotations) {
  const double cases[][3] = {{0, 0, 0},          {0.1, 0.2, 0.3},   {-2.5, 1.2, 3.0},
                             {kPi, -kPi / 2, 1}, {0.7, -0.4, -2.9}, {3.1, 2.0, -0.5}};
  for (const auto &a : cases) {
    SCOPED_TRACE(text_of(a));
    Mat X, Y, Z, XY, expected, R, Rinv, product, identity;
    elementary(0, a[0], X);
    elementary(1, a[1], Y);
    elementary(2, a[2], Z);
    multiply(X, Y, XY);
    multiply(XY, Z, expected);
    ASSERT_EQ(rot3d_matrix(a, R), 0);
    EXPECT_LE(max_diff(R, expected), 1e-15);
    // The inverse undoes the matrix.
    ASSERT_EQ(rot3d_inverse_matrix(a, Rinv), 0);
    multiply(R, Rinv, product);
    set_identity(identity);
    EXPECT_LE(max_diff(product, identity), 1e-15);
    // A return of 0 means the matrix is accepted as a rotation.
    EXPECT_EQ(rot3d_isnotrot(R), 0);
  }
}

TEST(Rot3dMatrix, ZeroAnglesGiveTheIdentityExactly) {
  const double zero[3] = {0, 0, 0};
  Mat R, identity;
  ASSERT_EQ(rot3d_matrix(zero, R), 0);
  set_identity(identity);
  // The test requires bitwise equality with the identity here, not a tolerance.
  EXPECT_EQ(max_diff(R, identity), 0.0);
}

TEST(Rot3dMatrix, InverseIsTheTranspose) {
  const double a[3] = {0.4, -1.1, 2.2};
  Mat R, Rinv;
  ASSERT_EQ(rot3d_matrix(a, R), 0);
  ASSERT_EQ(rot3d_inverse_matrix(a, Rinv), 0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(Rinv[i][j], R[j][i]) << i << "," << j;
}

TEST(Rot3dMatrixHelpers, DeterminantScaleAndTranspose) {
  Mat A = {{2, 1, 0}, {1, 3, 4}, {0, 5, 6}};
  // 2(18 - 20) - 1(6 - 0) + 0 = -10
  EXPECT_EQ(rot3d_determinante(A), -10.0);
  // A null matrix gives a determinant of 0.0 rather than failing.
  EXPECT_EQ(rot3d_determinante(nullptr), 0.0);

  ASSERT_EQ(rot3d_mat_scale(A, -2.0), 0);
  EXPECT_EQ(A[1][2], -8.0);
  EXPECT_EQ(A[2][1], -10.0);
  EXPECT_EQ(rot3d_determinante(A), 80.0);  // (-2)^3 * -10

  // The transpose works in place: after scaling, A[1][2] = -8 and A[2][1] = -10 trade places,
  // while A[0][1] and A[1][0] stay -2 because A is symmetric there.
  ASSERT_EQ(rot3d_mat_transpose(A), 0);
  EXPECT_EQ(A[1][2], -10.0);
  EXPECT_EQ(A[2][1], -8.0);
  EXPECT_EQ(A[0][1], -2.0);
  EXPECT_EQ(A[1][0], -2.0);
}

TEST(Rot3dIsnotrot, TellsRotationsFromOtherMatrices) {
  struct Case {
    const char *name;
    Mat R;
    int expected;
  } cases[] = {
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
      {"quarter turn", {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, 0},
      {"permutation with det 1", {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, 0},
      {"reflection", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"shear with det 1", {{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"scaled just inside eps", {{1 + 3e-11, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
      {"scaled beyond eps", {{1 + 3e-10, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"row norm off with det 1", {{1 + 1e-9, 1e-4, 0}, {0, 1 / (1 + 1e-9), 0}, {0, 0, 1}}, 1},
  };
  // The two scaled cases bound the tolerance: 1 + 3e-11 is accepted and 1 + 3e-10 is rejected. The
  // last case has determinant 1, but its row 0 has squared length about 1 + 1.2e-8, so the check
  // must look beyond the determinant.
  for (const auto &c : cases) EXPECT_EQ(rot3d_isnotrot(c.R), c.expected) << c.name;
}

TEST(Rot3dIsnotrot, NanMatrixPassedAsRotation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mat all = {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}};
  Mat one = {{1, 0, 0}, {0, 1, 0}, {0, 0, nan}};
  // Any NaN element, even a single one, must make the check return 1.
  EXPECT_EQ(rot3d_isnotrot(all), 1);
  EXPECT_EQ(rot3d_isnotrot(one), 1);
}

TEST(Rot3dAngles, WorkedExamples) {
  struct Case {
    const char *name;
    double in[3], out[3];
  } cases[] = {
      {"general", {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}},
      {"rot2 = pi/2 keeps rot1 - rot3", {0.1, kPi / 2, 0.3}, {-0.2, kPi / 2, 0}},
      {"rot2 = -pi/2 keeps rot1 + rot3", {0.1, -kPi / 2, 0.3}, {0.4, -kPi / 2, 0}},
      {"cos rot2 < 0 comes back with cos > 0", {0.1, 2.5, 0.3}, {0.1 - kPi, kPi - 2.5, 0.3 - kPi}},
  };
  // With rot2 = pi/2, only rot1 - rot3 is defined: 0.1 - 0.3 goes into rot1 and rot3 becomes 0;
  // with -pi/2 the sum 0.4 goes into rot1. When cos 2.5 < 0, the same matrix comes from (r1 + pi,
  // pi - r2, r3 + pi), with angles wrapped into (-pi, pi].
  for (const auto &c : cases) {
    Mat R;
    // Prefilled with 9 so that an entry left unwritten would show up as a mismatch.
    double rot[3] = {9, 9, 9};
    ASSERT_EQ(rot3d_matrix(c.in, R), 0);
    ASSERT_EQ(rot3d_angles(rot, R), 0) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rot[k], c.out[k], 1e-12) << c.name << " angle " << k;
  }
}

TEST(Rot3dAngles, IdentityGivesZeroWithNegativeZeroRot2) {
  Mat R;
  set_identity(R);
  double rot[3] = {9, 9, 9};
  ASSERT_EQ(rot3d_angles(rot, R), 0);
  EXPECT_EQ(rot[0], 0.0);
  EXPECT_FALSE(std::signbit(rot[0]));
  EXPECT_EQ(rot[1], 0.0);
  // The second angle of the identity must come back as negative zero, which EXPECT_EQ alone cannot
  // tell from +0.
  EXPECT_TRUE(std::signbit(rot[1]));
  EXPECT_EQ(rot[2], 0.0);
}

TEST(Rot3dAngles, AnglesNearMinusPiReportedAsPi) {
  // diag(1, -1, -1) with r12 = -0: atan2(-0, -1) is exactly -pi.
  Mat exact = {{1, 0, 0}, {0, -1, -0.0}, {0, 0, -1}};
  double rot[3];
  ASSERT_EQ(rot3d_angles(rot, exact), 0);
  EXPECT_EQ(rot[0], kPi);

  // Computed within eps above -pi: reported as pi; just outside: kept.
  struct Case {
    const char *name;
    double in[3];
    int k;
    double expected;
  } cases[] = {
      {"rot1 inside eps", {-kPi + 5e-11, 0.2, 0.3}, 0, kPi},
      {"rot3 inside eps", {0.1, 0.2, -kPi + 5e-11}, 2, kPi},
      {"rot1 outside eps", {-kPi + 1e-9, 0.2, 0.3}, 0, -kPi + 1e-9},
  };
  // The threshold lies between 5e-11 and 1e-9 above -pi: the first two inputs report pi, while -pi
  // + 1e-9 is kept as it is.
  for (const auto &c : cases) {
    Mat R;
    ASSERT_EQ(rot3d_matrix(c.in, R), 0);
    ASSERT_EQ(rot3d_angles(rot, R), 0) << c.name;
    EXPECT_NEAR(rot[c.k], c.expected, 1e-13) << c.name;
  }
}

TEST(Rot3dAngles, ScaledRotationIsNormalisedInPlace) {
  const double a[3] = {0.5, -0.6, 0.7};
  Mat R, expected;
  ASSERT_EQ(rot3d_matrix(a, expected), 0);
  ASSERT_EQ(rot3d_matrix(a, R), 0);
  rot3d_mat_scale(R, 3.0);
  double rot[3];
  // The matrix is scaled by 3, giving determinant 27. rot3d_angles must rewrite R in place back to
  // the unscaled rotation and still recover the input angles.
  ASSERT_EQ(rot3d_angles(rot, R), 0);
  EXPECT_LE(max_diff(R, expected), 1e-15);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(rot[k], a[k], 1e-14) << k;
}

// Every combination of three angles from a set that holds the quarter and
// half turns, values just beside them and ordinary ones: the angles must
// rebuild the matrix, lie in their ranges, follow the gimbal convention,
// and equal the input up to the one ambiguity (cos rot2 < 0).
TEST(Rot3dAngles, GridRebuildsTheMatrixWithinTheConventions) {
  // Gives 15^3 = 3375 angle triples.
  const std::vector<double> values = {kPi,
                                      -kPi,
                                      kPi / 2,
                                      -kPi / 2,
                                      kPi / 2 - 1e-11,
                                      kPi / 2 - 1e-6,
                                      -(kPi / 2 - 1e-6),
                                      kPi - 1e-5,
                                      0.0,
                                      1e-6,
                                      -1e-6,
                                      1e-5,
                                      1e-4,
                                      0.3,
                                      2.5};
  for (double a1 : values) {
    for (double a2 : values) {
      for (double a3 : values) {
        const double a[3] = {a1, a2, a3};
        SCOPED_TRACE(text_of(a));
        Mat R, R0, back;
        ASSERT_EQ(rot3d_matrix(a, R), 0);
        // A second copy is needed because rot3d_angles may rewrite R in place.
        ASSERT_EQ(rot3d_matrix(a, R0), 0);
        double rot[3];
        ASSERT_EQ(rot3d_angles(rot, R), 0);
        ASSERT_EQ(rot3d_matrix(rot, back), 0);
        EXPECT_LE(max_diff(back, R0), 1e-9) << "angles " << text_of(rot);

        // Ranges: rot1 and rot3 lie in (-pi, pi], and rot2 lies in [-pi/2, pi/2].
        EXPECT_GT(rot[0], -kPi);
        EXPECT_LE(rot[0], kPi);
        EXPECT_GE(rot[1], -kPi / 2);
        EXPECT_LE(rot[1], kPi / 2);
        EXPECT_GT(rot[2], -kPi);
        EXPECT_LE(rot[2], kPi);
        if (std::fabs(rot[1]) == kPi / 2) { EXPECT_EQ(rot[2], 0.0); }

        const double c2 = std::cos(a2);
        // The case is chosen from the input angle, using the library's own tolerance.
        if (std::fabs(c2) <= rot3d_eps) {
          // Gimbal lock: the sum that is defined goes into rot1.
          const double sign = std::sin(a2) > 0 ? 1.0 : -1.0;
          EXPECT_EQ(rot[1], sign * kPi / 2);
          // angle_diff compares modulo 2 pi, so results of pi and -pi count as equal.
          EXPECT_NEAR(angle_diff(rot[0], a1 - sign * a3), 0.0, 1e-9);
        } else {
          // When cos a2 < 0, the expected answer is the equivalent triple (a1 + pi, pi - a2, a3 +
          // pi), compared modulo 2 pi.
          const double expected[3] = {c2 > 0 ? a1 : a1 + kPi, c2 > 0 ? a2 : kPi - a2,
                                      c2 > 0 ? a3 : a3 + kPi};
          for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(angle_diff(rot[k], expected[k]), 0.0, 1e-9) << "angle " << k;
        }
      }
    }
  }
}

// The gimbal case used to be decided twice: for rot1 by 1 - |r02| <= eps
// (true up to ~1.4e-5 from a quarter turn) and for rot3 by |cos rot2| <= eps.
// In between, rot1 took the gimbal formula while rot3 did not, and the
// angles rebuilt a matrix off by almost 2.
TEST(Rot3dAngles, GimbalStepsDisagreedNearQuarterTurn) {
  const double cases[][3] = {{0.1, kPi / 2 - 1e-6, 0.3},
                             {0.1, -(kPi / 2 - 1e-6), 0.3},
                             {-2.0, kPi / 2 - 1e-8, 1.0},
                             {2.0, kPi / 2 + 1e-7, -1.0}};
  // Each input is close to a quarter turn but outside the gimbal tolerance. Both rot1 and rot3
  // must then use the general formulas, so the angles rebuild the matrix.
  for (const auto &a : cases) {
    SCOPED_TRACE(text_of(a));
    Mat R, R0, back;
    ASSERT_EQ(rot3d_matrix(a, R), 0);
    ASSERT_EQ(rot3d_matrix(a, R0), 0);
    double rot[3];
    ASSERT_EQ(rot3d_angles(rot, R), 0);
    ASSERT_EQ(rot3d_matrix(rot, back), 0);
    EXPECT_LE(max_diff(back, R0), 1e-9) << text_of(rot);
    // Not gimbal-locked: rot3 survives rather than being folded into rot1.
    EXPECT_NE(rot[2], 0.0);
  }
  // The first case must also return its input angles to 1e-9, not just an equivalent set.
  const double first[3] = {0.1, kPi / 2 - 1e-6, 0.3};
  Mat R;
  double rot[3];
  ASSERT_EQ(rot3d_matrix(first, R), 0);
  ASSERT_EQ(rot3d_angles(rot, R), 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(rot[k], first[k], 1e-9) << k;
}

TEST(Rot3dAngles, NonPositiveDeterminantLeavesAnglesAndMatrixAlone) {
  struct Case {
    const char *name;
    Mat R;
    const char *message;
  } cases[] = {
      {"reflection",
       {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       "ERROR: rot3d_angles: Det(R) = -1 is not positive\n"},
      {"singular",
       {{1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
       "ERROR: rot3d_angles: Det(R) = 0 is not positive\n"},
      {"below eps",
       {{1e-4, 0, 0}, {0, 1e-4, 0}, {0, 0, 1e-4}},
       "ERROR: rot3d_angles: Det(R) = 1e-12 is not positive\n"},
  };
  // The cases include 1e-4 times the identity, whose determinant 1e-12 is positive but still
  // refused. So the determinant must exceed a small threshold, not merely zero.
  for (const auto &c : cases) {
    Mat R;
    // The rows are copied so that any change rot3d_angles made to R would show against c.R.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R[i][j] = c.R[i][j];
    double rot[3] = {7, 8, 9};
    int status = 0;
    EXPECT_EQ(angles_stderr(rot, R, &status), c.message) << c.name;
    EXPECT_EQ(status, -1) << c.name;
    EXPECT_EQ(rot[0], 7) << c.name;
    EXPECT_EQ(rot[2], 9) << c.name;
    EXPECT_EQ(max_diff(R, c.R), 0.0) << c.name;
  }
}

TEST(Rot3dAngles, NanDeterminantPassedAsPositive) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mat R = {{1, 0, 0}, {0, 1, 0}, {0, 0, nan}};
  double rot[3] = {7, 8, 9};
  int status = 0;
  const std::string err = angles_stderr(rot, R, &status);
  EXPECT_EQ(status, -1);
  // rfind(prefix, 0) == 0 is a starts-with test; only the ending is checked for the NaN text.
  EXPECT_EQ(err.rfind("ERROR: rot3d_angles: Det(R) = ", 0), 0u) << err;
  EXPECT_NE(err.find("nan is not positive\n"), std::string::npos) << err;
  EXPECT_EQ(rot[0], 7);
  EXPECT_EQ(rot[1], 8);
  EXPECT_EQ(rot[2], 9);
}

TEST(Rot3dAngles, MatrixThatIsNoRotationFails) {
  Mat R = {{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}};
  double rot[3] = {7, 8, 9};
  int status = 0;
  EXPECT_EQ(angles_stderr(rot, R, &status), "ERROR: rot3d_angles: R is not a rotation matrix\n");
  EXPECT_EQ(status, -1);
  // Unlike a determinant failure, a matrix that is not a rotation sets all three angles to zero
  // before returning -1.
  EXPECT_EQ(rot[0], 0.0);
  EXPECT_EQ(rot[1], 0.0);
  EXPECT_EQ(rot[2], 0.0);
}

TEST(Rot3d, NullPointersAreReportedByName) {
  Mat R;
  set_identity(R);
  double a[3] = {0, 0, 0};
  struct Case {
    const char *message;
    int (*call)(double *, Mat);
    double *angles;
    bool null_matrix;
  } cases[] = {
      {"ERROR: rot3d_matrix: NULL pointer\n", [](double *x, Mat m) { return rot3d_matrix(x, m); },
       nullptr, false},
      {"ERROR: rot3d_matrix: NULL pointer\n", [](double *x, Mat m) { return rot3d_matrix(x, m); },
       a, true},
      {"ERROR: rot3d_inverse_matrix: NULL pointer\n",
       [](double *x, Mat m) { return rot3d_inverse_matrix(x, m); }, nullptr, false},
      {"ERROR: rot3d_angles: NULL pointer\n", [](double *x, Mat m) { return rot3d_angles(x, m); },
       nullptr, false},
      {"ERROR: rot3d_angles: NULL pointer\n", [](double *x, Mat m) { return rot3d_angles(x, m); },
       a, true},
      {"ERROR: rot3d_mat_scale: NULL pointer\n",
       [](double *, Mat m) { return rot3d_mat_scale(m, 2.0); }, a, true},
      {"ERROR: rot3d_mat_transpose: NULL pointer\n",
       [](double *, Mat m) { return rot3d_mat_transpose(m); }, a, true},
      {"ERROR:  rot3d_isnotrot: NULL pointer\n", [](double *, Mat m) { return rot3d_isnotrot(m); },
       a, true},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    const int status = c.call(c.angles, c.null_matrix ? nullptr : R);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(status, -1) << c.message;
  }
}

TEST(Rot3d, Version) { EXPECT_STREQ(rot3d_version(), "rot3d : V1.02 Tessmor 2012-06-04"); }

}  // namespace
