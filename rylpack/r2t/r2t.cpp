#include "rylpack/r2t/r2t.h"

#include <cmath>
#include <cstdio>

// The formulas are written with sub-determinants of R rather than with the
// identities of a rotation matrix (cofactor = element), so that they keep
// their meaning for a matrix that is a rotation only to rounding.

namespace {

constexpr const char *kNullPointer = "ERROR: %s: NULL pointer\n";

int null_pointer(const char *routine) {
  std::fprintf(stderr, kNullPointer, routine);
  return -1;
}

// A divisor is usable when it is a number of magnitude r2t_eps or more.
bool usable(double divisor) { return std::fabs(divisor) >= r2t_eps; }

// r10*r01 - r00*r11: minus the upper 2x2 minor, that is -cos of the angle
// between beam and detector normal for a rotation.
double minor_d(const double R[3][3]) { return R[1][0] * R[0][1] - R[0][0] * R[1][1]; }

// -det R, expanded along column 0.
double minus_det(const double R[3][3]) {
  return (R[1][1] * R[0][2] - R[0][1] * R[1][2]) * R[2][0] +
         (R[0][1] * R[2][2] - R[0][2] * R[2][1]) * R[1][0] +
         (R[1][2] * R[2][1] - R[1][1] * R[2][2]) * R[0][0];
}

}  // namespace

const char *r2t_version() { return "r2t : V1.02 Tessmor 2014-07-06"; }

int r2t_bcen1(double *bcen1, double pix1, double cen1, double dis, const double R[3][3]) {
  if (!bcen1 || !R) return null_pointer("r2t_bcen1");
  const double D = minor_d(R);
  if (!usable(D) || !usable(pix1)) return 1;
  *bcen1 = (pix1 * cen1 * D + (R[1][0] * R[2][1] - R[1][1] * R[2][0]) * dis) / (pix1 * D);
  return 0;
}

int r2t_bcen2(double *bcen2, double pix2, double cen2, double dis, const double R[3][3]) {
  if (!bcen2 || !R) return null_pointer("r2t_bcen2");
  const double D = minor_d(R);
  if (!usable(D) || !usable(pix2)) return 1;
  *bcen2 = (pix2 * cen2 * D + (R[0][1] * R[2][0] - R[0][0] * R[2][1]) * dis) / (pix2 * D);
  return 0;
}

int r2t_bdis(double *bdis, double dis, const double R[3][3]) {
  if (!bdis || !R) return null_pointer("r2t_bdis");
  const double G = -minor_d(R);
  if (!usable(G)) return 1;
  *bdis = (((R[1][0] * R[0][2] - R[0][0] * R[1][2]) * R[2][1] +
            (R[0][1] * R[1][2] - R[1][1] * R[0][2]) * R[2][0]) /
               G +
           R[2][2]) *
          dis;
  return 0;
}

int r2t_cen1(double *cen1, double pix1, double bcen1, double bdis, const double R[3][3]) {
  if (!cen1 || !R) return null_pointer("r2t_cen1");
  const double E = minus_det(R);
  if (!usable(E) || !usable(pix1)) return 1;
  *cen1 = (R[1][1] * R[2][0] - R[2][1] * R[1][0]) * bdis / (pix1 * E) + bcen1;
  return 0;
}

int r2t_cen2(double *cen2, double pix2, double bcen2, double bdis, const double R[3][3]) {
  if (!cen2 || !R) return null_pointer("r2t_cen2");
  const double E = minus_det(R);
  if (!usable(E) || !usable(pix2)) return 1;
  *cen2 = (R[2][1] * R[0][0] - R[0][1] * R[2][0]) * bdis / (pix2 * E) + bcen2;
  return 0;
}

int r2t_dis(double *dis, double bdis, const double R[3][3]) {
  if (!dis || !R) return null_pointer("r2t_dis");
  const double F = -minus_det(R);
  if (!usable(F)) return 1;
  *dis = (R[1][1] * R[0][0] - R[0][1] * R[1][0]) * bdis / F;
  return 0;
}
