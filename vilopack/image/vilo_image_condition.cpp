// Conditioning of an image's pixel values: clipping, gnawing, binning,
// factor and constant, and condition_2d, which runs them (with the two
// expression steps of vilo_image_program.cpp) in their fixed order.
//
// Every step is one pass over the arrays, in place. The arithmetic is float
// throughout and fixed in its order, so that a conditioned image is the same
// to the bit on every machine: clip bounds and `constant + factor * v` are
// single float operations (the build forbids contraction into fused
// multiply-adds), a bin block is summed row by row with coordinate 1
// fastest before one division.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

using vilo_image_detail::pixel_count;
using vilo_image_detail::kModule;

namespace {

// ----------------------------------------------------------------- clip

// Both bounds are always applied: an unused bound is an infinity, which no
// value passes (NaN passes neither). Written without branches so that the
// compiler can vectorise the pass.
template <bool Var>
void clip_dummy(float *data, float *vardat, std::size_t n, const DummyTest dt, float lo,
                float hi) {
  for (std::size_t i = 0; i < n; ++i) {
    const float v = data[i];
    const bool keep = dt.near(v);
    // A value clipped below becomes the dummy, which the upper bound skips.
    const bool clipped = !keep && (v < lo || v > hi);
    data[i] = clipped ? dt.dummy : v;
    if constexpr (Var) vardat[i] = clipped ? VarDummy : vardat[i];
  }
}

template <bool Var>
void clip_bounds(float *data, float *vardat, std::size_t n, float lo, float hi) {
  for (std::size_t i = 0; i < n; ++i) {
    float v = data[i];
    const bool below = v < lo;
    v = below ? lo : v;
    const bool above = v > hi;  // a lower bound above the upper one ends at the upper
    v = above ? hi : v;
    data[i] = v;
    if constexpr (Var) vardat[i] = below || above ? VarDummy : vardat[i];
  }
}

// ----------------------------------------------------------------- gnaw

// a * b <= c * d for unsigned 64-bit factors, exactly: the products may
// need 128 bits (radii up to 2^31 - 1 give factors up to 2^62).
struct U128 {
  std::uint64_t hi, lo;
};
U128 mul_64(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const std::uint64_t mid = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return U128{p11 + (p01 >> 32) + (p10 >> 32) + (mid >> 32), (mid << 32) | (p00 & 0xffffffffu)};
}
bool product_le(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  const U128 x = mul_64(a, b), y = mul_64(c, d);
  return x.hi < y.hi || (x.hi == y.hi && x.lo <= y.lo);
}

// Half widths of the gnaw ellipse, row by row: w[k] for k = 0 .. size-1 is
// the greatest j <= min(g1, limit) with j^2 B + k^2 A <= A B, where
// A = g1^2 + 1 and B = g2^2 + 1, and k <= g2. Pixels beyond `limit` along
// coordinate 1 are outside the image anyway.
void ellipse_widths(std::uint64_t g1, std::uint64_t g2, std::uint64_t limit, rlong *w,
                    std::size_t size) {
  const std::uint64_t A = g1 * g1 + 1, B = g2 * g2 + 1;
  const std::uint64_t jmax = std::min(g1, limit);
  for (std::size_t k = 0; k < size; ++k) {
    const std::uint64_t R = B - static_cast<std::uint64_t>(k) * k;  // >= 1 as k <= g2
    // j^2 B <= A R: start near sqrt(A R / B) and settle exactly.
    auto inside = [&](std::uint64_t j) { return product_le(j * j, B, A, R); };
    const double guess = std::sqrt(static_cast<double>(A) * static_cast<double>(R) /
                                   static_cast<double>(B));
    std::uint64_t j = std::min(jmax, static_cast<std::uint64_t>(guess));
    while (j > 0 && !inside(j)) --j;
    while (j < jmax && inside(j + 1)) ++j;
    w[k] = static_cast<rlong>(j);
  }
}

// ---------------------------------------------------------------- rebin

// B1 is the bin along coordinate 1 when known at compile time (the common
// 2, whose inner loop then unrolls), or 0 for `bin_1`. Bins are at least 1.
template <bool Var, int B1>
void rebin(const float *dataIn, float *dataOut, const float *vardatIn, float *vardatOut,
           rlong *dim_1, rlong *dim_2, const DummyTest dt, rlong bin_1, rlong b2, bool ave) {
  const rlong b1 = B1 > 0 ? B1 : bin_1;
  const rlong d1 = std::max<rlong>(0, *dim_1), d2 = std::max<rlong>(0, *dim_2);
  const rlong n1 = d1 / b1, n2 = d2 / b2;
  const std::size_t row = static_cast<std::size_t>(d1);
  // Output pixel o never lies beyond the first input pixel of its block,
  // and every later block reads only beyond that: writing o in place loses
  // nothing still to be read.
  std::size_t o = 0;
  for (rlong k2 = 0; k2 < n2; ++k2) {
    const std::size_t base2 = static_cast<std::size_t>(k2) * static_cast<std::size_t>(b2) * row;
    for (rlong k1 = 0; k1 < n1; ++k1, ++o) {
      const std::size_t base = base2 + static_cast<std::size_t>(k1) * static_cast<std::size_t>(b1);
      float sum = 0.0f, varsum = 0.0f;
      std::uint64_t count = 0;
      for (rlong j2 = 0; j2 < b2; ++j2) {
        const std::size_t at = base + static_cast<std::size_t>(j2) * row;
        const float *v = dataIn + at;
        for (rlong j1 = 0; j1 < b1; ++j1) {
          if (dt(v[j1])) continue;
          sum += v[j1];
          ++count;
          if constexpr (Var) {
            const float s = vardatIn[at + static_cast<std::size_t>(j1)];
            varsum += s < 0.0f ? 0.0f : s;
          }
        }
      }
      float value = dt.dummy, variance = VarDummy;
      if (count > 0) {
        value = ave ? sum / static_cast<float>(count) : sum;
        // count^2 exactly, rounded once to float.
        variance = ave ? varsum / static_cast<float>(count * count) : varsum;
      }
      dataOut[o] = value;
      if constexpr (Var) vardatOut[o] = variance;
    }
  }
  *dim_1 = n1;
  *dim_2 = n2;
}

template <bool Var>
void rebin_any(const float *dataIn, float *dataOut, const float *vardatIn, float *vardatOut,
               rlong *dim_1, rlong *dim_2, const DummyTest dt, rlong bin_1, rlong bin_2,
               bool ave) {
  const rlong b1 = std::max<rlong>(1, bin_1), b2 = std::max<rlong>(1, bin_2);
  if (b1 == 1 && b2 == 1 && dataIn == dataOut && (!Var || vardatIn == vardatOut)) return;
  if (b1 == 2)
    rebin<Var, 2>(dataIn, dataOut, vardatIn, vardatOut, dim_1, dim_2, dt, b1, b2, ave);
  else
    rebin<Var, 0>(dataIn, dataOut, vardatIn, vardatOut, dim_1, dim_2, dt, b1, b2, ave);
}

void print_step(int TestBit, const char *line) {
  if (TestBit >= 2) std::printf("%s\n", line);
}

}  // namespace

void clip_data_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                  float minclip, int minclipI, float maxclip, int maxclipI) {
  if (!data || (!minclipI && !maxclipI)) return;
  const std::size_t n = pixel_count(dim_1, dim_2);
  const float inf = std::numeric_limits<float>::infinity();
  const float lo = minclipI ? minclip : -inf, hi = maxclipI ? maxclip : inf;
  const DummyTest dt(dummy, ddummy);
  if (dt.defined) {
    if (vardat) clip_dummy<true>(data, vardat, n, dt, lo, hi);
    else clip_dummy<false>(data, nullptr, n, dt, lo, hi);
  } else {
    if (vardat) clip_bounds<true>(data, vardat, n, lo, hi);
    else clip_bounds<false>(data, nullptr, n, lo, hi);
  }
}

void gnaw_data_2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                  rlong gnaw_1, rlong gnaw_2, int *pstatus) {
  *pstatus = Success;
  SetViloError(kModule, "gnaw_data_2d", nullptr);
  const rlong g1 = std::max<rlong>(0, gnaw_1), g2 = std::max<rlong>(0, gnaw_2);
  const std::size_t n = pixel_count(dim_1, dim_2);
  const DummyTest dt(dummy, ddummy);
  // Without a defined dummy there is nothing to widen.
  if ((g1 < 1 && g2 < 1) || !data || n == 0 || !dt.defined) return;

  // Every pixel is marked before any is changed, so that the new dummies do
  // not spread further in the same call.
  const std::size_t rows = static_cast<std::size_t>(std::min(g2, dim_2 - 1)) + 1;
  std::unique_ptr<unsigned char[]> marks;
  std::unique_ptr<rlong[]> width;
  try {
    marks = std::make_unique<unsigned char[]>(n);  // all 0
    width = std::make_unique<rlong[]>(rows);
  } catch (const std::bad_alloc &) {  // also std::bad_array_new_length
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  ellipse_widths(static_cast<std::uint64_t>(g1), static_cast<std::uint64_t>(g2),
                 static_cast<std::uint64_t>(dim_1 - 1), width.get(), rows);

  const std::size_t d1 = static_cast<std::size_t>(dim_1);
  auto is_dummy = [&](rlong i1, rlong i2) {
    return dt.near(data[static_cast<std::size_t>(i2) * d1 + static_cast<std::size_t>(i1)]);
  };
  for (rlong i2 = 0; i2 < dim_2; ++i2) {
    for (rlong i1 = 0; i1 < dim_1; ++i1) {
      if (!is_dummy(i1, i2)) continue;
      // A dummy whose neighbours along the gnawed axes (inside the image)
      // are all dummies marks only itself: any other pixel of its ellipse
      // lies in the ellipse of the neighbour one step towards it, and
      // stepping on towards that pixel ends at a dummy on the border of the
      // region, which marks it. Inside large dummy regions only the border
      // does the work.
      bool inner = true;
      auto look = [&](rlong j1, rlong j2) {
        if (j1 >= 0 && j1 < dim_1 && j2 >= 0 && j2 < dim_2) inner = inner && is_dummy(j1, j2);
      };
      if (g1 >= 1) {
        look(i1 - 1, i2);
        look(i1 + 1, i2);
      }
      if (g2 >= 1) {
        look(i1, i2 - 1);
        look(i1, i2 + 1);
      }
      if (inner) {
        marks[static_cast<std::size_t>(i2) * d1 + static_cast<std::size_t>(i1)] = 1;
        continue;
      }

      // 64 bits: i2 + g2 may pass the 32-bit range.
      const rlong lo2 = static_cast<rlong>(std::max<std::int64_t>(0, std::int64_t{i2} - g2));
      const rlong hi2 =
          static_cast<rlong>(std::min<std::int64_t>(dim_2 - 1, std::int64_t{i2} + g2));
      for (rlong j2 = lo2; j2 <= hi2; ++j2) {
        const rlong w = width[static_cast<std::size_t>(j2 > i2 ? j2 - i2 : i2 - j2)];
        const rlong lo1 = static_cast<rlong>(std::max<std::int64_t>(0, std::int64_t{i1} - w));
        const rlong hi1 =
            static_cast<rlong>(std::min<std::int64_t>(dim_1 - 1, std::int64_t{i1} + w));
        std::memset(marks.get() + static_cast<std::size_t>(j2) * d1 + static_cast<std::size_t>(lo1),
                    1, static_cast<std::size_t>(hi1 - lo1 + 1));
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!marks[i]) continue;
    data[i] = dummy;
    if (vardat) vardat[i] = VarDummy;
  }
}

void rebin_data_2d(float *dataIn, float *dataOut, float *vardatIn, float *vardatOut, rlong *dim_1,
                   rlong *dim_2, float dummy, float ddummy, rlong bin_1, rlong bin_2, rlong ave) {
  if (!dataIn || !dataOut || !dim_1 || !dim_2) return;
  const DummyTest dt(dummy, ddummy);
  if (vardatIn && vardatOut)
    rebin_any<true>(dataIn, dataOut, vardatIn, vardatOut, dim_1, dim_2, dt, bin_1, bin_2,
                    ave != 0);
  else
    rebin_any<false>(dataIn, dataOut, nullptr, nullptr, dim_1, dim_2, dt, bin_1, bin_2,
                     ave != 0);
}

void rebin_float_2d(float *dataIn, float *dataOut, rlong *dim_1, rlong *dim_2, float dummy,
                    float ddummy, rlong bin_1, rlong bin_2, rlong ave) {
  rebin_data_2d(dataIn, dataOut, nullptr, nullptr, dim_1, dim_2, dummy, ddummy, bin_1, bin_2, ave);
}

void transform_float_2d(float *data, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                        float factor, float constant) {
  if (!data) return;
  if (std::fabs(static_cast<double>(factor) - 1.0) <= 1e-9 &&
      std::fabs(static_cast<double>(constant)) <= 1e-30)
    return;
  const std::size_t n = pixel_count(dim_1, dim_2);
  const DummyTest dt(dummy, ddummy);
  if (dt.defined) {
    for (std::size_t i = 0; i < n; ++i) {
      const float v = data[i];
      data[i] = dt.near(v) ? v : constant + factor * v;
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) data[i] = constant + factor * data[i];
  }
}

void condition_2d(ImgHeadBlk *pihb, IO_float MinClip, IO_float MaxClip, IO_long Gnaw_1,
                  IO_long Gnaw_2, IO_long Bin_1, IO_long Bin_2, IO_prog Val, IO_prog ErrVal,
                  IO_float Factor, IO_float Const, IO_long Ave, int Simulate, int TestBit,
                  int *pstatus) {
  *pstatus = Success;
  SetViloError(kModule, "condition_2d", nullptr);
  if (!pihb) {
    *pstatus = Failed;
    return;
  }
  ImgHeadBlk &b = *pihb;
  const float dummy = b.Dummy.V, ddummy = b.DDummy.V;

  if ((MinClip.I || MaxClip.I) && !Simulate) {
    print_step(TestBit, " --- clip_data_2d");
    clip_data_2d(b.Data, b.VarDat, b.Dim[1], b.Dim[2], dummy, ddummy, MinClip.V, MinClip.I,
                 MaxClip.V, MaxClip.I);
  }

  if ((Gnaw_1.I || Gnaw_2.I) && !Simulate) {
    print_step(TestBit, " --- gnaw_data_2d");
    gnaw_data_2d(b.Data, b.VarDat, b.Dim[1], b.Dim[2], dummy, ddummy, Gnaw_1.V, Gnaw_2.V,
                 pstatus);
    if (*pstatus != Success) return;
  }

  const rlong bin_1 = Bin_1.I ? std::max<rlong>(1, Bin_1.V) : 1;
  const rlong bin_2 = Bin_2.I ? std::max<rlong>(1, Bin_2.V) : 1;
  if (bin_1 >= 2 || bin_2 >= 2) {
    if (Simulate) {
      b.Dim[1] /= bin_1;
      b.Dim[2] /= bin_2;
    } else if (b.VarDat) {
      print_step(TestBit, " --- rebin_data_2d");
      rebin_data_2d(b.Data, b.Data, b.VarDat, b.VarDat, &b.Dim[1], &b.Dim[2], dummy, ddummy,
                    bin_1, bin_2, Ave.V);
    } else {
      print_step(TestBit, " --- rebin_float_2d");
      rebin_float_2d(b.Data, b.Data, &b.Dim[1], &b.Dim[2], dummy, ddummy, bin_1, bin_2, Ave.V);
    }
    // The geometry follows the binning, simulated or not: a binned pixel
    // covers bin_c unbinned ones, and coordinates in pixels shrink with it.
    const rlong bins[3] = {1, bin_1, bin_2};
    for (int c = 1; c <= 2; ++c) {
      const float f = static_cast<float>(bins[c]);
      b.Offset[c].V = b.Offset[c].V / f;
      b.BinSiz[c].V = b.BinSiz[c].V * f;
      b.BinSiz[c].I = 1;
      b.PixSiz[c].V = b.PixSiz[c].V * f;
      b.Center[c].V = b.Center[c].V / f;
    }
  }

  if (Val.I && !Simulate) {
    print_step(TestBit, " --- prog_data_2d");
    prog_data_2d(b.Data, b.VarDat, b.Dim[1], b.Dim[2], dummy, ddummy, Val.V, pstatus);
    if (*pstatus != Success) return;
  }

  if (b.VarDat && ErrVal.I && !Simulate) {
    print_step(TestBit, " --- prog_vardat_2d");
    prog_vardat_2d(b.Data, b.VarDat, b.Dim[1], b.Dim[2], dummy, ddummy, ErrVal.V, pstatus);
    if (*pstatus != Success) return;
  }

  if ((Factor.I || Const.I) && !Simulate) {
    print_step(TestBit, " --- transform_float_2d");
    transform_float_2d(b.Data, b.Dim[1], b.Dim[2], dummy, ddummy, Factor.V, Const.V);
    if (b.VarDat) {
      print_step(TestBit, " --- transform_float_2d variance array");
      // Variances scale with the square of the factor; the variance dummy
      // (-1 within 0.1) stays.
      const float square = Factor.V * Factor.V;
      transform_float_2d(b.VarDat, b.Dim[1], b.Dim[2], VarDummy, 0.1f, square, 0.0f);
    }
  }
}
