// What the integration and interpolation sources share: floor and ceil
// without a library call, the bilinear candidates, one side of a rectangle
// ready for the walk over its pixels, the walk, and the integration of one
// rectangle built from them. The dummy test is the reference module's
// DummyTest.
//
// Both the per-rectangle routines and the row routine are built from these
// pieces, so that they perform the same float operations in the same order
// and agree to the bit.
#pragma once

#include <cmath>
#include <cstddef>

#include "rylpack/ipol/ipol.h"
#include "rylpack/reference/reference.h"

namespace ipol_detail {

// floorf without a library call (the build assumes no SSE4.1, so floorf is
// one): equal to floorf for every float, signed zeros, infinities and NaN
// included. Floats of magnitude 2^23 and above are integers already.
inline float floor_exact(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  float t = static_cast<float>(static_cast<int>(x));  // truncated towards 0
  if (t > x) t -= 1.0f;
  return t == x ? x : t;  // x itself keeps the sign of a zero
}
// ceilf likewise: ceil(x) = -floor(-x) holds for every float, -0 included.
inline float ceil_exact(float x) { return -floor_exact(-x); }

// One direction of an interpolation point: pixel i with weight a0 and, when
// `two`, pixel i + 1 with weight a1. A fraction below IPOLEPS leaves one
// pixel with weight exactly 1.
struct Neighbours {
  int i;
  bool two;
  float a0, a1;
};

// The neighbours of position f along an axis of dim pixels; false when no
// neighbour can lie inside (floor(f) outside [-1, dim - 1], or NaN). The
// range is checked in floating point before anything becomes an int.
inline bool neighbours(float f, int dim, Neighbours &n) {
  const float fl = floor_exact(f);
  if (!(fl >= -1.0f && static_cast<double>(fl) <= static_cast<double>(dim) - 1.0)) return false;
  const float r = f - fl;
  n.i = static_cast<int>(fl);
  n.two = !(static_cast<double>(r) < IPOLEPS);
  n.a0 = n.two ? 1.0f - r : 1.0f;
  n.a1 = r;
  return true;
}

// The bilinear candidates in their fixed order; those inside the image and
// not dummies add to sum and weight. Returns how many did.
inline int bilinear(const float *Data, int Dim_1, int Dim_2, const DummyTest &dummy,
                    const Neighbours &x, const Neighbours &y, float &sum, float &weight) {
  int count = 0;
  auto candidate = [&](int c1, int c2, float w) {
    if (c1 < 0 || c1 >= Dim_1 || c2 < 0 || c2 >= Dim_2) return;
    const float v = Data[c1 + static_cast<std::ptrdiff_t>(c2) * Dim_1];
    if (dummy(v)) return;
    weight += w;
    sum += w * v;
    ++count;
  };
  candidate(x.i, y.i, x.a0 * y.a0);
  if (x.two) candidate(x.i + 1, y.i, x.a1 * y.a0);
  if (y.two) {
    candidate(x.i, y.i + 1, x.a0 * y.a1);
    if (x.two) candidate(x.i + 1, y.i + 1, x.a1 * y.a1);
  }
  return count;
}

// Ipol2ldw on prepared neighbours: sum and weight start at 0, and the
// count is 0 when |weight| is below the minimum coverage.
inline int interpolate(const float *Data, int Dim_1, int Dim_2, const DummyTest &dummy,
                       float minimum, const Neighbours &x, const Neighbours &y, float &sum,
                       float &weight) {
  sum = 0.0f;
  weight = 0.0f;
  const int count = bilinear(Data, Dim_1, Dim_2, dummy, x, y, sum, weight);
  return std::fabs(weight) < minimum ? 0 : count;
}

// One direction of an integration rectangle, ready for the walk: pixels i1
// to i3 - 1 are touched; pixel i1 is covered by the fraction w1, and the
// last pixel i3 - 1, first taken whole, gives back its uncovered part w3
// (in (-1, 0]).
struct Span {
  int i1, i3;
  float w1, w3;
};

// Prepares the side [f1, f3] of length d = f3 - f1 (as the caller computed
// it) along an axis of dim pixels: a reversed side is turned round and flips
// sign; in antialiased mode a side not longer than one pixel becomes one
// pixel around its centre. len receives the side's length as walked. Returns
// false when the side covers no pixel (outside the axis, zero extent, NaN):
// every comparison is made in floating point before a value becomes an int,
// so no corner, however far out, leads outside the array.
inline bool span(float f1, float f3, float d, int dim, bool antialiased, float &len, float &sign,
                 Span &s) {
  if (d < 0.0f) {
    const float t = f1;
    f1 = f3;
    f3 = t;
    d = -d;
    sign = -sign;
  }
  if (antialiased && d <= 1.0f) {
    const float c = (f1 + f3) / 2.0f;
    f1 = c - 0.5f;
    f3 = c + 0.5f;
    d = 1.0f;
  }
  len = d;
  // Pixel k covers [k, k + 1) in the shifted coordinate g = f + 0.5.
  const float g1 = f1 + 0.5f, g3 = f3 + 0.5f;
  float lo = floor_exact(g1);
  if (lo < 0.0f) {
    lo = 0.0f;
    s.w1 = 1.0f;
  } else {
    s.w1 = 1.0f - (g1 - lo);
  }
  if (!(static_cast<double>(lo) < static_cast<double>(dim))) return false;  // NaN too
  const float hi = ceil_exact(g3);
  if (static_cast<double>(hi) > static_cast<double>(dim)) {
    s.i3 = dim;
    s.w3 = 0.0f;
  } else if (hi >= 0.0f) {
    s.i3 = static_cast<int>(hi);
    s.w3 = g3 - hi;
  } else {
    return false;  // left of the axis, or NaN
  }
  s.i1 = static_cast<int>(lo);
  return s.i3 != s.i1;
}

// The walk over the pixels of a rectangle, in its fixed order: a pass over
// the first row with row factor w1, one over every inner row with 1, and
// one more over the last row with w3 (its uncovered part). Within a pass:
// the first pixel with w1 times the row factor, the inner pixels with the
// row factor, and the last pixel once more with w3 times it. entry(index,
// weight) sees every entry, those of weight 0 too.
template <class Entry>
inline void walk(int Dim_1, const Span &s1, const Span &s2, Entry &&entry) {
  auto pass = [&](std::ptrdiff_t row, float r) {
    entry(row + s1.i1, s1.w1 * r);
    for (int i = s1.i1 + 1; i < s1.i3; ++i) entry(row + i, r);
    entry(row + s1.i3 - 1, s1.w3 * r);
  };
  const std::ptrdiff_t stride = Dim_1;
  pass(s2.i1 * stride, s2.w1);
  for (int j = s2.i1 + 1; j < s2.i3; ++j) pass(j * stride, 1.0f);
  pass((s2.i3 - 1) * stride, s2.w3);
}

// The settings one integration reads, fetched once per call (or per row).
struct Settings {
  bool antialiased;
  float minimum;
};
inline Settings settings() { return {Ipolmode(0) == IPOL_ANTIALIASED, Ipolmin(-1.0f)}; }

// One side of a rectangle: its length d = f3 - f1 as received, its length as
// walked, its sign and its pixels.
struct Side {
  float d, len, sign;
  Span s;
  bool ok;
};
inline Side side(float f1, float f3, int dim, bool antialiased) {
  Side x;
  x.d = f3 - f1;
  x.sign = 1.0f;
  x.ok = span(f1, f3, x.d, dim, antialiased, x.len, x.sign, x.s);
  return x;
}

// The factors of a rectangle with sides x and y: A its signed area, F the
// factor of sum and weight (the sign of A in normal mode, |A| / A' in
// antialiased mode, A' the widened area) and Fv that of the variance sum
// (1, or A / A', which keeps the sign of A). False when nothing overlaps.
inline bool factors(const Settings &st, const Side &x, const Side &y, float &A, float &F, float &Fv) {
  A = x.d * y.d;
  if (!x.ok || !y.ok) return false;
  const float sign = x.sign * y.sign;
  if (!st.antialiased) {
    F = sign;
    Fv = 1.0f;
    return true;
  }
  const float widened = x.len * y.len;
  if (widened == 0.0f) return false;
  F = sign * A / widened;
  Fv = A / widened;
  return true;
}

// The count stands only when the weight reaches 1e-32 and the minimum
// coverage of the rectangle's area; a NaN weight (an infinite rectangle in
// antialiased mode) gives no value either.
inline int covered(int count, float weight, float A, float minimum) {
  if (!(std::fabs(weight) >= 1e-32) || std::fabs(weight) < std::fabs(A) * minimum) return 0;
  return count;
}

// Isum2ldw after the unit-square shortcut, on prepared sides.
inline int isum_cell(const float *Data, int Dim_1, const DummyTest &dummy, const Settings &st,
              const Side &x, const Side &y, float &sum, float &weight) {
  sum = 0.0f;
  weight = 0.0f;
  float A, F, Fv;
  if (!factors(st, x, y, A, F, Fv)) return 0;
  float s = 0.0f, w = 0.0f;
  int count = 0;
  walk(Dim_1, x.s, y.s, [&](std::ptrdiff_t k, float e) {
    const float v = Data[k];
    if (dummy(v)) return;
    w += e;
    s += e * v;
    ++count;
  });
  sum = F * s;
  weight = F * w;
  return covered(count, weight, A, st.minimum);
}

}  // namespace ipol_detail
