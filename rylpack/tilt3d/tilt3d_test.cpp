/*
 * Tests the tilt module with googletest. Local helpers build identity, product and
 * elementary-rotation matrices, and round_trip builds a matrix from angles, recovers the angles
 * with tilt3d_angles and rebuilds the matrix. The tests check the matrix formula against a product
 * of elementary rotations, the angle conventions on worked cases and on a grid, and the failure
 * paths with their exact stderr text and status. Stderr is captured with googletest's internal
 * CaptureStderr and GetCapturedStderr, which must bracket exactly one call.
 */
#include "rylpack/tilt3d/tilt3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Mat = double[3][3];
// The module's own constant, so that exact comparisons such as tilt[0] == -kPi / 2 hold bit for
// bit.
constexpr double kPi = tilt3d_pi;

void set_identity(Mat R) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) R[i][j] = i == j ? 1.0 : 0.0;
}

// C must not alias A or B: C[i][0] is written while A[i][0] is still needed for the next j.
void multiply(const Mat A, const Mat B, Mat C) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) C[i][j] = A[i][0] * B[0][j] + A[i][1] * B[1][j] + A[i][2] * B[2][j];
}

// fmax returns its other argument when one is NaN, so a NaN difference leaves d unchanged.
double max_diff(const Mat A, const Mat B) {
  double d = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) d = std::fmax(d, std::fabs(A[i][j] - B[i][j]));
  return d;
}

// Difference of two angles on the circle, in [-pi, pi].
double angle_diff(double x, double y) { return std::remainder(x - y, 2.0 * kPi); }

// In-plane rotation by t (about axis 3) and tilt by t about axis 1.
void in_plane(double t, Mat R) {
  // This is the upper block tilt3d_matrix gives for tilt2 = 0 and b - a = t. For example, t = pi/2
  // puts 1 in R[0][1] and -1 in R[1][0].
  set_identity(R);
  R[0][0] = R[1][1] = std::cos(t);
  R[0][1] = std::sin(t);
  R[1][0] = -std::sin(t);
}
// Leaves index 0 fixed and turns indices 1 and 2, so R[2][2] = cos t matches c2 of the header's
// formula.
void about_axis1(double t, Mat R) {
  set_identity(R);
  R[1][1] = R[2][2] = std::cos(t);
  R[1][2] = std::sin(t);
  R[2][1] = -std::sin(t);
}

// %.17g prints enough digits to give back each double exactly, so a trace names the failing input
// bit for bit; three such numbers fit in 128 bytes.
std::string text_of(const double a[3]) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%.17g, %.17g, %.17g)", a[0], a[1], a[2]);
  return buf;
}

// The status comes out through *status because the capture pair must enclose the call itself.
std::string angles_stderr(double tilt[3], Mat R, int *status) {
  testing::internal::CaptureStderr();
  *status = tilt3d_angles(tilt, R);
  return testing::internal::GetCapturedStderr();
}

// Builds R from a, takes the angles back and rebuilds; returns the largest
// element difference of the rebuilt matrix.
double round_trip(const double a[3], double tilt[3]) {
  // R0 is a separate, untouched copy because tilt3d_angles divides R in place by the cube root of
  // its determinant.
  Mat R, R0, back;
  tilt3d_matrix(a, R);
  tilt3d_matrix(a, R0);
  EXPECT_EQ(tilt3d_angles(tilt, R), 0);
  tilt3d_matrix(tilt, back);
  return max_diff(back, R0);
}

// The tilt matrix turns the plane to the tilt axis (a = tilt1 + pi/2),
// tilts about it and turns on by b = a + tilt3: A(a)^T X(tilt2) A(b).
TEST(Tilt3dMatrix, IsTiltAboutTheAxisThenInPlaneRotation) {
  // Includes tilt2 = -pi/2 and pi, and tilt1 = pi, so the formula is checked outside the ranges
  // that recovered angles lie in.
  const double cases[][3] = {{0, 0, 0},          {0.3, 0.2, 0.1},  {-2.5, 1.2, 3.0},
                             {kPi, -kPi / 2, 1}, {0.7, kPi, -2.9}, {3.1, 2.0, -0.5}};
  for (const auto &t : cases) {
    SCOPED_TRACE(text_of(t));
    // a and b follow the header's definitions, so expected = A(a)^T X(tilt2) A(b) is built without
    // the module's own code.
    const double a = t[0] + kPi / 2, b = a + t[2];
    Mat Aa, At, X, Ab, XAb, expected, R, Rinv, product, identity;
    in_plane(a, Aa);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) At[i][j] = Aa[j][i];
    about_axis1(t[1], X);
    in_plane(b, Ab);
    multiply(X, Ab, XAb);
    multiply(At, XAb, expected);
    ASSERT_EQ(tilt3d_matrix(t, R), 0);
    EXPECT_LE(max_diff(R, expected), 1e-15);
    ASSERT_EQ(tilt3d_inverse_matrix(t, Rinv), 0);
    multiply(R, Rinv, product);
    set_identity(identity);
    EXPECT_LE(max_diff(product, identity), 1e-15);
    // Exact equality: the inverse is the same build with its elements moved, so no value is
    // recomputed.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(Rinv[i][j], R[j][i]);
  }
}

TEST(Tilt3dMatrix, ZeroAnglesGiveTheIdentity) {
  const double zero[3] = {0, 0, 0};
  Mat R, identity;
  ASSERT_EQ(tilt3d_matrix(zero, R), 0);
  set_identity(identity);
  // a = pi/2 enters through cos and sin, so only to rounding.
  EXPECT_LE(max_diff(R, identity), 1e-16);
}

// det A = 2(18 - 20) - 1(6 - 0) = -10. Scaling by -2 multiplies det by (-2)^3 = -8, giving 80. The
// transpose then moves A[2][1] = -10 to A[1][2]. All of these values are exact in double.
TEST(Tilt3dMatrixHelpers, DeterminantScaleAndTranspose) {
  Mat A = {{2, 1, 0}, {1, 3, 4}, {0, 5, 6}};
  EXPECT_EQ(tilt3d_determinante(A), -10.0);
  EXPECT_EQ(tilt3d_determinante(nullptr), 0.0);
  ASSERT_EQ(tilt3d_mat_scale(A, -2.0), 0);
  EXPECT_EQ(A[1][2], -8.0);
  EXPECT_EQ(tilt3d_determinante(A), 80.0);
  ASSERT_EQ(tilt3d_mat_transpose(A), 0);
  EXPECT_EQ(A[1][2], -10.0);
  EXPECT_EQ(A[2][1], -8.0);
  EXPECT_EQ(A[1][0], -2.0);
}

// Worked cases: the shear has det 1, but row 0 has squared norm 1.25. 1 + 3e-9 moves det and a row
// norm by at most about 6e-9, inside 1e-8. 1 + 3e-8 moves det by 3e-8, outside it.
TEST(Tilt3dIsnottilt, TellsRotationsFromOtherMatrices) {
  struct Case {
    const char *name;
    Mat R;
    int expected;
  } cases[] = {
      {"identity", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
      {"half-turn tilt", {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, 0},
      {"reflection", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      {"shear with det 1", {{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
      // The tilt tolerance is wider than the rotation one.
      {"scaled by 3e-9", {{1 + 3e-9, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0},
      {"scaled by 3e-8", {{1 + 3e-8, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1},
  };
  for (const auto &c : cases) EXPECT_EQ(tilt3d_isnottilt(c.R), c.expected) << c.name;
}

// Every comparison with NaN is false, so both matrices fail the "not within" tests and report 1. A
// single NaN at R[1][1] is enough, because it makes det NaN.
TEST(Tilt3dIsnottilt, NanMatrixPassedAsRotation) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mat all = {{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}};
  Mat one = {{1, 0, 0}, {0, nan, 0}, {0, 0, 1}};
  EXPECT_EQ(tilt3d_isnottilt(all), 1);
  EXPECT_EQ(tilt3d_isnottilt(one), 1);
}

// Traced for the half turn (0.3, pi, 0.1): a = 0.3 + pi/2, so 2a + 0.1 = 0.7 + pi, which atan2
// returns as 0.7 - pi. Halved this is about -1.2208, and adding pi gives about 1.9208. Subtracting
// pi/2 gives tilt1 = 0.35.
TEST(Tilt3dAngles, WorkedExamples) {
  struct Case {
    const char *name;
    double in[3], out[3];
  } cases[] = {
      {"general", {0.3, 0.2, 0.1}, {0.3, 0.2, 0.1}},
      {"negative tilt about the opposite direction", {0.3, -0.2, 0.1}, {0.3 - kPi, 0.2, 0.1}},
      {"untilted: axis -pi/2, rotation in tilt3", {0.3, 0, 0.1}, {-kPi / 2, 0, 0.1}},
      {"identity", {0, 0, 0}, {-kPi / 2, 0, 0}},
      // Only 2a + tilt3 is defined; a in [0, pi), tilt3 = 0.
      {"half turn: rotation in the axis", {0.3, kPi, 0.1}, {0.35, kPi, 0}},
      {"half turn, axis past pi", {2.0, kPi, 0.5}, {2.25 - kPi, kPi, 0}},
  };
  for (const auto &c : cases) {
    // The start value 9 lies outside every range, so an angle that is not written fails its
    // comparison.
    double tilt[3] = {9, 9, 9};
    EXPECT_LE(round_trip(c.in, tilt), 1e-15) << c.name;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(tilt[k], c.out[k], 1e-12) << c.name << " angle " << k;
  }
}

// Scaling by 0.25 gives det about 1/64, whose cube root 0.25 restores the matrix to rounding. The
// test also checks that R is left normalised.
TEST(Tilt3dAngles, ScaledRotationIsNormalisedInPlace) {
  const double t[3] = {0.5, 0.6, -0.7};
  Mat R, expected;
  ASSERT_EQ(tilt3d_matrix(t, expected), 0);
  ASSERT_EQ(tilt3d_matrix(t, R), 0);
  tilt3d_mat_scale(R, 0.25);
  double tilt[3];
  ASSERT_EQ(tilt3d_angles(tilt, R), 0);
  EXPECT_LE(max_diff(R, expected), 1e-15);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(tilt[k], t[k], 1e-14) << k;
}

// Every combination of three angles from a set that holds the quarter and
// half turns, values just beside them and ordinary ones: the angles must
// rebuild the matrix, lie in their ranges, follow the conventions for
// untilted and half-turn matrices, and equal the input up to the one
// ambiguity (a negative tilt).
TEST(Tilt3dAngles, GridRebuildsTheMatrixWithinTheConventions) {
  // There are 3375 combinations. The round-trip tolerance of 2e-8 allows for the untilted and
  // half-turn branches, which drop a tilt of at most eps.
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
        double tilt[3];
        EXPECT_LE(round_trip(a, tilt), 2e-8) << "angles " << text_of(tilt);

        EXPECT_GT(tilt[0], -kPi);
        EXPECT_LE(tilt[0], kPi);
        EXPECT_GE(tilt[1], 0.0);
        EXPECT_LE(tilt[1], kPi);
        EXPECT_GT(tilt[2], -kPi);
        EXPECT_LE(tilt[2], kPi);
        // tilt2 is exactly 0 or pi only when the untilted or half-turn branch sets it, so these
        // exact tests check those branches' conventions.
        if (tilt[1] == 0.0) { EXPECT_EQ(tilt[0], -kPi / 2); }
        if (tilt[1] == kPi) { EXPECT_EQ(tilt[2], 0.0); }

        const double s2 = std::sin(a2), c2 = std::cos(a2);
        // Above 1e-7 the general branch applies and every angle is determined; a negative sine
        // maps to the opposite axis a1 - pi. sin(pi) is about 1.2e-16, so a2 = +-pi falls to the
        // half-turn case.
        if (std::fabs(s2) > 1e-7) {
          const double expected[3] = {s2 > 0 ? a1 : a1 - kPi, std::fabs(a2), a3};
          for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(angle_diff(tilt[k], expected[k]), 0.0, 1e-9) << "angle " << k;
        } else if (c2 > 0) {
          EXPECT_EQ(tilt[1], 0.0);
          EXPECT_NEAR(angle_diff(tilt[2], a3), 0.0, 1e-9);
        } else {
          EXPECT_EQ(tilt[1], kPi);
          // Only 2a + tilt3 is defined there, and 2*tilt1 = 2a + tilt3 - pi = 2*a1 + a3 modulo
          // 2pi.
          EXPECT_NEAR(angle_diff(2 * tilt[0], 2 * a1 + a3), 0.0, 1e-9);
        }
      }
    }
  }
}

// "Untilted" used to be decided twice: for the axis by 1 - |r22| <= eps
// (true for tilts up to ~1.4e-4 from 0 or pi) and for the in-plane angle by
// |sin tilt2| <= eps. In between the axis was set to the untilted value
// while the in-plane angle was computed for a real tilt, and the angles
// rebuilt another matrix.
TEST(Tilt3dAngles, GimbalStepsDisagreedNearZeroTilt) {
  // Every tilt here has |sin| of at least about 1e-7, above eps, so the general branch must
  // recover the axis and the in-plane angle. These cases sit near 0 and pi, and one is negative.
  const double cases[][3] = {{0.7, 1e-5, 0.2},       {0.7, 1e-7, 0.2},        {-2.0, 1e-4, 1.0},
                             {0.7, kPi - 1e-5, 0.2}, {2.0, kPi - 1e-7, -1.0}, {0.7, -1e-5, 0.2}};
  for (const auto &a : cases) {
    SCOPED_TRACE(text_of(a));
    double tilt[3];
    EXPECT_LE(round_trip(a, tilt), 2e-8) << text_of(tilt);
    const double expected[3] = {a[1] > 0 ? a[0] : a[0] - kPi, std::fabs(a[1]), a[2]};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(angle_diff(tilt[k], expected[k]), 0.0, 1e-7) << k;
  }
  // The first case is checked again without angle_diff, so its raw outputs must equal the inputs
  // within 1e-9.
  double tilt[3];
  const double first[3] = {0.7, 1e-5, 0.2};
  round_trip(first, tilt);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(tilt[k], first[k], 1e-9) << k;
}

// The normalisation used to snap values near -pi before wrapping, so that
// pi + 4e-16 wrapped to -pi + 4e-16 and stayed there.
TEST(Tilt3dAngles, SnapBeforeWrapReturnedMinusPi) {
  // Each case yields an angle at pi up to rounding, and which[] picks its index. For (pi, 0.5, 0),
  // tilt1 = normalise(-pi) must come back as pi, and an input of -pi must likewise come back as
  // +pi.
  const double cases[][3] = {{1.9, 0.2, kPi}, {1.9, 0.2, -kPi}, {-0.4, 1.3, kPi}, {kPi, 0.5, 0}};
  const int which[] = {2, 2, 2, 0};
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(text_of(cases[n]));
    double tilt[3];
    EXPECT_LE(round_trip(cases[n], tilt), 1e-15);
    EXPECT_NEAR(tilt[which[n]], kPi, 1e-12);
  }
}

// Each case works on a copy, so that the comparison can show R was left unscaled. det of 1e-3
// times the identity is 1e-9, below eps, and %lg prints it as 1e-09.
TEST(Tilt3dAngles, NonPositiveDeterminantLeavesAnglesAndMatrixAlone) {
  struct Case {
    const char *name;
    Mat R;
    const char *message;
  } cases[] = {
      {"reflection",
       {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
       "ERROR: tilt3d_angles: Det(R) = -1 is not positive\n"},
      {"singular",
       {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}},
       "ERROR: tilt3d_angles: Det(R) = 0 is not positive\n"},
      {"below eps",
       {{1e-3, 0, 0}, {0, 1e-3, 0}, {0, 0, 1e-3}},
       "ERROR: tilt3d_angles: Det(R) = 1e-09 is not positive\n"},
  };
  for (const auto &c : cases) {
    Mat R;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) R[i][j] = c.R[i][j];
    double tilt[3] = {7, 8, 9};
    int status = 0;
    EXPECT_EQ(angles_stderr(tilt, R, &status), c.message) << c.name;
    EXPECT_EQ(status, -1) << c.name;
    EXPECT_EQ(tilt[0], 7) << c.name;
    EXPECT_EQ(tilt[1], 8) << c.name;
    EXPECT_EQ(max_diff(R, c.R), 0.0) << c.name;
  }
}

// Only the prefix and the tail of the message are matched, because printf may print a NaN with a
// sign.
TEST(Tilt3dAngles, NanDeterminantPassedAsPositive) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mat R = {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double tilt[3] = {7, 8, 9};
  int status = 0;
  const std::string err = angles_stderr(tilt, R, &status);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(err.rfind("ERROR: tilt3d_angles: Det(R) = ", 0), 0u) << err;
  EXPECT_NE(err.find("nan is not positive\n"), std::string::npos) << err;
  EXPECT_EQ(tilt[0], 7);
  EXPECT_EQ(tilt[1], 8);
  EXPECT_EQ(tilt[2], 9);
}

// The shear passes the determinant test, and scaling by 1/cbrt(1) leaves it unchanged. Its row
// norm of 1.25 then fails, after tilt already holds the untilted default.
TEST(Tilt3dAngles, MatrixThatIsNoRotationFails) {
  Mat R = {{1, 0.5, 0}, {0, 1, 0}, {0, 0, 1}};
  double tilt[3] = {7, 8, 9};
  int status = 0;
  EXPECT_EQ(angles_stderr(tilt, R, &status), "ERROR: tilt3d_angles: R is not a rotation matrix\n");
  EXPECT_EQ(status, -1);
  EXPECT_EQ(tilt[0], -kPi / 2);
  EXPECT_EQ(tilt[1], 0.0);
  EXPECT_EQ(tilt[2], 0.0);
}

// Captureless lambdas convert to the plain function pointer. Each case passes either a null angle
// pointer or a null matrix; isnottilt expects its two-blank message.
TEST(Tilt3d, NullPointersAreReportedByName) {
  Mat R;
  set_identity(R);
  double a[3] = {0, 0, 0};
  struct Case {
    const char *message;
    int (*call)(double *, Mat);
    double *angles;
    bool null_matrix;
  } cases[] = {
      {"ERROR: tilt3d_matrix: NULL pointer\n", [](double *x, Mat m) { return tilt3d_matrix(x, m); },
       nullptr, false},
      {"ERROR: tilt3d_matrix: NULL pointer\n", [](double *x, Mat m) { return tilt3d_matrix(x, m); },
       a, true},
      {"ERROR: tilt3d_inverse_matrix: NULL pointer\n",
       [](double *x, Mat m) { return tilt3d_inverse_matrix(x, m); }, a, true},
      {"ERROR: tilt3d_angles: NULL pointer\n", [](double *x, Mat m) { return tilt3d_angles(x, m); },
       nullptr, false},
      {"ERROR: tilt3d_angles: NULL pointer\n", [](double *x, Mat m) { return tilt3d_angles(x, m); },
       a, true},
      {"ERROR: tilt3d_mat_scale: NULL pointer\n",
       [](double *, Mat m) { return tilt3d_mat_scale(m, 2.0); }, a, true},
      {"ERROR: tilt3d_mat_transpose: NULL pointer\n",
       [](double *, Mat m) { return tilt3d_mat_transpose(m); }, a, true},
      {"ERROR:  tilt3d_isnottilt: NULL pointer\n",
       [](double *, Mat m) { return tilt3d_isnottilt(m); }, a, true},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStderr();
    const int status = c.call(c.angles, c.null_matrix ? nullptr : R);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_EQ(status, -1) << c.message;
  }
}

// Compares the whole text byte for byte.
TEST(Tilt3d, Version) { EXPECT_STREQ(tilt3d_version(), "tilt3d : Tessmor V1.12 2015-12-08"); }

}  // namespace
