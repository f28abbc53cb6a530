// What the pieces of the row-band programs share beyond their public entry.
#pragma once

#include <cstdint>

#include "rylpack/reference/reference.h"

// Input 1's value of one cell: the integrated sum, or with averaging the
// sum over the weight, carried in double.
inline double band_input1_value(float sum, float weight, bool average) {
  return average ? static_cast<double>(sum) / static_cast<double>(weight) : sum;
}

// Stores value v of the combination into pixel p: a pixel that is the
// output dummy takes it, any other adds it. The sum is carried in double
// and rounded once. The dummy test is the output's, made once per image
// (passed by value, so that stores into the image cannot make a loop read
// it again).
inline void band_store(float &p, double v, const DummyTest out) {
  p = out(p) ? static_cast<float>(v) : static_cast<float>(v + p);
}

// Stores one row of results: for every cell k whose band column holds a
// value (band_ok[k] all ones) and to which input 1 contributed
// (count[k] != 0), the value
//   v = (average ? (double) sum[k] / weight[k] : sum[k]) + band[k]
// goes into p[k], carried in double and rounded to float once: a pixel
// that is the output dummy (out) takes v, any other adds it. Every other
// p[k] stays as it is.
// bandf[k] is band[k] as a float (the band is a float line with a sign).
void band_combine_row(float *p, int n, const int count[], const float sum[], const float weight[],
                      const double band[], const float bandf[], const std::int32_t band_ok[],
                      bool average, const DummyTest out);

// One row of a new output whose cells are input 1's pixels one to one (the
// same pixel size, edges on edges): p[k] receives in[k] + bandf[k], a float
// addition, where the band column holds a value (band_ok[k] all ones) and
// in[k] is no dummy of input 1 (in1) and counts (counts: a whole pixel
// reaches the minimum coverage); every other p[k]
// receives fill, the output's dummy. The same bits as integrating each
// one-pixel cell and combining it into an output filled with a dummy that
// takes values (band_combine_row), in one pass.
void band_take_row(float *p, int n, const float in[], const float bandf[],
                   const std::int32_t band_ok[], bool counts, const DummyTest in1, float fill);
