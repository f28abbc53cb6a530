// Comparisons of parameter sets shared by the module's tests.
#pragma once

#include <cstring>

#include "rylpack/sx/sx.h"

namespace sx_test {

// The 21 floating fields, off1 .. tilt3, with their names.
struct DoubleField {
  const char *name;
  SXD SXParams::*member;
  bool angle;
};
inline constexpr DoubleField kDoubleFields[] = {
    {"off1", &SXParams::off1, false},   {"off2", &SXParams::off2, false},
    {"bis1", &SXParams::bis1, false},   {"bis2", &SXParams::bis2, false},
    {"ras1", &SXParams::ras1, false},   {"ras2", &SXParams::ras2, false},
    {"pix1", &SXParams::pix1, false},   {"pix2", &SXParams::pix2, false},
    {"cen1", &SXParams::cen1, false},   {"cen2", &SXParams::cen2, false},
    {"dis", &SXParams::dis, false},     {"rot1", &SXParams::rot1, true},
    {"rot2", &SXParams::rot2, true},    {"rot3", &SXParams::rot3, true},
    {"wvl", &SXParams::wvl, false},     {"bcen1", &SXParams::bcen1, false},
    {"bcen2", &SXParams::bcen2, false}, {"bdis", &SXParams::bdis, false},
    {"tilt1", &SXParams::tilt1, true},  {"tilt2", &SXParams::tilt2, true},
    {"tilt3", &SXParams::tilt3, true},
};

// A set filled with a byte pattern, to see whether a routine wrote into it.
inline SXParams sentinel() {
  SXParams p;
  std::memset(&p, 0x5a, sizeof p);
  return p;
}

// Field by field: the padding after each SXD's flag holds no value.
inline bool same(const SXParams &a, const SXParams &b) {
  const auto eq = [](const auto &x, const auto &y) {
    return std::memcmp(&x.V, &y.V, sizeof x.V) == 0 && x.I == y.I;
  };
  if (!eq(a.pro, b.pro) || !eq(a.ori, b.ori) || !eq(a.axis1, b.axis1) || !eq(a.axis2, b.axis2) ||
      !eq(a.dim1, b.dim1) || !eq(a.dim2, b.dim2))
    return false;
  for (const DoubleField &f : kDoubleFields)
    if (!eq(a.*f.member, b.*f.member)) return false;
  return true;
}

}  // namespace sx_test
