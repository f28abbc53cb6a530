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

void GetLinearRange(CmdBlk *pcb, ImgHeadBlk ihb[], int OutCoordinate, int InCoordinate,
                    int OutImage, int MinImage, int MaxImage, int W1InI, float W1In, int W3InI,
                    float W3In, const float Off_1[], const float Ps_1[], const float Off_2[],
                    const float Ps_2[], float f1[], float f3[], float Df[], int *Imin, int *Imax,
                    float *Wmin, float *Wmax, float *DW, int mode) {
  constexpr const char *kRoutine = "GetLinearRange";
  const int testbit = pcb->TestBit;
  if (testbit)
    std::printf("%s : mode=%d (OutCoordinate %d, InCoordinate %d)\n", kRoutine, mode,
                OutCoordinate, InCoordinate);
  const float *off, *ps;
  coordinate_arrays(InCoordinate, "input", kRoutine, Off_1, Ps_1, Off_2, Ps_2, off, ps);
  *Imin = 0;
  *Imax = -1;
  *Wmin = *Wmax = *DW = 0.0f;

  // The world range.
  if (mode != 1 && mode != 2) {
    std::fprintf(stderr, "%s : undefined mode %d\n", kRoutine, mode);
    std::exit(-1);
  }
  if (OutImage >= 0) check_coordinate(OutCoordinate, "output", kRoutine);
  float W1, W3;
  if (mode == 1)
    GetSmallRectangle(pcb, ihb, OutCoordinate, InCoordinate, OutImage, MinImage, MaxImage, Off_1,
                      Ps_1, Off_2, Ps_2, &W1, &W3);
  else
    GetLargeRectangle(pcb, ihb, OutCoordinate, InCoordinate, OutImage, MinImage, MaxImage, Off_1,
                      Ps_1, Off_2, Ps_2, &W1, &W3);
  const float B1 = W1InI ? W1In : W1, B3 = W3InI ? W3In : W3;
  if (mode == 1) {  // narrowed to the given interval
    W1 = max2(W1, min2(B1, B3));
    W3 = min2(W3, max2(B1, B3));
  } else {  // widened to it
    W1 = min2(W1, min2(B1, B3));
    W3 = max2(W3, max2(B1, B3));
  }
  if (testbit && (W1InI || W3InI)) {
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

  // Snapped to the output's pixels.
  int n = 1;
  if (OutImage >= 0) {
    const float *ooff, *ops;
    coordinate_arrays(OutCoordinate, "output", kRoutine, Off_1, Ps_1, Off_2, Ps_2, ooff, ops);
    const int o = OutImage;
    const unsigned uo = static_cast<unsigned>(o);
    const float oo = ooff[o], op = ops[o];
    f1[o] = W1 / op - oo;
    f3[o] = W3 / op - oo;
    if (testbit > 1) {
      std::printf(" Begin intermediate results\n");
      std::printf("       W1 = %g,      W3 = %g\n", W1, W3);
      std::printf("  f1[%3u] = %g, f3[%3u] = %g\n", uo, f1[o], uo, f3[o]);
      std::printf(" End intermediate results\n");
    }
    if (std::isnan(f1[o]) || std::isnan(f3[o])) {
      // No number, no range (a pixel size of 0 gives 0 / 0): empty, and the
      // inputs keep the world range as it is.
      Df[o] = 0.0f;
    } else {
      // The first and last pixel whose cell lies at least partly inside; an
      // edge on a pixel border leaves out the pixel beyond it. Clamped in
      // floating point, so that infinite ends become ints safely.
      const float lo = min2(f1[o], f3[o]), hi = max2(f1[o], f3[o]);
      float fmin = std::floor(lo + 0.5f), fmax = std::ceil(hi - 0.5f);
      fmin = max2(fmin, 0.0f);
      fmax = min2(fmax, static_cast<float>(ihb[o].Dim[OutCoordinate]) - 1.0f);
      fmin = min2(fmin, kIndexLimit);
      fmax = max2(fmax, -kIndexLimit);
      f1[o] = fmin - 0.5f;
      f3[o] = fmax + 0.5f;
      W1 = (f1[o] + oo) * op;
      W3 = (f3[o] + oo) * op;
      *Imin = static_cast<int>(fmin);
      *Imax = static_cast<int>(fmax);
      *Wmin = (fmin + oo) * op;
      *Wmax = (fmax + oo) * op;
      n = *Imax - *Imin + 1;
      *DW = W3 - W1;
      Df[o] = f3[o] - f1[o];
      if (n > 1) {
        *DW /= static_cast<float>(n);
        Df[o] /= static_cast<float>(n);
      }
      if (testbit) {
        std::printf(" Output image\n");
        std::printf("         W1 = %g,      W3 = %g\n", W1, W3);
        std::printf("    f1[%3u] = %g, f3[%3u] = %g, Df[%3u] = %g\n", uo, f1[o], uo, f3[o], uo,
                    Df[o]);
        std::printf("  fmin      = %g, fmax    = %g\n", fmin, fmax);
        std::printf("  Imin      = %d, Imax    = %d\n", *Imin, *Imax);
        std::printf("       Wmin = %g,    Wmax = %g ,   DW = %g\n", *Wmin, *Wmax, *DW);
      }
    }
  }

  // Every input's pixel-index interval and step per output pixel.
  if (testbit) {
    std::printf(" Input images\n");
    std::printf("         W1 = %g,      W3 = %g\n", W1, W3);
  }
  for (int i = MinImage > 0 ? MinImage : 0; i <= MaxImage; ++i) {
    if (i == OutImage || ihb[i].DoNotScale) continue;
    f1[i] = W1 / ps[i] - off[i];
    f3[i] = W3 / ps[i] - off[i];
    const unsigned ui = static_cast<unsigned>(i);
    if (OutImage >= 0) {
      Df[i] = f3[i] - f1[i];
      if (n > 1) Df[i] /= static_cast<float>(n);
      if (testbit)
        std::printf("    f1[%3u] = %g, f3[%3u] = %g, Df[%3u] = %g\n", ui, f1[i], ui, f3[i], ui,
                    Df[i]);
    } else if (testbit) {
      std::printf("    f1[%3u] = %g, f3[%3u] = %g\n", ui, f1[i], ui, f3[i]);
    }
  }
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
