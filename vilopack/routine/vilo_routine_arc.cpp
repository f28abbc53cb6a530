// The azimuthal factor of images in a centred reference system.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "rylpack/reference/reference.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/routine/vilo_routine.h"
#include "vilopack/routine/vilo_routine_internal.h"

// Multiplies each non-dummy pixel of Data in place by |sin(a - sangle)|·π/2 when csym is set, by
// R² when s2 is set, or by both, where a and R are the pixel's angle and radius about the centre
// in reference system rsys; EData variances are scaled by the factor squared. *pstatus stays
// Failed only for an unknown rsys.
void arc_lfactor(float *Data, float *EData, int Dim_1, int Dim_2, float Offset_1, float PSize_1,
                 float Center_1, float Offset_2, float PSize_2, float Center_2,
                 float SampleDistance, float WaveLength, float Dummy, float DDummy, float sangle,
                 int rsys, int csym, int s2, int testbit, int *pstatus) {
  *pstatus = Failed;
  SetViloError(vilo_routine_detail::kModule, "arc_lfactor", nullptr);
  // World coordinate per pixel index along each coordinate.
  double scale_1 = 1.0, scale_2 = 1.0;
  switch (rsys) {
    case IO_Center:
      break;
    case IO_Normal:
      scale_1 = PSize_1;
      scale_2 = PSize_2;
      break;
    case IO_Tangens:
      scale_1 = static_cast<double>(PSize_1) / SampleDistance;
      scale_2 = static_cast<double>(PSize_2) / SampleDistance;
      break;
    case IO_Vilo:
      // For example, PSize 1e-4, SampleDistance 1 and WaveLength 1e-10 give 1e-4 · 1e-9 / 1e-10 =
      // 1e-3 world units per pixel.
      scale_1 = static_cast<double>(PSize_1) / SampleDistance * 1e-9 / WaveLength;
      scale_2 = static_cast<double>(PSize_2) / SampleDistance * 1e-9 / WaveLength;
      break;
    default:
      std::fprintf(stderr, "Only the following reference systems can be chosen:\n");
      std::fprintf(stderr, "%s, %s, %s, %s \n", "Center", "Normal", "Tangens", "Vilo");
      return;
  }
  if (testbit)
    std::printf("arc_lfactor: scale_1 = %g, scale_2 = %g, csym = %d, s2 = %d\n", scale_1, scale_2,
                csym, s2);
  // With neither factor requested the data stays unchanged, and a null Data or an empty image also
  // returns Success with nothing done.
  if ((!csym && !s2) || !Data || Dim_1 <= 0 || Dim_2 <= 0) {
    *pstatus = Success;
    return;
  }
  const double sin_s = std::sin(static_cast<double>(sangle));
  const double cos_s = std::cos(static_cast<double>(sangle));
  const std::size_t n_1 = static_cast<std::size_t>(Dim_1);
  for (int i_2 = 0; i_2 < Dim_2; ++i_2) {
    // The pixel centre lies at index + Offset + 0.5, measured from Center; e.g. Offset 0, Center
    // 10 and i_2 = 9 give -0.5 before scaling.
    const double W_2 = scale_2 * (static_cast<double>(Offset_2) - Center_2 + 0.5 + i_2);
    float *row = Data + static_cast<std::size_t>(i_2) * n_1;
    float *erow = EData ? EData + static_cast<std::size_t>(i_2) * n_1 : nullptr;
    for (int i_1 = 0; i_1 < Dim_1; ++i_1) {
      // Dummy pixels keep both their value and their variance.
      if (DUMMY(row[i_1], Dummy, DDummy)) continue;
      const double W_1 = scale_1 * (static_cast<double>(Offset_1) - Center_1 + 0.5 + i_1);
      const double R2 = W_1 * W_1 + W_2 * W_2;
      const double R = std::sqrt(R2);
      double factor = 1.0;
      if (csym) {
        // At the centre (R ≤ 1e-32) the angle is undefined, so sin and cos are taken as 0, which
        // makes the csym factor 0 there.
        const double sin_a = R > 1e-32 ? W_2 / R : 0.0;
        const double cos_a = R > 1e-32 ? W_1 / R : 0.0;
        // sin(a - sangle)
        factor = std::fabs(sin_a * cos_s - cos_a * sin_s) * (std::numbers::pi / 2);
      }
      // With both flags set the factor is the product of the azimuthal term and R².
      if (s2) factor *= R2;
      row[i_1] = static_cast<float>(row[i_1] * factor);
      // A negative variance means none; scaled by 0 it would become -0,
      // which reads as an exact value.
      if (erow && erow[i_1] >= 0.0f) erow[i_1] = static_cast<float>(erow[i_1] * factor * factor);
    }
  }
  *pstatus = Success;
}
