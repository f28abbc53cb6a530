// Bilinear interpolation with and without dummies, and block binning.
#include <cmath>
#include <cstddef>

#include "rylpack/ipol/ipol.h"
#include "rylpack/ipol/ipol_internal.h"

using namespace ipol_detail;

// Sum and weight are cleared first. A null image, a NaN coordinate, or one whose floor lies
// outside [-1, dim - 1] therefore returns 0 with both at 0. Otherwise the result is the number of
// non-dummy neighbours inside the image, or 0 when |weight| is below the minimum coverage
// Ipolmin(-1.0f) yields; sum and weight are filled in either case.
int Ipol2ldw(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
             float f_2, float *sum, float *weight) {
  *sum = 0.0f;
  *weight = 0.0f;
  if (!Data) return 0;
  Neighbours x, y;
  if (!neighbours(f_1, Dim_1, x) || !neighbours(f_2, Dim_2, y)) return 0;
  return interpolate(Data, Dim_1, Dim_2, DummyTest(Dummy, DDummy), Ipolmin(-1.0f), x, y, *sum,
                     *weight);
}

int Ipol2ld(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
            float f_2, float *value) {
  float sum, weight;
  // With no value the unnormalised sum is returned as it is rather than divided by a weight that
  // may be tiny or 0.
  const int count = Ipol2ldw(Data, Dim_1, Dim_2, Dummy, DDummy, f_1, f_2, &sum, &weight);
  *value = count ? sum / weight : sum;
  return count;
}

int Ipol2d(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
           float f_2, float *value) {
  return Ipol2ld(Data, Dim_1, Dim_2, Dummy, DDummy, f_1, f_2, value);
}

void Ipol2(const float *Data, int Dim_1, int /*Dim_2*/, float f_1, float f_2, float *value) {
  // The same neighbours and weights as Ipol2ldw; the caller vouches for the
  // range, so nothing is checked.
  const float fl_1 = floor_exact(f_1), fl_2 = floor_exact(f_2);
  Neighbours x, y;
  x.i = static_cast<int>(fl_1);
  y.i = static_cast<int>(fl_2);
  const float r_1 = f_1 - fl_1, r_2 = f_2 - fl_2;
  x.two = !(static_cast<double>(r_1) < IPOLEPS);
  y.two = !(static_cast<double>(r_2) < IPOLEPS);
  x.a0 = x.two ? 1.0f - r_1 : 1.0f;
  y.a0 = y.two ? 1.0f - r_2 : 1.0f;
  x.a1 = r_1;
  y.a1 = r_2;
  // No bounds or dummy check is made. With a fraction below IPOLEPS the second column or row is
  // never read, so a point exactly on the last pixel reads only that pixel.
  const float *p = ABSPTR(Data, Dim_1, x.i, y.i);
  float sum = 0.0f, weight = 0.0f;
  auto add = [&](const float *q, float w) {
    weight += w;
    sum += w * *q;
  };
  add(p, x.a0 * y.a0);
  if (x.two) add(NEXTCOL(p), x.a1 * y.a0);
  if (y.two) {
    add(NEXTROW(p, Dim_1), x.a0 * y.a1);
    if (x.two) add(NEXTCOLROW(p, Dim_1), x.a1 * y.a1);
  }
  *value = sum / weight;
}

// The sizes are first set to the input's, so every early return reports them unchanged; only after
// writing do they become the binned sizes.
void IpolRebin2(const float *Data, int Dim_1, int Dim_2, float *DataOut, int *pOutDim_1,
                int *pOutDim_2, float Dummy, float DDummy, int Bin_1, int Bin_2, int Average) {
  *pOutDim_1 = Dim_1;
  *pOutDim_2 = Dim_2;
  if (Bin_1 < 1) Bin_1 = 1;
  if (Bin_2 < 1) Bin_2 = 1;
  if (!DataOut || !Data || (Bin_1 == 1 && Bin_2 == 1 && DataOut == Data)) return;
  // Trailing pixels that fill no whole block are dropped: 5 columns in bins of 2 give 2. Output
  // rows are packed with stride out_1.
  const int out_1 = Dim_1 > 0 ? Dim_1 / Bin_1 : 0;
  const int out_2 = Dim_2 > 0 ? Dim_2 / Bin_2 : 0;
  const DummyTest dummy(Dummy, DDummy);
  // Output element k is written only after its block is read, and every
  // later block starts beyond k, so DataOut may be Data.
  float *out = DataOut;
  for (int k_2 = 0; k_2 < out_2; ++k_2) {
    for (int k_1 = 0; k_1 < out_1; ++k_1) {
      const float *block = ABSPTR(Data, Dim_1, static_cast<std::ptrdiff_t>(k_1) * Bin_1,
                                  static_cast<std::ptrdiff_t>(k_2) * Bin_2);
      // A block of only dummies yields Dummy; otherwise its non-dummy values are summed and, with
      // Average, divided by their number.
      float sum = 0.0f;
      int count = 0;
      for (int j = 0; j < Bin_2; ++j, block = NEXTROW(block, Dim_1)) {
        for (int i = 0; i < Bin_1; ++i) {
          const float v = block[i];
          if (dummy(v)) continue;
          sum += v;
          ++count;
        }
      }
      *out++ = count == 0 ? Dummy : Average ? sum / static_cast<float>(count) : sum;
    }
  }
  *pOutDim_1 = Dim_1 / Bin_1;
  *pOutDim_2 = Dim_2 / Bin_2;
}
