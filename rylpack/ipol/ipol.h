// Interpolation and pixel-area integration of float images, with the
// process-wide settings they read: interpolation mode, weighting method and
// minimum coverage.
//
// Images are Dim_1 x Dim_2 floats, coordinate 1 running fastest. Positions
// are pixel indices: pixel (i_1, i_2) has its centre at (i_1, i_2) and covers
// [i_1 - 0.5, i_1 + 0.5) x [i_2 - 0.5, i_2 + 0.5). Pixels holding the dummy
// (DUMMY of reference.h) are left out of every sum; a negative variance
// means the pixel has none, and a missing variance image means no pixel has.
//
// The routines return sums and weights, not averages: the caller decides
// between the integral (sum), the average (sum / weight) and, for
// variances, the variance of the sum or of the average. The returned count
// says only one thing: 0 means there is no valid value. Nothing here fails
// otherwise; bad rectangles, missing data and too little coverage give 0.
//
// Sums are accumulated in single precision, one addition per entry in a
// fixed order, so that results are the same to the bit on every build.
//
// Process-wide state: the three settings, nothing else. The integration
// and interpolation routines only read them and may run in several threads
// at once (the band programs sum the rows of an image in parts that way);
// setting one (Ipolmode, Ipolweight, Ipolmin with a value to set) must not
// happen while any routine of the module runs in another thread.
#pragma once

#include <cstddef>

enum IpolMode : int { IPOL_NORMAL = 1, IPOL_ANTIALIASED = 2 };
enum IpolWeight : int { IPOL_EQUAL = 4, IPOL_WEIGHTED = 8 };

// Fractional parts below this are taken as 0 by the interpolation: the
// neighbour in that direction is left out.
constexpr double IPOLEPS = 1e-4;

// "ipol : V1.9 Tessmor 2016-04-06"
const char *ipol_version();

// Sets the mode when it is 1 or 2; returns the mode in force (Ipolmode(0) reads).
int Ipolmode(int mode);
// "normal", "antialiased" or "undefined".
const char *Ipolmode2str(int mode);
// Sets the weighting when it is 4 or 8; returns the method in force.
int Ipolweight(int method);
// "equal", "weighted" or "undefined".
const char *Ipolweight2str(int method);
// Sets the minimum coverage when minimum >= 0; returns the value in force
// (Ipolmin(-1) reads it). The default is 0.5.
float Ipolmin(float minimum);

// ------------------------------------------------------------ addressing
// Element (i_1, i_2) of an image with rows of Dim_1 values, and the steps to
// the next column, row, and both.
template <class T>
constexpr T *ABSPTR(T *A, std::ptrdiff_t Dim_1, std::ptrdiff_t i_1, std::ptrdiff_t i_2) {
  return A + i_1 + i_2 * Dim_1;
}
template <class T>
constexpr T *NEXTCOL(T *p) {
  return p + 1;
}
template <class T>
constexpr T *NEXTROW(T *p, std::ptrdiff_t Dim_1) {
  return p + Dim_1;
}
template <class T>
constexpr T *NEXTCOLROW(T *p, std::ptrdiff_t Dim_1) {
  return p + 1 + Dim_1;
}

// ---------------------------------------------------- area integration
//
// The rectangle has the opposite corners (f1_1, f1_2) and (f3_1, f3_2).
// Every pixel enters with the area it shares with the rectangle; sum is the
// area-weighted sum of the values, weight the sum of those areas. Reversed
// corners (f3 < f1 along one direction) negate sum and weight in normal
// mode, so their ratio stays. In antialiased mode a side not longer than one
// pixel is widened to one pixel around its centre, and sum and weight are
// scaled by |A| / A' (A the rectangle's area, A' the widened one), so they
// stay positive. The count is 0 when no pixel of the image is covered, when
// weight is below 1e-32, or when |weight| is below |A| times the minimum
// coverage. Outputs are written in every case (0, 0).
//
// A rectangle of exactly one pixel by one pixel (f3 - f1 == 1 both ways, as
// received) is taken by Ipol2ldw at its centre: its overlaps are the
// bilinear weights there.
int Isum2ldw(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f1_1,
             float f1_2, float f3_1, float f3_2, float *sum, float *weight);

// Isum2ldw for the cells of one row: cell k spans [f_k, f_k + Df_1] along
// coordinate 1 and [f1_2, f3_2] along coordinate 2, where f_0 = f1_1 and
// f_k+1 = f_k + Df_1 (float additions, as a caller stepping through the
// cells computes them). count[k], sum[k] and weight[k] receive exactly what
// Isum2ldw(Data, Dim_1, Dim_2, Dummy, DDummy, f_k, f1_2, f_k + Df_1, f3_2)
// would give, bit for bit, at a fraction of the cost. Returns f_n, the start
// of the cell after the last. n <= 0 writes nothing.
float Isum2ldwRow(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f1_1,
                  float Df_1, float f1_2, float f3_2, int n, int count[], float sum[],
                  float weight[]);

// Isum2ldw with variances: varsum receives the area-weighted sum of the
// variances and varweight |weight|. varsum is -1 when any pixel used has no
// variance, and also when nothing overlaps. No unit-square shortcut. Runs
// Isum2ldwEe under equal weighting and Isum2ldwEw under inverse-variance
// weighting; under any other method it returns 0 and writes nothing.
int Isum2ldwE(const float *Data, const float *VarDat, int Dim_1, int Dim_2, float Dummy,
              float DDummy, float f1_1, float f1_2, float f3_1, float f3_2, float *sum,
              float *weight, float *varsum, float *varweight);
// Equal weighting: every pixel by its area. In antialiased mode the variance
// sum is scaled by A / A', which keeps the sign of A.
int Isum2ldwEe(const float *Data, const float *VarDat, int Dim_1, int Dim_2, float Dummy,
               float DDummy, float f1_1, float f1_2, float f3_1, float f3_2, float *sum,
               float *weight, float *varsum, float *varweight);
// Inverse-variance weighting: each pixel weighs its area over its variance.
// Pixels of variance 0 weigh infinitely: once one is met, they alone make
// the result (varsum 0). Pixels without variance never count, so without a
// variance image the count is 0.
int Isum2ldwEw(const float *Data, const float *VarDat, int Dim_1, int Dim_2, float Dummy,
               float DDummy, float f1_1, float f1_2, float f3_1, float f3_2, float *sum,
               float *weight, float *varsum, float *varweight);

// --------------------------------------------------------- interpolation

// Bilinear interpolation at (f_1, f_2) as a weighted sum and its weight:
// the four neighbours (i, i+1 in each direction, i = floor(f)) with the
// bilinear weights, in the order (i_1, i_2), (i_1+1, i_2), (i_1, i_2+1),
// (i_1+1, i_2+1). A fraction below IPOLEPS drops the neighbours beyond it.
// Neighbours outside the image or holding the dummy are left out. The count
// is 0 when |weight| is below the minimum coverage.
int Ipol2ldw(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
             float f_2, float *sum, float *weight);
// Ipol2ldw normalised: value = sum / weight when the count is not 0,
// otherwise the unnormalised sum.
int Ipol2ld(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
            float f_2, float *value);
// The same as Ipol2ld.
int Ipol2d(const float *Data, int Dim_1, int Dim_2, float Dummy, float DDummy, float f_1,
           float f_2, float *value);
// Bilinear interpolation without dummies, minimum or any range check, for
// inner loops whose caller has checked the range once. Contract: floor(f_1)
// and floor(f_2) are at least 0, and floor(f) + 1 lies inside the image in
// each direction whose fraction f - floor(f) is IPOLEPS or more; NaN is not
// allowed. value is the weighted sum over the weights used.
void Ipol2(const float *Data, int Dim_1, int Dim_2, float f_1, float f_2, float *value);

// Bins Bin_1 x Bin_2 blocks into one value (their average with Average set,
// else their sum, over the non-dummy values; Dummy when all are dummies),
// written consecutively from the start of DataOut, which may be Data.
// Trailing rows and columns that fill no block are dropped. *pOutDim_1 and
// *pOutDim_2 receive the binned sizes; factors below 1 count as 1. Without
// DataOut, or with both factors 1 and DataOut == Data, only the sizes are
// set (to the input's).
void IpolRebin2(const float *Data, int Dim_1, int Dim_2, float *DataOut, int *pOutDim_1,
                int *pOutDim_2, float Dummy, float DDummy, int Bin_1, int Bin_2, int Average);
