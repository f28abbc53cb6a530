// Whole-image routines offered to programs: the conditioning steps under
// their library names, and the affine resampling of one image into another.
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/reference/reference.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/routine/vilo_routine.h"
#include "vilopack/routine/vilo_routine_internal.h"

using vilo_routine_detail::kModule;

// ------------------------------------------------------------ conditioning

void RebinFloat2d(float *dataIn, float *dataOut, rlong *dim_1, rlong *dim_2, float dummy,
                  float ddummy, rlong bin_1, rlong bin_2, rlong ave) {
  rebin_float_2d(dataIn, dataOut, dim_1, dim_2, dummy, ddummy, bin_1, bin_2, ave);
}

void ClipFloat2d(float *data, rlong dim_1, rlong dim_2, float dummy, float ddummy, float minclip,
                 int minclipI, float maxclip, int maxclipI) {
  clip_data_2d(data, nullptr, dim_1, dim_2, dummy, ddummy, minclip, minclipI, maxclip, maxclipI);
}

void TransformFloat2d(float *data, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                      float factor, float constant) {
  transform_float_2d(data, dim_1, dim_2, dummy, ddummy, factor, constant);
}

void GnawFloat2d(float *data, float *vardat, rlong dim_1, rlong dim_2, float dummy, float ddummy,
                 rlong gnaw_1, rlong gnaw_2, int *pstatus) {
  if (!data) {
    SetViloError(kModule, "GnawFloat2d", nullptr);
    *pstatus = Failed;
    return;
  }
  gnaw_data_2d(data, vardat, dim_1, dim_2, dummy, ddummy, gnaw_1, gnaw_2, pstatus);
}

// ------------------------------------------------------------ affine maps

namespace {

// The point t sends (x_1, x_2) to, in coordinate c (0 or 1).
inline double apply(const double t[3][2], int c, double x_1, double x_2) {
  return t[0][c] * x_1 + t[1][c] * x_2 + t[2][c];
}

}  // namespace

int copy_amat(const double t[3][2], double p[3][2]) {
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 2; ++c) p[k][c] = t[k][c];
  return 0;
}

int invert_amat(const double t[3][2], double p[3][2]) {
  const double det = t[0][0] * t[1][1] - t[1][0] * t[0][1];
  // NaN is singular too: no inverse can be built from it.
  if (!(std::fabs(det) >= 1e-6)) return -1;
  double q[3][2];  // p may be t
  q[0][0] = t[1][1] / det;
  q[1][0] = -t[1][0] / det;
  q[2][0] = (t[1][0] * t[2][1] - t[2][0] * t[1][1]) / det;
  q[0][1] = -t[0][1] / det;
  q[1][1] = t[0][0] / det;
  q[2][1] = (t[0][1] * t[2][0] - t[0][0] * t[2][1]) / det;
  return copy_amat(q, p);
}

void AffineFloat2d(const float *data, const float *vardat, rlong dim_1, rlong dim_2, float dummy,
                   float ddummy, float *out, float *varout, rlong odim_1, rlong odim_2,
                   float odummy, float oddummy, double t[3][2], int isw, int initialize,
                   int *pstatus) {
  *pstatus = Failed;
  SetViloError(kModule, "AffineFloat2d", nullptr);
  if (isw < 1 && invert_amat(t, t)) {
    *pstatus = FloatingPointError;
    return;
  }
  constexpr rlong kMaxDim = std::numeric_limits<int>::max();
  if (!data || !out || dim_1 < 0 || dim_2 < 0 || odim_1 < 0 || odim_2 < 0 || dim_1 > kMaxDim ||
      dim_2 > kMaxDim)
    return;
  const std::size_t n_1 = static_cast<std::size_t>(odim_1);
  const std::size_t n = n_1 * static_cast<std::size_t>(odim_2);
  if (initialize) {
    std::fill(out, out + n, odummy);
    if (varout) std::fill(varout, varout + n, VarDummy);
  }
  const int d_1 = static_cast<int>(dim_1), d_2 = static_cast<int>(dim_2);
  for (rlong i_2 = 0; i_2 < odim_2; ++i_2) {
    float *o = out + static_cast<std::size_t>(i_2) * n_1;
    float *vo = varout ? varout + static_cast<std::size_t>(i_2) * n_1 : nullptr;
    for (rlong i_1 = 0; i_1 < odim_1; ++i_1) {
      const double f_1 = apply(t, 0, static_cast<double>(i_1), static_cast<double>(i_2));
      const double f_2 = apply(t, 1, static_cast<double>(i_1), static_cast<double>(i_2));
      if (!vo) {
        float value = 0.0f;
        if (Ipol2ld(data, d_1, d_2, dummy, ddummy, static_cast<float>(f_1),
                    static_cast<float>(f_2), &value))
          UPDATE(o[i_1], value, odummy, oddummy);
        continue;
      }
      // The output pixel covers [f - 0.5, f + 0.5] in the input, as a pixel
      // covers half a pixel to either side of its index: so the identity map
      // copies, and the values agree with the interpolation above.
      float sum = 0.0f, weight = 0.0f, varsum = -1.0f, varweight = 0.0f;
      if (!Isum2ldwE(data, vardat, d_1, d_2, dummy, ddummy, static_cast<float>(f_1 - 0.5),
                     static_cast<float>(f_2 - 0.5), static_cast<float>(f_1 + 0.5),
                     static_cast<float>(f_2 + 0.5), &sum, &weight, &varsum, &varweight))
        continue;
      UPDATE(o[i_1], sum / weight, odummy, oddummy);
      if (varsum >= 0.0f) UPDATE(vo[i_1], varsum / (weight * weight), VarDummy, 0.1f);
    }
  }
  *pstatus = Success;
}

namespace {

// The map t of input to output reference coordinates, written for the
// pixel indices of input block i and output block o: W = (index + Off) * Ps.
void index_map(CmdBlk *pcb, ImgHeadBlk ihb[], int i, int o, const double t[3][2],
               double tp[3][2], int *pstatus) {
  const int blocks = pcb->ImgBlkLen;
  std::vector<float> Off_1, Off_2, Ps_1, Ps_2;
  try {
    for (auto *v : {&Off_1, &Off_2, &Ps_1, &Ps_2}) v->resize(static_cast<std::size_t>(blocks));
  } catch (const std::bad_alloc &) {
    *pstatus = NotEnoughMemoryAvailable;
    return;
  }
  GetReferenceParameters(pcb, ihb, 0, blocks - 1, Off_1.data(), Off_2.data(), Ps_1.data(),
                         Ps_2.data(), pstatus);
  if (*pstatus) return;
  const float Ps_o[2] = {Ps_1[o], Ps_2[o]}, Off_o[2] = {Off_1[o], Off_2[o]};
  for (int c = 0; c < 2; ++c) {
    tp[0][c] = t[0][c] * Ps_1[i] / Ps_o[c];
    tp[1][c] = t[1][c] * Ps_2[i] / Ps_o[c];
    tp[2][c] = Off_1[i] * tp[0][c] + Off_2[i] * tp[1][c] + t[2][c] / Ps_o[c] - Off_o[c];
  }
}

void print_map(const char *name, const double m[3][2]) {
  for (int k = 0; k < 3; ++k)
    for (int c = 0; c < 2; ++c) std::printf("%s[%d][%d] = %g\n", name, k, c, m[k][c]);
}

// Carries the input's geometry (bin sizes, pixel sizes, centre, as the
// reference system rsys keeps them) to output block o through pp, the
// forward map of input to output pixel indices.
void carry_geometry(rlong rsys, const ImgHeadBlk &in, ImgHeadBlk &out, int o,
                    const double pp[3][2]) {
  // Output pixels per input pixel along each input coordinate.
  const double s[3] = {0.0, std::sqrt(pp[0][0] * pp[0][0] + pp[0][1] * pp[0][1]),
                       std::sqrt(pp[1][0] * pp[1][0] + pp[1][1] * pp[1][1])};
  // A value scaled from the input's, with the input's flag (set by file or
  // default rule, or by the user) carried along.
  const auto scaled = [](IO_float &to, const IO_float &from, double by) {
    to.V = static_cast<float>(from.V / by);
    to.I = from.I;
  };
  if (rsys != IO_Region)
    for (int c = 1; c <= 2; ++c) scaled(out.BinSiz[c], in.BinSiz[c], s[c]);

  const bool pixel_sizes = rsys == IO_Array || rsys == IO_Image || rsys == IO_Region ||
                           rsys == IO_Center;
  if (pixel_sizes && in.PixSiz[1].I && in.PixSiz[2].I)
    for (int c = 1; c <= 2; ++c) scaled(out.PixSiz[c], in.PixSiz[c], s[c]);

  const bool centres = rsys == IO_Array || rsys == IO_Image || rsys == IO_Region ||
                       rsys == IO_Real;
  if (centres && in.Center[1].I && in.Center[2].I) {
    // The centre's index in the input (pixel k spans Offset + k ... + 1).
    const double x_1 = static_cast<double>(in.Center[1].V) - in.Offset[1].V - 0.5;
    const double x_2 = static_cast<double>(in.Center[2].V) - in.Offset[2].V - 0.5;
    for (int c = 1; c <= 2; ++c) {
      double centre = apply(pp, c - 1, x_1, x_2) + out.Offset[c].V + 0.5;
      if (o == 0 && out.Shift[c].I) centre -= out.Shift[c].V;
      out.Center[c].V = static_cast<float>(centre);
      out.Center[c].I = in.Center[c].I;
    }
  }
}

}  // namespace

void Affine(CmdBlk *pcb, ImgHeadBlk ihb[], int InputBlock, int OutputBlock, const double t[3][2],
            int initialize, int *pstatus) {
  *pstatus = Failed;
  SetViloError(kModule, "Affine", nullptr);
  const int blocks = pcb->ImgBlkLen;
  if (blocks < 2) {
    std::fprintf(stderr, " ERROR in Affine: Not enough image blocks (%d / 2) found\n", blocks);
    return;
  }
  const int i = InputBlock, o = OutputBlock;
  double tp[3][2];
  index_map(pcb, ihb, i, o, t, tp, pstatus);
  if (*pstatus) return;
  if (pcb->TestBit) print_map("tp", tp);

  ImgHeadBlk &in = ihb[i], &out = ihb[o];
  AffineFloat2d(in.Data, in.VarDat, in.Dim[1], in.Dim[2], in.Dummy.V, in.DDummy.V, out.Data,
                out.VarDat, out.Dim[1], out.Dim[2], out.Dummy.V, out.DDummy.V, tp, -1, initialize,
                pstatus);
  if (*pstatus) return;
  SetViloError(kModule, "Affine", nullptr);

  // The forward index map, input to output, for the output's geometry.
  double pp[3][2];
  if (invert_amat(tp, pp)) {
    *pstatus = FloatingPointError;
    return;
  }
  if (pcb->TestBit) print_map("pp", pp);
  carry_geometry(pcb->RSys.V, in, out, o, pp);
  *pstatus = Success;
}
