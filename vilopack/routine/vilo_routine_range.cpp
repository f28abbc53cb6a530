// The world range a computation covers along one coordinate and, for every
// image, the pixel-index interval and step of one output pixel.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "vilopack/routine/vilo_routine.h"
#include "vilopack/routine/vilo_routine_internal.h"

using namespace vilo_routine_detail;

namespace {

// Ends of pixel runs beyond this are no pixels of any image; clamping to it
// keeps every index a float can name convertible to int.
constexpr float kIndexLimit = 1073741824.0f;  // 2^30

// The extent of block i along a coordinate of size dim, lower end first.
void extent(rlong dim, float off, float ps, float &lo, float &hi) {
  const float a = (-0.5f + off) * ps;
  const float b = (static_cast<float>(dim) - 0.5f + off) * ps;
  lo = a < b ? a : b;
  hi = a < b ? b : a;
}

// The union (large) or intersection of the extents.
void rectangle(const char *routine, bool large, ImgHeadBlk ihb[], int OutCoordinate,
               int InCoordinate, int OutImage, int MinImage, int MaxImage, const float Off_1[],
               const float Ps_1[], const float Off_2[], const float Ps_2[], float *W1,
               float *W3) {
  const float *off, *ps;
  coordinate_arrays(InCoordinate, "input", routine, Off_1, Ps_1, Off_2, Ps_2, off, ps);
  const int first = MinImage > 0 ? MinImage : 0;
  float w1, w3;
  if (OutImage < 0) {
    extent(ihb[first].Dim[InCoordinate], off[first], ps[first], w1, w3);
  } else {
    const float *ooff, *ops;
    coordinate_arrays(OutCoordinate, "output", routine, Off_1, Ps_1, Off_2, Ps_2, ooff, ops);
    extent(ihb[OutImage].Dim[OutCoordinate], ooff[OutImage], ops[OutImage], w1, w3);
  }
  for (int i = first; i <= MaxImage; ++i) {
    if (i == OutImage || ihb[i].DoNotScale) continue;
    float lo, hi;
    extent(ihb[i].Dim[InCoordinate], off[i], ps[i], lo, hi);
    if (large) {
      if (lo < w1) w1 = lo;
      if (hi > w3) w3 = hi;
    } else {
      if (lo > w1) w1 = lo;
      if (hi < w3) w3 = hi;
    }
  }
  *W1 = w1;
  *W3 = w3;
}

float min2(float a, float b) { return a < b ? a : b; }
float max2(float a, float b) { return a > b ? a : b; }

}  // namespace

void GetLargeRectangle(CmdBlk * /*pcb*/, ImgHeadBlk ihb[], int OutCoordinate, int InCoordinate,
                       int OutImage, int MinImage, int MaxImage, const float Off_1[],
                       const float Ps_1[], const float Off_2[], const float Ps_2[], float *W1,
                       float *W3) {
  rectangle("GetLargeRectangle", true, ihb, OutCoordinate, InCoordinate, OutImage, MinImage,
            MaxImage, Off_1, Ps_1, Off_2, Ps_2, W1, W3);
}

void GetSmallRectangle(CmdBlk * /*pcb*/, ImgHeadBlk ihb[], int OutCoordinate, int InCoordinate,
                       int OutImage, int MinImage, int MaxImage, const float Off_1[],
                       const float Ps_1[], const float Off_2[], const float Ps_2[], float *W1,
                       float *W3) {
  rectangle("GetSmallRectangle", false, ihb, OutCoordinate, InCoordinate, OutImage, MinImage,
            MaxImage, Off_1, Ps_1, Off_2, Ps_2, W1, W3);
}

namespace {

// One GetLinearRange call's images and geometry, as its steps share them.
struct RangeCall {
  CmdBlk *pcb;
  ImgHeadBlk *ihb;
  int OutCoordinate, InCoordinate, OutImage, MinImage, MaxImage;
  const float *Off_1, *Ps_1, *Off_2, *Ps_2;
  int testbit;
};

// The given bounds, for the diagnostics.
void show_bounds(int W1InI, float W1In, int W3InI, float W3In) {
  std::printf("W1In = ");
  if (W1InI)
    std::printf("%g, ", W1In);
  else
    std::printf("(none), ");
  std::printf("W3In = ");
  if (W3InI)
    std::printf("%g, ", W3In);
  else
    std::printf("(none) ");
  std::printf("\n");
}

// The world range [W1, W3]: in mode 1 the small rectangle of the images
// narrowed to the given bounds, in mode 2 the large one widened to them.
void world_range(const RangeCall &c, int W1InI, float W1In, int W3InI, float W3In, int mode,
                 float &W1, float &W3) {
  if (mode == 1)
    GetSmallRectangle(c.pcb, c.ihb, c.OutCoordinate, c.InCoordinate, c.OutImage, c.MinImage,
                      c.MaxImage, c.Off_1, c.Ps_1, c.Off_2, c.Ps_2, &W1, &W3);
  else
    GetLargeRectangle(c.pcb, c.ihb, c.OutCoordinate, c.InCoordinate, c.OutImage, c.MinImage,
                      c.MaxImage, c.Off_1, c.Ps_1, c.Off_2, c.Ps_2, &W1, &W3);
  const float B1 = W1InI ? W1In : W1, B3 = W3InI ? W3In : W3;
  if (mode == 1) {  // narrowed to the given interval
    W1 = max2(W1, min2(B1, B3));
    W3 = min2(W3, max2(B1, B3));
  } else {  // widened to it
    W1 = min2(W1, min2(B1, B3));
    W3 = max2(W3, max2(B1, B3));
  }
  if (c.testbit && (W1InI || W3InI)) show_bounds(W1InI, W1In, W3InI, W3In);
}

// What snapping the range to the output's pixels gives besides f1, f3, Df
// of the output.
struct Snapped {
  int Imin = 0, Imax = -1;
  float Wmin = 0, Wmax = 0, DW = 0;
  int n = 1;  // output pixels in the range (1 when there are none)
};

// Snaps [W1, W3] to the pixels of output c.OutImage along c.OutCoordinate:
// the first and last output pixel whose cell lies at least partly inside,
// and W1, W3 moved to their outer edges. A range that is no number stays
// as it is and is empty.
Snapped snap_to_output(const RangeCall &c, float &W1, float &W3, float f1[], float f3[],
                       float Df[]) {
  constexpr const char *kRoutine = "GetLinearRange";
  Snapped s;
  const float *ooff, *ops;
  coordinate_arrays(c.OutCoordinate, "output", kRoutine, c.Off_1, c.Ps_1, c.Off_2, c.Ps_2, ooff,
                    ops);
  const int o = c.OutImage;
  const unsigned uo = static_cast<unsigned>(o);
  const float oo = ooff[o], op = ops[o];
  f1[o] = W1 / op - oo;
  f3[o] = W3 / op - oo;
  if (c.testbit > 1) {
    std::printf(" Begin intermediate results\n");
    std::printf("       W1 = %g,      W3 = %g\n", W1, W3);
    std::printf("  f1[%3u] = %g, f3[%3u] = %g\n", uo, f1[o], uo, f3[o]);
    std::printf(" End intermediate results\n");
  }
  if (std::isnan(f1[o]) || std::isnan(f3[o])) {
    // No number, no range (a pixel size of 0 gives 0 / 0): empty, and the
    // inputs keep the world range as it is.
    Df[o] = 0.0f;
    return s;
  }
  // An edge on a pixel border leaves out the pixel beyond it. Clamped in
  // floating point, so that infinite ends become ints safely.
  const float lo = min2(f1[o], f3[o]), hi = max2(f1[o], f3[o]);
  float fmin = std::floor(lo + 0.5f), fmax = std::ceil(hi - 0.5f);
  fmin = max2(fmin, 0.0f);
  fmax = min2(fmax, static_cast<float>(c.ihb[o].Dim[c.OutCoordinate]) - 1.0f);
  fmin = min2(fmin, kIndexLimit);
  fmax = max2(fmax, -kIndexLimit);
  f1[o] = fmin - 0.5f;
  f3[o] = fmax + 0.5f;
  W1 = (f1[o] + oo) * op;
  W3 = (f3[o] + oo) * op;
  s.Imin = static_cast<int>(fmin);
  s.Imax = static_cast<int>(fmax);
  s.Wmin = (fmin + oo) * op;
  s.Wmax = (fmax + oo) * op;
  s.n = s.Imax - s.Imin + 1;
  s.DW = W3 - W1;
  Df[o] = f3[o] - f1[o];
  if (s.n > 1) {
    s.DW /= static_cast<float>(s.n);
    Df[o] /= static_cast<float>(s.n);
  }
  if (c.testbit) {
    std::printf(" Output image\n");
    std::printf("         W1 = %g,      W3 = %g\n", W1, W3);
    std::printf("    f1[%3u] = %g, f3[%3u] = %g, Df[%3u] = %g\n", uo, f1[o], uo, f3[o], uo,
                Df[o]);
    std::printf("  fmin      = %g, fmax    = %g\n", fmin, fmax);
    std::printf("  Imin      = %d, Imax    = %d\n", s.Imin, s.Imax);
    std::printf("       Wmin = %g,    Wmax = %g ,   DW = %g\n", s.Wmin, s.Wmax, s.DW);
  }
  return s;
}

// Every input's pixel-index interval of [W1, W3] and, with an output of n
// pixels, its step per output pixel.
void input_steps(const RangeCall &c, const float *off, const float *ps, float W1, float W3, int n,
                 float f1[], float f3[], float Df[]) {
  if (c.testbit) {
    std::printf(" Input images\n");
    std::printf("         W1 = %g,      W3 = %g\n", W1, W3);
  }
  for (int i = c.MinImage > 0 ? c.MinImage : 0; i <= c.MaxImage; ++i) {
    if (i == c.OutImage || c.ihb[i].DoNotScale) continue;
    f1[i] = W1 / ps[i] - off[i];
    f3[i] = W3 / ps[i] - off[i];
    const unsigned ui = static_cast<unsigned>(i);
    if (c.OutImage >= 0) {
      Df[i] = f3[i] - f1[i];
      if (n > 1) Df[i] /= static_cast<float>(n);
      if (c.testbit)
        std::printf("    f1[%3u] = %g, f3[%3u] = %g, Df[%3u] = %g\n", ui, f1[i], ui, f3[i], ui,
                    Df[i]);
    } else if (c.testbit) {
      std::printf("    f1[%3u] = %g, f3[%3u] = %g\n", ui, f1[i], ui, f3[i]);
    }
  }
}

}  // namespace

void GetLinearRange(CmdBlk *pcb, ImgHeadBlk ihb[], int OutCoordinate, int InCoordinate,
                    int OutImage, int MinImage, int MaxImage, int W1InI, float W1In, int W3InI,
                    float W3In, const float Off_1[], const float Ps_1[], const float Off_2[],
                    const float Ps_2[], float f1[], float f3[], float Df[], int *Imin, int *Imax,
                    float *Wmin, float *Wmax, float *DW, int mode) {
  constexpr const char *kRoutine = "GetLinearRange";
  const RangeCall c = {pcb,      ihb,   OutCoordinate, InCoordinate, OutImage, MinImage,
                       MaxImage, Off_1, Ps_1,          Off_2,        Ps_2,     pcb->TestBit};
  if (c.testbit)
    std::printf("%s : mode=%d (OutCoordinate %d, InCoordinate %d)\n", kRoutine, mode,
                OutCoordinate, InCoordinate);
  const float *off, *ps;
  coordinate_arrays(InCoordinate, "input", kRoutine, Off_1, Ps_1, Off_2, Ps_2, off, ps);
  *Imin = 0;
  *Imax = -1;
  *Wmin = *Wmax = *DW = 0.0f;
  if (mode != 1 && mode != 2) {
    std::fprintf(stderr, "%s : undefined mode %d\n", kRoutine, mode);
    std::exit(-1);
  }
  if (OutImage >= 0) check_coordinate(OutCoordinate, "output", kRoutine);

  float W1, W3;
  world_range(c, W1InI, W1In, W3InI, W3In, mode, W1, W3);
  int n = 1;
  if (OutImage >= 0) {
    const Snapped s = snap_to_output(c, W1, W3, f1, f3, Df);
    *Imin = s.Imin;
    *Imax = s.Imax;
    *Wmin = s.Wmin;
    *Wmax = s.Wmax;
    *DW = s.DW;
    n = s.n;
  }
  input_steps(c, off, ps, W1, W3, n, f1, f3, Df);
}

void GetImageRange(CmdBlk *pcb, ImgHeadBlk ihb[], int MinImage, int MaxImage, const float Off_1[],
                   const float Off_2[], const float Ps_1[], const float Ps_2[], float f1_1[],
                   float f3_1[], float Df_1[], float f1_2[], float f3_2[], float Df_2[],
                   int *Imin_1, int *Imax_1, int *Imin_2, int *Imax_2, float *Wmin_1,
                   float *Wmax_1, float *DW_1, float *Wmin_2, float *Wmax_2, float *DW_2,
                   int mode) {
  GetLinearRange(pcb, ihb, 1, 1, 0, MinImage, MaxImage, 0, 0.0f, 0, 0.0f, Off_1, Ps_1, Off_2,
                 Ps_2, f1_1, f3_1, Df_1, Imin_1, Imax_1, Wmin_1, Wmax_1, DW_1, mode);
  GetLinearRange(pcb, ihb, 2, 2, 0, MinImage, MaxImage, 0, 0.0f, 0, 0.0f, Off_1, Ps_1, Off_2,
                 Ps_2, f1_2, f3_2, Df_2, Imin_2, Imax_2, Wmin_2, Wmax_2, DW_2, mode);
}
