// Integration of an image over rectangles, weighting every pixel by the
// area it shares with the rectangle: without variances, and with variances
// under equal weighting and under inverse-variance weighting.
#include <cmath>
#include <cstddef>

#include "rylpack/ipol/ipol.h"
#include "rylpack/ipol/ipol_internal.h"

using namespace ipol_detail;

int Isum2ldw(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f1_1,
             float f1_2, float f3_1, float f3_2, float *sum, float *weight) {
  // A unit square overlaps its pixels by the bilinear weights at its centre.
  if (f3_1 - f1_1 == 1.0f && f3_2 - f1_2 == 1.0f)
    return Ipol2ldw(Data, Dim_1, Dim_2, Dummy, DDummy, f1_1 + 0.5f, f1_2 + 0.5f, sum, weight);
  *sum = 0.0f;
  *weight = 0.0f;
  if (!Data) return 0;
  const Settings st = settings();
  const DummyTest dummy(Dummy, DDummy);
  return isum_cell(Data, Dim_1, dummy, st, side(f1_1, f3_1, Dim_1, st.antialiased),
                   side(f1_2, f3_2, Dim_2, st.antialiased), *sum, *weight);
}

int Isum2ldwEe(const float *Data, const float *VarDat, int Dim_1, int Dim_2, float Dummy,
               float DDummy, float f1_1, float f1_2, float f3_1, float f3_2, float *sum,
               float *weight, float *varsum, float *varweight) {
  *sum = 0.0f;
  *weight = 0.0f;
  *varsum = VarDummy;
  *varweight = 0.0f;
  if (!Data) return 0;
  const Settings st = settings();
  const DummyTest dummy(Dummy, DDummy);
  const Side x = side(f1_1, f3_1, Dim_1, st.antialiased);
  const Side y = side(f1_2, f3_2, Dim_2, st.antialiased);
  float A, F, Fv;
  if (!factors(st, x, y, A, F, Fv)) return 0;
  float s = 0.0f, w = 0.0f, vs = 0.0f;
  int count = 0, varcount = 0;
  walk(Dim_1, x.s, y.s, [&](std::ptrdiff_t k, float e) {
    const float v = Data[k];
    if (dummy(v)) return;
    w += e;
    s += e * v;
    ++count;
    if (VarDat) {
      const float var = VarDat[k];
      if (var >= 0.0f) {
        vs += e * var;
        ++varcount;
      }
    }
  });
  *sum = F * s;
  *weight = F * w;
  // One pixel without variance leaves the whole sum without one.
  *varsum = varcount == count ? Fv * vs : VarDummy;
  *varweight = std::fabs(*weight);
  return covered(count, *weight, A, st.minimum);
}

int Isum2ldwEw(const float *Data, const float *VarDat, int Dim_1, int Dim_2, float Dummy,
               float DDummy, float f1_1, float f1_2, float f3_1, float f3_2, float *sum,
               float *weight, float *varsum, float *varweight) {
  // When no entry contributes (no variance image, only dummies or pixels
  // without variance) the average weight below would be 0/0; the outputs
  // then stay as written here: sum and weight 0, no variance.
  *sum = 0.0f;
  *weight = 0.0f;
  *varsum = VarDummy;
  *varweight = 0.0f;
  if (!Data || !VarDat) return 0;
  const Settings st = settings();
  const DummyTest dummy(Dummy, DDummy);
  const Side x = side(f1_1, f3_1, Dim_1, st.antialiased);
  const Side y = side(f1_2, f3_2, Dim_2, st.antialiased);
  float A, F, Fv;
  if (!factors(st, x, y, A, F, Fv)) return 0;
  // Plain sums take the pixels of variance 0, which weigh infinitely: once
  // one is met the weighted sums are dropped.
  bool weighted = true;
  int count = 0, varcount = 0;
  float s = 0.0f, w = 0.0f;
  int cntv = 0, varcntv = 0;
  float weightv = 0.0f, sumv = 0.0f, suminvvar = 0.0f, varsumv = 0.0f;
  walk(Dim_1, x.s, y.s, [&](std::ptrdiff_t k, float e) {
    const float v = Data[k];
    if (dummy(v)) return;
    const float var = VarDat[k];
    if (var == 0.0f) {
      ++count;
      ++varcount;
      w += e;
      s += e * v;
      weighted = false;
    } else if (weighted && var > 0.0f) {
      ++cntv;
      ++varcntv;
      const float q = e / var;
      weightv += q;
      sumv += q * v;
      suminvvar += 1.0f / var;
      varsumv += e;
    }
  });
  float vs = 0.0f;
  if (weighted) {
    if (cntv == 0) return 0;
    // Scaled by the mean inverse variance, so that weights stay areas when
    // all variances are equal.
    const float m = suminvvar / static_cast<float>(cntv);
    count = cntv;
    varcount = varcntv;
    s = sumv / m;
    w = weightv / m;
    vs = varsumv / m;
  }
  *sum = F * s;
  *weight = F * w;
  *varsum = varcount == count ? Fv * vs : VarDummy;
  *varweight = std::fabs(*weight);
  return covered(count, *weight, A, st.minimum);
}

int Isum2ldwE(const float *Data, const float *VarDat, int Dim_1, int Dim_2, float Dummy,
              float DDummy, float f1_1, float f1_2, float f3_1, float f3_2, float *sum,
              float *weight, float *varsum, float *varweight) {
  switch (Ipolweight(0)) {
    case IPOL_EQUAL:
      return Isum2ldwEe(Data, VarDat, Dim_1, Dim_2, Dummy, DDummy, f1_1, f1_2, f3_1, f3_2, sum,
                        weight, varsum, varweight);
    case IPOL_WEIGHTED:
      return Isum2ldwEw(Data, VarDat, Dim_1, Dim_2, Dummy, DDummy, f1_1, f1_2, f3_1, f3_2, sum,
                        weight, varsum, varweight);
    default:
      return 0;
  }
}
