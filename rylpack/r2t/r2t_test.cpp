/*
 * Tests the r2t conversions between the normal-incidence and the beam description of a detector
 * position. Orientation matrices come from rot3d or tilt3d angles through matrix_of. The forward
 * routines (bcen1, bcen2, bdis) feed their results into the backward ones (cen1, cen2, dis) to
 * check the round trip and the geometry of the plane. Further tests cover the identity matrix, how
 * the beam-centre shift scales, status 1 with the result untouched for unusable divisors, status
 * -1 with its stderr message for null pointers, and the version text. No test shares state with
 * another; each builds its own matrices.
 */
#include "rylpack/r2t/r2t.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "rylpack/rot3d/rot3d.h"
#include "rylpack/tilt3d/tilt3d.h"

namespace {

using Mat = double[3][3];

// Detector orientations from both angle families, normal incidence among
// them.
struct Orientation {
  const char *name;
  // Chooses which module's matrix routine matrix_of calls; the three angles are passed to it
  // unchanged.
  bool tilt;  // tilt3d angles, else rot3d angles
  double angles[3];
};
// The round-trip test needs status 0 and a positive bdis for every entry, so an added orientation
// must keep r22 clearly above zero (beam not parallel to the detector).
const Orientation kOrientations[] = {
    {"normal incidence", false, {0, 0, 0}},
    {"rotation about axis 1", false, {0.3, 0, 0}},
    {"rotation about axis 2", false, {0, -0.4, 0}},
    {"in-plane rotation only", false, {0, 0, 1.2}},
    {"general rotation", false, {0.1, 0.2, 0.3}},
    {"steep rotation", false, {-1.2, 0.9, 2.5}},
    {"small tilt", true, {0.3, 0.2, 0.1}},
    {"tilt with in-plane turn", true, {-2.0, 0.7, -0.4}},
    {"steep tilt", true, {1.0, 1.4, 0.0}},
};

// Writes into the caller's R; Mat decays to a pointer, so nothing is returned.
void matrix_of(const Orientation &o, Mat R) {
  if (o.tilt) {
    tilt3d_matrix(o.angles, R);
  } else {
    rot3d_matrix(o.angles, R);
  }
}

TEST(R2t, NormalIncidenceBothDescriptionsCoincide) {
  // With the identity, minor_d is -1 and every cross term is 0. The pixel size cancels, and bdis =
  // (0 / 1 + 1) x 0.25 = 0.25, so each value comes back as given.
  const Mat I = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double bcen1 = 0, bcen2 = 0, bdis = 0, cen1 = 0, cen2 = 0, dis = 0;
  ASSERT_EQ(r2t_bcen1(&bcen1, 1e-4, 512.5, 0.25, I), 0);
  ASSERT_EQ(r2t_bcen2(&bcen2, 2e-4, -30.0, 0.25, I), 0);
  ASSERT_EQ(r2t_bdis(&bdis, 0.25, I), 0);
  ASSERT_EQ(r2t_cen1(&cen1, 1e-4, 512.5, 0.25, I), 0);
  ASSERT_EQ(r2t_cen2(&cen2, 2e-4, -30.0, 0.25, I), 0);
  ASSERT_EQ(r2t_dis(&dis, 0.25, I), 0);
  EXPECT_EQ(bcen1, 512.5);
  EXPECT_EQ(bcen2, -30.0);
  EXPECT_EQ(bdis, 0.25);
  EXPECT_EQ(cen1, 512.5);
  EXPECT_EQ(cen2, -30.0);
  EXPECT_EQ(dis, 0.25);
}

// From the normal-incidence description to the beam description and back,
// for each orientation: the centres and the distance come back, and the
// beam description obeys the geometry of a plane at distance dis: the beam
// distance is dis / cos(beam, normal), and the beam centre lies
// sqrt(bdis^2 - dis^2) (in length units) from the normal-incidence point.
TEST(R2t, RoundTripsAndGeometryForEveryOrientation) {
  const double pix1 = 1e-4, pix2 = 1.5e-4, cen1 = 400.25, cen2 = -120.5, dis = 0.8;
  for (const auto &o : kOrientations) {
    SCOPED_TRACE(o.name);
    Mat R;
    matrix_of(o, R);
    double bcen1, bcen2, bdis;
    ASSERT_EQ(r2t_bcen1(&bcen1, pix1, cen1, dis, R), 0);
    ASSERT_EQ(r2t_bcen2(&bcen2, pix2, cen2, dis, R), 0);
    ASSERT_EQ(r2t_bdis(&bdis, dis, R), 0);

    // The normal is the third row of R: cos(beam, normal) = r22.
    EXPECT_NEAR(bdis * R[2][2], dis, 1e-14);
    // bdis = dis / r22 with 0 < r22 <= 1, so this holds only for orientations with positive r22.
    EXPECT_GE(bdis, dis);
    // Converts the pixel offsets to length units so that the two axes, with different pixel sizes,
    // combine in one Pythagorean check.
    const double d1 = (bcen1 - cen1) * pix1, d2 = (bcen2 - cen2) * pix2;
    EXPECT_NEAR(d1 * d1 + d2 * d2, bdis * bdis - dis * dis, 1e-12);

    double back1, back2, back_dis;
    ASSERT_EQ(r2t_cen1(&back1, pix1, bcen1, bdis, R), 0);
    ASSERT_EQ(r2t_cen2(&back2, pix2, bcen2, bdis, R), 0);
    ASSERT_EQ(r2t_dis(&back_dis, bdis, R), 0);
    // Centres get a looser tolerance than the distance because their formulas divide by the pixel
    // size (1e-4), which magnifies rounding about ten thousand times.
    EXPECT_NEAR(back1, cen1, 1e-9);
    EXPECT_NEAR(back2, cen2, 1e-9);
    EXPECT_NEAR(back_dis, dis, 1e-14);
  }
}

// The beam moves across the detector in length units: halving the pixel
// size doubles the shift in pixels; a larger distance shifts further.
TEST(R2t, BeamCentreShiftScalesWithDistanceOverPixelSize) {
  Mat R;
  const double tilt[3] = {0.5, 0.3, 0.2};
  tilt3d_matrix(tilt, R);
  double a, b, c;
  // bcen1 - cen1 is a fixed multiple of dis / pix1: going from pix1 1e-4 to 5e-5 doubles the
  // shift, and going from dis 1.0 to 3.0 triples it.
  ASSERT_EQ(r2t_bcen1(&a, 1e-4, 100, 1.0, R), 0);
  ASSERT_EQ(r2t_bcen1(&b, 5e-5, 100, 1.0, R), 0);
  ASSERT_EQ(r2t_bcen1(&c, 1e-4, 100, 3.0, R), 0);
  EXPECT_NEAR(b - 100, 2 * (a - 100), 1e-9);
  EXPECT_NEAR(c - 100, 3 * (a - 100), 1e-9);
  // A zero shift would satisfy both ratios trivially, so the tilt must move the beam by more than
  // a pixel.
  EXPECT_GT(std::fabs(a - 100), 1.0);
}

// A beam parallel to the detector, a zero pixel size, a singular or a NaN
// matrix: the routine answers 1 and leaves the result alone.
TEST(R2t, UnusableDivisorsLeaveTheResultAlone) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Mat parallel;
  const double quarter[3] = {rot3d_pi / 2, 0, 0};  // r22 = cos(pi/2) ~ 6e-17
  rot3d_matrix(quarter, parallel);
  const Mat zero = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  const Mat identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The NaN reaches minor_d and minus_det; fabs(NaN) >= r2t_eps is false, so usable rejects it
  // like a vanishing divisor.
  const Mat nans = {{nan, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct Case {
    const char *name;
    // Each lambda adapts one routine to a common signature; the bdis and dis lambdas ignore pix,
    // and the other arguments are fixed at 1.
    int (*call)(double *, double pix, const Mat);
    double pix;
    const double (*R)[3];
  } cases[] = {
      {"bcen1, beam parallel",
       [](double *r, double p, const Mat m) { return r2t_bcen1(r, p, 1, 1, m); }, 1e-4, parallel},
      {"bcen2, beam parallel",
       [](double *r, double p, const Mat m) { return r2t_bcen2(r, p, 1, 1, m); }, 1e-4, parallel},
      {"bdis, beam parallel", [](double *r, double, const Mat m) { return r2t_bdis(r, 1, m); },
       1e-4, parallel},
      {"bcen1, zero pixel",
       [](double *r, double p, const Mat m) { return r2t_bcen1(r, p, 1, 1, m); }, 0, identity},
      {"bcen2, tiny pixel",
       [](double *r, double p, const Mat m) { return r2t_bcen2(r, p, 1, 1, m); }, 1e-13, identity},
      {"cen1, zero pixel", [](double *r, double p, const Mat m) { return r2t_cen1(r, p, 1, 1, m); },
       0, identity},
      {"cen2, zero pixel", [](double *r, double p, const Mat m) { return r2t_cen2(r, p, 1, 1, m); },
       0, identity},
      {"cen1, singular", [](double *r, double p, const Mat m) { return r2t_cen1(r, p, 1, 1, m); },
       1e-4, zero},
      {"cen2, singular", [](double *r, double p, const Mat m) { return r2t_cen2(r, p, 1, 1, m); },
       1e-4, zero},
      {"dis, singular", [](double *r, double, const Mat m) { return r2t_dis(r, 1, m); }, 1e-4,
       zero},
      {"bcen1, NaN", [](double *r, double p, const Mat m) { return r2t_bcen1(r, p, 1, 1, m); },
       1e-4, nans},
      {"bdis, NaN", [](double *r, double, const Mat m) { return r2t_bdis(r, 1, m); }, 1e-4, nans},
      {"cen2, NaN", [](double *r, double p, const Mat m) { return r2t_cen2(r, p, 1, 1, m); }, 1e-4,
       nans},
      {"dis, NaN", [](double *r, double, const Mat m) { return r2t_dis(r, 1, m); }, 1e-4, nans},
  };
  for (const auto &c : cases) {
    // Sentinel: any write by a failing routine would change it.
    double result = 42.0;
    EXPECT_EQ(c.call(&result, c.pix, c.R), 1) << c.name;
    EXPECT_EQ(result, 42.0) << c.name;
  }
}

TEST(R2t, NullPointersAreReportedByName) {
  const Mat I = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double r = 0;
  struct Case {
    const char *message;
    int (*call)(double *, const Mat);
  } cases[] = {
      {"ERROR: r2t_bcen1: NULL pointer\n",
       [](double *x, const Mat m) { return r2t_bcen1(x, 1, 1, 1, m); }},
      {"ERROR: r2t_bcen2: NULL pointer\n",
       [](double *x, const Mat m) { return r2t_bcen2(x, 1, 1, 1, m); }},
      {"ERROR: r2t_bdis: NULL pointer\n", [](double *x, const Mat m) { return r2t_bdis(x, 1, m); }},
      {"ERROR: r2t_cen1: NULL pointer\n",
       [](double *x, const Mat m) { return r2t_cen1(x, 1, 1, 1, m); }},
      {"ERROR: r2t_cen2: NULL pointer\n",
       [](double *x, const Mat m) { return r2t_cen2(x, 1, 1, 1, m); }},
      {"ERROR: r2t_dis: NULL pointer\n", [](double *x, const Mat m) { return r2t_dis(x, 1, m); }},
  };
  for (const auto &c : cases) {
    for (int which = 0; which < 2; ++which) {
      testing::internal::CaptureStderr();
      // which 0 nulls the result, which 1 nulls R; both must give the same message and -1.
      const int status = which == 0 ? c.call(nullptr, I) : c.call(&r, nullptr);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << which;
      EXPECT_EQ(status, -1) << c.message << which;
    }
  }
}

// Must match the string in r2t.cpp character for character.
TEST(R2t, Version) { EXPECT_STREQ(r2t_version(), "r2t : V1.02 Tessmor 2014-07-06"); }

}  // namespace
