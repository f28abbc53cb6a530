#include "rylpack/project/project.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "rylpack/ipol/ipol.h"
#include "rylpack/reference/reference.h"

namespace {

// A divisor this close to 0 leaves no average.
constexpr double kTinyDivisor = 1e-30;

// The integral over one cell: without varline the plain one, with it the
// one with variances (varsum -1 when there is none). Returns the count.
int integrate(const float *data, const float *vardat, bool variances, int dim_1, int dim_2,
              float dummy, float ddummy, float f1_1, float f1_2, float f3_1, float f3_2,
              float &sum, float &weight, float &varsum, float &varweight) {
  varsum = VarDummy;
  varweight = 0.0f;
  if (!variances)
    return Isum2ldw(data, dim_1, dim_2, dummy, ddummy, f1_1, f1_2, f3_1, f3_2, &sum, &weight);
  return Isum2ldwE(data, vardat, dim_1, dim_2, dummy, ddummy, f1_1, f1_2, f3_1, f3_2, &sum,
                   &weight, &varsum, &varweight);
}

// The start of the cell of element `first`, when element imin starts at f:
// stepped by float addition, as the cells are.
float first_start(float f, float Df, int imin, int first) {
  for (int i = imin; i < first; ++i) f += Df;
  return f;
}

bool is_var_dummy(float v) { return DUMMY(v, VarDummy, 0.1f); }

}  // namespace

void project_1u(float line[], float varline[], float lineweight[], float varlineweight[], int dim,
                int imin, int imax, float initvalue, float factor, const float data[],
                const float vardat[], int dim_1, int dim_2, float f1_1, float /*f3_1*/,
                float Df_1, float f1_2, float f3_2, float dummy, float ddummy, int mode) {
  const float dinit = DDSET(initvalue);
  const int n = std::max(dim, 0);
  if (mode == 0 || !lineweight) {
    std::fill_n(line, n, initvalue);
    if (lineweight) std::fill_n(lineweight, n, 0.0f);
  }
  if (mode == 0 || !varlineweight) {
    if (varline) std::fill_n(varline, n, VarDummy);
    if (varlineweight) std::fill_n(varlineweight, n, 0.0f);
  }
  const int first = std::max(imin, 0), last = std::min(imax, dim - 1);
  if (first > last) return;
  // In mode 1 with weights an element holds the average of the calls so
  // far; it goes back to its sum before a new contribution is added.
  const bool accumulate = mode == 1 && lineweight;
  const bool accumulate_var = mode == 1 && varlineweight;
  const float f2 = factor * factor;
  float f = first_start(f1_1, Df_1, imin, first);
  // Without variances the cells are integrated a chunk at a time by the row
  // routine, which gives every cell's sums bit for bit as its own
  // integration would, walking the image once per chunk instead of once per
  // cell. The chunk lives on the stack: the projection allocates nothing.
  constexpr int kChunk = 256;
  int chunk_count[kChunk];
  float chunk_sum[kChunk], chunk_weight[kChunk];
  int chunk_first = first, chunk_last = first - 1;
  for (int i = first; i <= last; ++i) {
    const float f3 = f + Df_1;
    float sum, weight, varsum, varweight;
    int count;
    if (!varline) {
      if (i > chunk_last) {
        chunk_first = i;
        chunk_last = std::min(last, i + kChunk - 1);
        Isum2ldwRow(data, dim_1, dim_2, dummy, ddummy, f, Df_1, f1_2, f3_2,
                    chunk_last - chunk_first + 1, chunk_count, chunk_sum, chunk_weight);
      }
      count = chunk_count[i - chunk_first];
      sum = chunk_sum[i - chunk_first];
      weight = chunk_weight[i - chunk_first];
      varsum = VarDummy;
      varweight = 0.0f;
    } else {
      count = integrate(data, vardat, true, dim_1, dim_2, dummy, ddummy, f, f1_2, f3, f3_2, sum,
                        weight, varsum, varweight);
    }
    f = f3;
    // Nothing contributed: the element keeps what it has.
    if (count == 0) continue;

    if (DUMMY(line[i], initvalue, dinit)) {
      line[i] = factor * sum;
    } else {
      if (accumulate) line[i] *= lineweight[i];
      line[i] += factor * sum;
    }
    if (lineweight) lineweight[i] += weight;
    // The variance is averaged again below only when it took this
    // contribution: an average kept from before must not be divided twice.
    bool var_added = false;
    if (varline && varsum >= 0.0f) {
      if (is_var_dummy(varline[i])) {
        varline[i] = f2 * varsum;
      } else {
        if (accumulate_var) varline[i] *= varlineweight[i] * varlineweight[i];
        varline[i] += f2 * varsum;
      }
      if (varlineweight) varlineweight[i] += varweight;
      var_added = true;
    }

    if (mode != 1) continue;
    const float divisor = lineweight ? lineweight[i] : weight;
    if (std::fabs(divisor) <= kTinyDivisor)
      line[i] = initvalue;
    else
      line[i] /= divisor;
    if (varline && (var_added || !accumulate_var)) {
      const float vdivisor = varlineweight ? varlineweight[i] : varweight;
      if (varline[i] < 0.0f || std::fabs(vdivisor) <= kTinyDivisor)
        varline[i] = VarDummy;
      else
        varline[i] /= vdivisor * vdivisor;
    }
  }
}

void project_1(float line[], float varline[], int dim, int imin, int imax, float initvalue,
               float factor, const float data[], const float vardat[], int dim_1, int dim_2,
               float f1_1, float f3_1, float Df_1, float f1_2, float f3_2, float dummy,
               float ddummy, int ave) {
  project_1u(line, varline, nullptr, nullptr, dim, imin, imax, initvalue, factor, data, vardat,
             dim_1, dim_2, f1_1, f3_1, Df_1, f1_2, f3_2, dummy, ddummy, ave);
}

void project_2(float line[], float varline[], int dim, int imin, int imax, float initvalue,
               float factor, const float data[], const float vardat[], int dim_1, int dim_2,
               float f1_1, float f3_1, float f1_2, float /*f3_2*/, float Df_2, float dummy,
               float ddummy, int ave) {
  const int n = std::max(dim, 0);
  std::fill_n(line, n, initvalue);
  if (varline) std::fill_n(varline, n, VarDummy);
  const int first = std::max(imin, 0), last = std::min(imax, dim - 1);
  if (first > last) return;
  const float f2 = factor * factor;
  float f = first_start(f1_2, Df_2, imin, first);
  for (int i = first; i <= last; ++i) {
    const float f3 = f + Df_2;
    float sum, weight, varsum, varweight;
    const int count = integrate(data, vardat, varline != nullptr, dim_1, dim_2, dummy, ddummy,
                                f1_1, f, f3_1, f3, sum, weight, varsum, varweight);
    f = f3;
    if (count == 0) continue;
    line[i] = factor * sum;
    if (varline && varsum >= 0.0f) varline[i] = f2 * varsum;
    if (!ave) continue;
    if (std::fabs(weight) <= kTinyDivisor)
      line[i] = initvalue;
    else
      line[i] /= weight;
    if (varline) {
      if (varline[i] < 0.0f || std::fabs(varweight) <= kTinyDivisor)
        varline[i] = VarDummy;
      else
        varline[i] /= varweight * varweight;
    }
  }
}

void Projection_1U(float line[], float varline[], float lineweight[], float varlineweight[],
                   int dim, int imin, int imax, float initvalue, float factor, const float data[],
                   const float vardat[], int dim_1, int dim_2, float f1_1, float f3_1, float Df_1,
                   float f1_2, float f3_2, float dummy, float ddummy, int mode, int testbit) {
  if (testbit) std::printf("+++ %s\n", "Projection_1U");
  project_1u(line, varline, lineweight, varlineweight, dim, imin, imax, initvalue, factor, data,
             vardat, dim_1, dim_2, f1_1, f3_1, Df_1, f1_2, f3_2, dummy, ddummy, mode);
}

void Projection_1(float line[], float varline[], int dim, int imin, int imax, float initvalue,
                  float factor, const float data[], const float vardat[], int dim_1, int dim_2,
                  float f1_1, float f3_1, float Df_1, float f1_2, float f3_2, float dummy,
                  float ddummy, int ave, int testbit) {
  if (testbit) std::printf("+++ %s\n", "Projection_1");
  project_1(line, varline, dim, imin, imax, initvalue, factor, data, vardat, dim_1, dim_2, f1_1,
            f3_1, Df_1, f1_2, f3_2, dummy, ddummy, ave);
}

void Projection_2(float line[], float varline[], int dim, int imin, int imax, float initvalue,
                  float factor, const float data[], const float vardat[], int dim_1, int dim_2,
                  float f1_1, float f3_1, float f1_2, float f3_2, float Df_2, float dummy,
                  float ddummy, int ave, int testbit) {
  if (testbit) std::printf("+++ %s\n", "Projection_2");
  project_2(line, varline, dim, imin, imax, initvalue, factor, data, vardat, dim_1, dim_2, f1_1,
            f3_1, f1_2, f3_2, Df_2, dummy, ddummy, ave);
}
