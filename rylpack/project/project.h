// Line projection: integrates a rectangular band of an image onto a line.
// Each element of the line receives the integral (or the average) of the
// image over one cell of the band; the cells follow each other along one
// coordinate while the band's extent along the other is fixed.
//
// Cell and band bounds are fractional pixel indices (pixel k covers
// [k - 0.5, k + 0.5]), as the range routines of the framework compute them.
// Element imin covers the cell starting at the first bound (f1_1 or f1_2)
// with the given width; each further element starts where the previous
// ended, the start advanced by float addition as the range routines' callers
// step through their cells.
//
// initvalue is the value of an element that receives nothing and the line's
// dummy (tolerance DDSET(initvalue)); a variance below 0 means the element
// has none (-1). factor multiplies every integral, factor squared every
// variance. Nothing is allocated, nothing fails.
//
// Process-wide state: none of its own; the integrations read the
// interpolation settings of ipol. Every routine may be called from several
// threads at once, as long as no thread changes those settings meanwhile.
#pragma once

// Line along coordinate 1: element i integrates [f, f + Df_1] x [f1_2, f3_2]
// (f3_1 is not used). Elements max(imin, 0) ... min(imax, dim - 1) are
// computed. With varline, the variances of vardat are carried (vardat may
// be null: no variances).
//
// mode 0 gives factor x integral, mode 1 the weighted average. Without
// weight arrays, or in mode 0, the line (all dim elements) starts at
// initvalue, varline at -1 and the weight arrays at 0. In mode 1 with
// weight arrays the line and the weights are kept, so that several calls
// over different bands average all of them together: the weights
// accumulate, and each call takes the element back to its sum (times its
// weight, the variance times its variance weight squared) before adding
// and averaging again.
//
// An element to which no pixel contributed (no valid pixel, or too little
// coverage) keeps its value: initvalue and variance -1 unless an earlier
// call gave it one.
void project_1u(float line[], float varline[], float lineweight[], float varlineweight[], int dim,
                int imin, int imax, float initvalue, float factor, const float data[],
                const float vardat[], int dim_1, int dim_2, float f1_1, float f3_1, float Df_1,
                float f1_2, float f3_2, float dummy, float ddummy, int mode);

// project_1u without weight arrays, mode = ave.
void project_1(float line[], float varline[], int dim, int imin, int imax, float initvalue,
               float factor, const float data[], const float vardat[], int dim_1, int dim_2,
               float f1_1, float f3_1, float Df_1, float f1_2, float f3_2, float dummy,
               float ddummy, int ave);

// Line along coordinate 2: element i integrates [f1_1, f3_1] x [f, f + Df_2]
// (f3_2 is not used). The line starts at initvalue, varline at -1; with ave
// set the elements are weighted averages, else factor x integral.
void project_2(float line[], float varline[], int dim, int imin, int imax, float initvalue,
               float factor, const float data[], const float vardat[], int dim_1, int dim_2,
               float f1_1, float f3_1, float f1_2, float f3_2, float Df_2, float dummy,
               float ddummy, int ave);

// The same, announcing themselves on standard output ("+++ <name>") when
// testbit is set.
void Projection_1U(float line[], float varline[], float lineweight[], float varlineweight[],
                   int dim, int imin, int imax, float initvalue, float factor, const float data[],
                   const float vardat[], int dim_1, int dim_2, float f1_1, float f3_1, float Df_1,
                   float f1_2, float f3_2, float dummy, float ddummy, int mode, int testbit);
void Projection_1(float line[], float varline[], int dim, int imin, int imax, float initvalue,
                  float factor, const float data[], const float vardat[], int dim_1, int dim_2,
                  float f1_1, float f3_1, float Df_1, float f1_2, float f3_2, float dummy,
                  float ddummy, int ave, int testbit);
void Projection_2(float line[], float varline[], int dim, int imin, int imax, float initvalue,
                  float factor, const float data[], const float vardat[], int dim_1, int dim_2,
                  float f1_1, float f3_1, float f1_2, float f3_2, float Df_2, float dummy,
                  float ddummy, int ave, int testbit);
