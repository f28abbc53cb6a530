#include "rylpack/tilt3d/tilt3d.h"

#include <cmath>
#include <cstdio>

#include "rylpack/rot3d/rot3d.h"

namespace {

// The module's messages, in one place.
constexpr const char *kNullPointer = "ERROR: %s: NULL pointer\n";
// The predicate's message has two blanks after the colon; callers match it.
constexpr const char *kNullPointerPredicate = "ERROR:  %s: NULL pointer\n";
constexpr const char *kDetNotPositive = "ERROR: tilt3d_angles: Det(R) = %lg is not positive\n";
constexpr const char *kNotRotation = "ERROR: tilt3d_angles: R is not a rotation matrix\n";

int null_pointer(const char *routine) {
  std::fprintf(stderr, kNullPointer, routine);
  return -1;
}

// Brings an angle into (-pi, pi]. The wrap comes first and the snap of a
// value just above -pi to pi second: snapping first would let pi + 4e-16
// slip through and wrap to -pi + 4e-16, the one value the range excludes.
// Angles passed here are sums of at most a few atan2 results, so a couple of
// turns at most; a non-finite angle is returned as it is.
double normalise(double x) {
  if (!std::isfinite(x)) return x;
  while (x > tilt3d_pi) x -= 2.0 * tilt3d_pi;
  while (x <= -tilt3d_pi) x += 2.0 * tilt3d_pi;
  if (std::fabs(x + tilt3d_pi) < tilt3d_eps) x = tilt3d_pi;
  return x;
}

void build(const double tilt[3], double R[3][3]) {
  const double a = tilt[0] + tilt3d_pi / 2.0;
  const double b = a + tilt[2];
  const double ca = std::cos(a), sa = std::sin(a);
  const double cb = std::cos(b), sb = std::sin(b);
  const double c2 = std::cos(tilt[1]), s2 = std::sin(tilt[1]);
  R[0][0] = ca * cb + sa * c2 * sb;
  R[0][1] = ca * sb - sa * c2 * cb;
  R[0][2] = -sa * s2;
  R[1][0] = sa * cb - ca * c2 * sb;
  R[1][1] = sa * sb + ca * c2 * cb;
  R[1][2] = ca * s2;
  R[2][0] = s2 * sb;
  R[2][1] = -s2 * cb;
  R[2][2] = c2;
}

}  // namespace

const char *tilt3d_version() { return "tilt3d : Tessmor V1.12 2015-12-08"; }

int tilt3d_matrix(const double tilt[3], double R[3][3]) {
  if (!tilt || !R) return null_pointer("tilt3d_matrix");
  build(tilt, R);
  return 0;
}

int tilt3d_inverse_matrix(const double tilt[3], double R[3][3]) {
  if (!tilt || !R) return null_pointer("tilt3d_inverse_matrix");
  build(tilt, R);
  return rot3d_mat_transpose(R);
}

// The matrix helpers are the rotation module's; only the routine named in a
// null-pointer message is this module's own.
double tilt3d_determinante(const double A[3][3]) { return rot3d_determinante(A); }

int tilt3d_mat_scale(double A[3][3], double scale) {
  if (!A) return null_pointer("tilt3d_mat_scale");
  return rot3d_mat_scale(A, scale);
}

int tilt3d_mat_transpose(double A[3][3]) {
  if (!A) return null_pointer("tilt3d_mat_transpose");
  return rot3d_mat_transpose(A);
}

int tilt3d_isnottilt(const double R[3][3]) {
  // A null matrix answers -1: non-zero, so that "is it not a rotation?"
  // hears yes, yet distinct from the 1 of a matrix that was looked at.
  if (!R) {
    std::fprintf(stderr, kNullPointerPredicate, "tilt3d_isnottilt");
    return -1;
  }
  // Written as "not within" so that a NaN anywhere fails the test instead of
  // passing every comparison.
  if (!(std::fabs(tilt3d_determinante(R) - 1.0) <= tilt3d_eps)) return 1;
  for (int i = 0; i < 3; ++i) {
    const double norm = R[i][0] * R[i][0] + R[i][1] * R[i][1] + R[i][2] * R[i][2];
    if (!(std::fabs(norm - 1.0) <= tilt3d_eps)) return 1;
  }
  return 0;
}

int tilt3d_angles(double tilt[3], double R[3][3]) {
  if (!tilt || !R) return null_pointer("tilt3d_angles");

  // A NaN determinant must be refused here too: it would pass "d < eps".
  const double d = tilt3d_determinante(R);
  if (!(d >= tilt3d_eps)) {
    std::fprintf(stderr, kDetNotPositive, d);
    return -1;
  }

  tilt[0] = -tilt3d_pi / 2.0;
  tilt[1] = tilt[2] = 0.0;
  tilt3d_mat_scale(R, 1.0 / std::cbrt(d));
  // A matrix that is no rotation has no angles; answering 0 with the
  // untilted angles would hand the caller a plausible orientation that is
  // simply wrong, so this is a failure like the determinant one.
  if (tilt3d_isnottilt(R)) {
    std::fprintf(stderr, "%s", kNotRotation);
    return -1;
  }

  // sin tilt2 = hypot(r02, r12) = hypot(r20, r21) >= 0. One decision on it
  // serves all three angles: deciding "untilted" for the axis and for the
  // in-plane angle by different tests leaves a band of small tilts where
  // the angles describe another matrix.
  const double s2 = std::hypot(R[0][2], R[1][2]);
  double a, tilt2, tilt3;
  if (s2 <= tilt3d_eps) {
    if (R[2][2] > 0.0) {
      // Untilted: the axis direction is arbitrary; a = 0 (tilt1 = -pi/2)
      // and the upper 2x2 block is the in-plane rotation by tilt3. tilt2 is
      // reported as exactly 0 (and a half turn as exactly pi) rather than as
      // a tilt of at most eps about an arbitrary axis: the rebuilt matrix is
      // then off by at most sin tilt2 <= eps.
      a = 0.0;
      tilt2 = 0.0;
      tilt3 = std::atan2(R[0][1], R[1][1]);
    } else {
      // Half turn: the upper block is a reflection by 2a + tilt3. Only that
      // sum is defined; it goes into the axis, a in [0, pi), and tilt3 = 0.
      // The shift by pi rather than a test on the sign of r10 keeps -0 and
      // +0 on the same side.
      a = std::atan2(R[1][0], R[0][0]) / 2.0;
      if (a < 0.0) a += tilt3d_pi;
      tilt2 = tilt3d_pi;
      tilt3 = 0.0;
    }
  } else {
    // With sin tilt2 > 0 the signs of column 2 and row 2 are those of the
    // sines and cosines of a and b = a + tilt3.
    a = std::atan2(-R[0][2], R[1][2]);
    tilt2 = std::atan2(s2, R[2][2]);
    tilt3 = std::atan2(R[2][0], -R[2][1]) - a;
  }
  a = normalise(a);
  tilt[0] = normalise(a - tilt3d_pi / 2.0);
  tilt[1] = tilt2;
  tilt[2] = normalise(tilt3);
  return 0;
}
