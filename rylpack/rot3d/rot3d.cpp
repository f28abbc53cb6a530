#include "rylpack/rot3d/rot3d.h"

#include <cmath>
#include <cstdio>

namespace {

// The module's messages, in one place.
constexpr const char *kNullPointer = "ERROR: %s: NULL pointer\n";
// The predicate's message has two blanks after the colon; callers match it.
constexpr const char *kNullPointerPredicate = "ERROR:  %s: NULL pointer\n";
constexpr const char *kDetNotPositive = "ERROR: rot3d_angles: Det(R) = %lg is not positive\n";
constexpr const char *kNotRotation = "ERROR: rot3d_angles: R is not a rotation matrix\n";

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
  while (x > rot3d_pi) x -= 2.0 * rot3d_pi;
  while (x <= -rot3d_pi) x += 2.0 * rot3d_pi;
  if (std::fabs(x + rot3d_pi) < rot3d_eps) x = rot3d_pi;
  return x;
}

void build(const double rot[3], double R[3][3]) {
  const double c1 = std::cos(rot[0]), s1 = std::sin(rot[0]);
  const double c2 = std::cos(rot[1]), s2 = std::sin(rot[1]);
  const double c3 = std::cos(rot[2]), s3 = std::sin(rot[2]);
  R[0][0] = c2 * c3;
  R[0][1] = c2 * s3;
  R[0][2] = -s2;
  R[1][0] = s1 * s2 * c3 - c1 * s3;
  R[1][1] = c1 * c3 + s1 * s2 * s3;
  R[1][2] = s1 * c2;
  R[2][0] = c1 * s2 * c3 + s1 * s3;
  R[2][1] = c1 * s2 * s3 - s1 * c3;
  R[2][2] = c1 * c2;
}

void transpose(double A[3][3]) {
  for (int i = 0; i < 3; ++i) {
    for (int j = i + 1; j < 3; ++j) {
      const double t = A[i][j];
      A[i][j] = A[j][i];
      A[j][i] = t;
    }
  }
}

}  // namespace

const char *rot3d_version() { return "rot3d : V1.02 Tessmor 2012-06-04"; }

int rot3d_matrix(const double rot[3], double R[3][3]) {
  if (!rot || !R) return null_pointer("rot3d_matrix");
  build(rot, R);
  return 0;
}

int rot3d_inverse_matrix(const double rot[3], double R[3][3]) {
  if (!rot || !R) return null_pointer("rot3d_inverse_matrix");
  build(rot, R);
  transpose(R);
  return 0;
}

double rot3d_determinante(const double A[3][3]) {
  if (!A) return 0.0;
  return A[0][0] * (A[1][1] * A[2][2] - A[2][1] * A[1][2]) -
         A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

int rot3d_mat_scale(double A[3][3], double scale) {
  if (!A) return null_pointer("rot3d_mat_scale");
  // The angle routines scale every matrix by det^(-1/3), which is exactly 1
  // for most rotations they see; that case costs nothing.
  if (scale == 1.0) return 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) A[i][j] *= scale;
  return 0;
}

int rot3d_mat_transpose(double A[3][3]) {
  if (!A) return null_pointer("rot3d_mat_transpose");
  transpose(A);
  return 0;
}

int rot3d_isnotrot(const double R[3][3]) {
  // A null matrix answers -1: non-zero, so that "is it not a rotation?"
  // hears yes, yet distinct from the 1 of a matrix that was looked at.
  if (!R) {
    std::fprintf(stderr, kNullPointerPredicate, "rot3d_isnotrot");
    return -1;
  }
  // Written as "not within" so that a NaN anywhere fails the test instead of
  // passing every comparison.
  if (!(std::fabs(rot3d_determinante(R) - 1.0) <= rot3d_eps)) return 1;
  for (int i = 0; i < 3; ++i) {
    const double norm = R[i][0] * R[i][0] + R[i][1] * R[i][1] + R[i][2] * R[i][2];
    if (!(std::fabs(norm - 1.0) <= rot3d_eps)) return 1;
  }
  return 0;
}

int rot3d_angles(double rot[3], double R[3][3]) {
  if (!rot || !R) return null_pointer("rot3d_angles");

  // A NaN determinant must be refused here too: it would pass "d < eps".
  const double d = rot3d_determinante(R);
  if (!(d >= rot3d_eps)) {
    std::fprintf(stderr, kDetNotPositive, d);
    return -1;
  }

  rot[0] = rot[1] = rot[2] = 0.0;
  rot3d_mat_scale(R, 1.0 / std::cbrt(d));
  // A matrix that is no rotation has no angles; answering 0 with (0, 0, 0)
  // would hand the caller a plausible orientation that is simply wrong, so
  // this is a failure like the determinant one.
  if (rot3d_isnotrot(R)) {
    std::fprintf(stderr, "%s", kNotRotation);
    return -1;
  }

  // |cos rot2| = hypot(r00, r01). One decision on it serves all three
  // angles: deciding the gimbal case for rot1 and for rot3 by different
  // tests leaves a band near rot2 = +-pi/2 where the angles describe another
  // matrix.
  const double c2 = std::hypot(R[0][0], R[0][1]);
  double rot1, rot2, rot3;
  if (c2 <= rot3d_eps) {
    // Only rot1 - rot3 (rot2 = pi/2) or rot1 + rot3 (rot2 = -pi/2) is
    // defined; all of it goes into rot1.
    if (R[0][2] >= 0.0) {
      rot1 = std::atan2(-R[1][0], -R[2][0]);
      rot2 = -rot3d_pi / 2.0;
    } else {
      rot1 = std::atan2(R[1][0], R[2][0]);
      rot2 = rot3d_pi / 2.0;
    }
    rot3 = 0.0;
  } else {
    // cos rot2 > 0 by this choice of rot2, so the signs of r12, r22 and of
    // r01, r00 are those of sin and cos of rot1 and rot3.
    rot1 = std::atan2(R[1][2], R[2][2]);
    rot2 = std::atan2(-R[0][2], c2);
    rot3 = std::atan2(R[0][1], R[0][0]);
  }
  rot[0] = normalise(rot1);
  rot[1] = normalise(rot2);
  rot[2] = normalise(rot3);
  return 0;
}
