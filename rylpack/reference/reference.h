// Reference systems, projection types and axis types shared by the image
// framework and the geometry routines.
#pragma once

// Reference systems in which coordinates are given (0: none).
enum ReferenceSystem : int {
  IO_NoRSys = 0,
  IO_Array = 1,
  IO_Image = 2,
  IO_Center = 3,
  IO_Region = 4,
  IO_Real = 5,
  IO_Normal = 6,
  IO_Tangens = 7,
  IO_Vilo = 8,
};

// Projection types of an image (0: unknown).
enum ProjectionType : int { IO_NoPro = 0, IO_ProVilo = 1, IO_ProWaxs = 2 };

// Axis types of the image coordinates (0: none).
enum AxisType : int {
  IO_NoAxisType = 0,
  IO_AxisTypeDistance = 1,
  IO_AxisTypeAngle = 2,
  IO_AxisTypeNumerator = 3,
};

// Version line of the reference-system routines.
const char *reference_version();

// ------------------------------------------------------------------ dummies
// A dummy value D marks pixels without data; it only exists when |D| is
// above its tolerance DD (and above MinDDummy), so that an image with dummy 0
// has none. The bounds are doubles, as the comparisons are, so that a float
// dummy of 0.1f (slightly above 0.1) is a dummy.
constexpr double MinDDummy = 0.1;
constexpr double AccDummy = 1e-5;
// Variance of a pixel that has none; variances compare with tolerance 0.1.
constexpr float VarDummy = -1.0f;

// The default tolerance of dummy value D.
inline float DDSET(float D) {
  const double rel = (D < 0 ? -static_cast<double>(D) : static_cast<double>(D)) * AccDummy;
  return static_cast<float>(rel > MinDDummy ? rel : MinDDummy);
}
// Whether the image has dummies at all.
inline bool DUMMYDEFINED(float D, float DD) {
  const double bound = DD > MinDDummy ? static_cast<double>(DD) : MinDDummy;
  return (D < 0 ? -static_cast<double>(D) : static_cast<double>(D)) > bound;
}
// Whether value V is a dummy.
inline bool DUMMY(float V, float D, float DD) {
  const float d = V - D;
  return (d < 0 ? -d : d) <= DD && DUMMYDEFINED(D, DD);
}
inline bool NODUMMY(float V, float D, float DD) { return !DUMMY(V, D, DD); }
// Accumulates V into DE: a dummy DE is replaced, any other value summed.
inline void UPDATE(float &DE, float V, float D, float DD) {
  if (DUMMY(DE, D, DD))
    DE = V;
  else
    DE += V;
}
