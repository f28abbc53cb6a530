// The change of raster orientation of a geometry (sx_tf_params) and of an
// image with its variances (sx_tf_img).
//
// Both build the result privately and hand it out only when every step has
// succeeded: a caller's set is never left half transformed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rylpack/r2t/r2t.h"
#include "rylpack/raster/raster.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rot3d/rot3d.h"
#include "rylpack/sx/sx.h"
#include "rylpack/sx/sx_internal.h"
#include "rylpack/tilt3d/tilt3d.h"

namespace {

constexpr double pi = 3.141592653589793;
constexpr double two_pi = 2.0 * pi;

using Mat = double[3][3];

void product(Mat C, const Mat A, const Mat B) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += A[i][k] * B[k][j];
      C[i][j] = s;
    }
}

void show_matrix(const char *label, const Mat M) {
  std::printf("%s\n", label);
  for (int i = 0; i < 3; ++i) std::printf("  %14g %14g %14g\n", M[i][0], M[i][1], M[i][2]);
}

// -1 for the orientations 9..16, whose third axis is reversed; the sign
// carries that reversal in the angles.
int third_axis_sign(rlong ori) { return (ori - 1) % 16 > 7 ? -1 : 1; }

// An angle that came out at -pi or below after a sign change is put back
// into (-pi, pi].
double wrapped(double a) { return a <= -pi ? a + two_pi : a; }

// The signed-permutation matrix of raster number `ori` for three axes, with
// element [2][2] forced to 1: the third axis never changes sign here, the
// sign factors of the angles carry it. False when the number has no order
// (order error) or no matrix (matrix error, *matrix_failed set).
bool orientation_matrix(rlong ori, Mat M, bool *matrix_failed) {
  const std::vector<rlong> order = raster_number2order(3, ori);
  if (order.empty()) return false;
  double m[9];
  if (!raster_order2matrix(m, 9, order.data())) {
    *matrix_failed = true;
    return false;
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) M[i][j] = m[3 * i + j];
  M[2][2] = 1.0;
  return true;
}

// The mirror of axis k (1 or 2) of the input into the output: a given full
// raster fixes the offset of the mirrored array, else the offset stays.
void mirror_axis(SXD SXParams::*off, SXD SXParams::*cen, SXL SXParams::*dim,
                 SXD SXParams::*ras, SXD SXParams::*bis, const SXParams &in, SXParams &out) {
  if ((in.*ras).I) {
    (out.*off).V = (in.*ras).V / (in.*bis).V - (static_cast<double>((in.*dim).V) + (in.*off).V);
    (out.*off).I = 1;
  }
  (out.*cen).V = (out.*off).V + (in.*off).V + static_cast<double>((in.*dim).V) - (in.*cen).V;
  (out.*cen).I = (in.*cen).I;
}

template <typename T>
void swap_fields(T &a, T &b) {
  const T t = a;
  a = b;
  b = t;
}

// The input's defaults filled in (projection, orientation, axis types) and
// checked, and the output orientation resolved (0: the input's). Returns
// an SXError.
int normalised_input(SXParams &inp, rlong ori, rlong &out_ori) {
  if (inp.pro.V == 0) inp.pro.V = IO_ProVilo;
  if (inp.ori.V == 0) inp.ori.V = 1;
  inp.ori.V = raster_resolved(inp.ori.V);
  if (inp.axis1.V == 0) inp.axis1.V = IO_AxisTypeDistance;
  if (inp.axis2.V == 0) inp.axis2.V = IO_AxisTypeDistance;
  if (inp.pro.V != IO_ProVilo && inp.pro.V != IO_ProWaxs) return SX_INVALID_PROJECTION;
  // An orientation without an inverse comes back as 0: as invalid as 17.
  if (inp.ori.V < 1 || inp.ori.V > 16) return SX_INVALID_ORIENTATION;
  for (int axis : {inp.axis1.V, inp.axis2.V})
    if (axis != IO_AxisTypeDistance && axis != IO_AxisTypeAngle && axis != IO_AxisTypeNumerator)
      return SX_INVALID_AXISTYPE;

  out_ori = raster_resolved(ori == 0 ? inp.ori.V : ori);
  if (out_ori < 1 || out_ori > 16) return SX_INVALID_ORIENTATION;
  return SX_SUCCESS;
}

// Detector orientation R of the input: rotations, then given tilts, then
// given rotations again, so that given rotations beat given tilts. RotI
// tells whether any rotation or tilt was given.
int detector_orientation(const SXParams &inp, Mat R, int &RotI) {
  const int isign = third_axis_sign(inp.ori.V);
  double angle[3] = {inp.rot1.V, inp.rot2.V, isign * inp.rot3.V};
  double tilt[3];
  if (rot3d_matrix(angle, R)) return SX_MATRIX_CALCULATION_ERROR;
  if (tilt3d_angles(tilt, R)) return SX_ANGLE_CALCULATION_ERROR;
  if (inp.tilt1.I) tilt[0] = isign * inp.tilt1.V;
  if (inp.tilt2.I) tilt[1] = inp.tilt2.V;
  if (inp.tilt3.I) tilt[2] = isign * inp.tilt3.V;
  if (tilt3d_matrix(tilt, R)) return SX_MATRIX_CALCULATION_ERROR;
  RotI = inp.tilt1.I || inp.tilt2.I || inp.tilt3.I;
  if (rot3d_angles(angle, R)) return SX_ANGLE_CALCULATION_ERROR;
  if (inp.rot1.I) angle[0] = inp.rot1.V;
  if (inp.rot2.I) angle[1] = inp.rot2.V;
  if (inp.rot3.I) angle[2] = isign * inp.rot3.V;
  if (rot3d_matrix(angle, R)) return SX_MATRIX_CALCULATION_ERROR;
  RotI = RotI || inp.rot1.I || inp.rot2.I || inp.rot3.I;
  if (sx_debug() & SX_SHOWTEMP) show_matrix("sx_tf_params: detector orientation R", R);
  return SX_SUCCESS;
}

// Completes the input of the flat (Vilo) projection: beam parameters from
// normal incidence, then normal incidence from the beam. With rot, given
// beam parameters count as given rotations for what is derived from them.
int complete_flat_input(SXParams &inp, const Mat R, int rot, int &RotI) {
  if (!inp.bdis.I && r2t_bdis(&inp.bdis.V, inp.dis.V, R)) return SX_BEAMDISTANCE_CALCULATION_ERROR;
  if (!inp.bcen1.I && r2t_bcen1(&inp.bcen1.V, inp.pix1.V, inp.cen1.V, inp.dis.V, R))
    return SX_BEAMCENTER_CALCULATION_ERROR;
  if (!inp.bcen2.I && r2t_bcen2(&inp.bcen2.V, inp.pix2.V, inp.cen2.V, inp.dis.V, R))
    return SX_BEAMCENTER_CALCULATION_ERROR;

  if (rot && inp.bdis.I) RotI = 1;
  if (!inp.dis.I) {
    if (r2t_dis(&inp.dis.V, inp.bdis.V, R)) return SX_DISTANCE_CALCULATION_ERROR;
    inp.dis.I = RotI && inp.bdis.I;
  }
  if (rot && inp.bcen1.I && inp.pix1.I && (inp.bdis.I || inp.dis.I)) RotI = 1;
  if (!inp.cen1.I) {
    if (r2t_cen1(&inp.cen1.V, inp.pix1.V, inp.bcen1.V, inp.bdis.V, R))
      return SX_CENTER_CALCULATION_ERROR;
    inp.cen1.I = RotI && inp.bcen1.I && inp.pix1.I && inp.bdis.I;
  }
  if (rot && inp.bcen2.I && inp.pix2.I && (inp.bdis.I || inp.dis.I)) RotI = 1;
  if (!inp.cen2.I) {
    if (r2t_cen2(&inp.cen2.V, inp.pix2.V, inp.bcen2.V, inp.bdis.V, R))
      return SX_CENTER_CALCULATION_ERROR;
    inp.cen2.I = RotI && inp.bcen2.I && inp.pix2.I && inp.bdis.I;
  }
  return SX_SUCCESS;
}

// Completes the input: beam parameters and normal incidence from each
// other. Without a beam crossing the detector, or without a pixel size,
// neither exists and the input stays as it is.
int complete_input(SXParams &inp, const Mat R, int rot, int &RotI) {
  if (!(std::fabs(R[2][2]) > SxEps && std::fabs(inp.pix1.V) > SxPixEps)) return SX_SUCCESS;
  if (inp.pro.V == IO_ProVilo) return complete_flat_input(inp, R, rot, RotI);
  // Projection on a sphere: beam and normal incidence coincide.
  if (!inp.bcen1.I) inp.bcen1.V = inp.cen1.V;
  if (!inp.bcen2.I) inp.bcen2.V = inp.cen2.V;
  if (!inp.bdis.I) inp.bdis.V = inp.dis.V;
  if (!inp.dis.I) inp.dis = inp.bdis;
  if (!inp.cen1.I) inp.cen1 = inp.bcen1;
  if (!inp.cen2.I) inp.cen2 = inp.bcen2;
  return SX_SUCCESS;
}

// The output in orientation out_ori before its angles: the input with the
// positions following the pixels (mirror axis 1, mirror axis 2, then
// swap), and the matrices T of the orientation change and its inverse.
int change_orientation(const SXParams &inp, rlong out_ori, SXParams &out, Mat T, Mat invT) {
  const rlong t_ori = raster_multiplication(out_ori, raster_inversion(inp.ori.V));
  const rlong inv_t_ori = raster_inversion(t_ori);
  bool matrix_failed = false;
  if (!orientation_matrix(t_ori, T, &matrix_failed) ||
      !orientation_matrix(inv_t_ori, invT, &matrix_failed))
    return matrix_failed ? SX_MATRIX_CALCULATION_ERROR : SX_ORDER_CALCULATION_ERROR;

  out = inp;
  out.ori.V = out_ori;
  out.ori.I = 1;
  const rlong t = t_ori - 1;
  if (t & 1) mirror_axis(&SXParams::off1, &SXParams::cen1, &SXParams::dim1, &SXParams::ras1,
                         &SXParams::bis1, inp, out);
  if (t & 2) mirror_axis(&SXParams::off2, &SXParams::cen2, &SXParams::dim2, &SXParams::ras2,
                         &SXParams::bis2, inp, out);
  if (t & 4) {
    // Beam centres are recomputed below, not exchanged.
    swap_fields(out.axis1, out.axis2);
    swap_fields(out.dim1, out.dim2);
    swap_fields(out.off1, out.off2);
    swap_fields(out.cen1, out.cen2);
    swap_fields(out.bis1, out.bis2);
    swap_fields(out.pix1, out.pix2);
    swap_fields(out.ras1, out.ras2);
  }
  return SX_SUCCESS;
}

// The output's rotations and tilts: the detector orientation R seen from
// the new axes, TRT = T R T^-1.
int output_angles(SXParams &out, const Mat T, const Mat R, const Mat invT, int RotI, Mat TRT) {
  const int osign = third_axis_sign(out.ori.V);
  Mat RT;
  product(RT, T, R);
  product(TRT, RT, invT);
  if (sx_debug() & SX_SHOWTEMP) {
    show_matrix("sx_tf_params: T", T);
    show_matrix("sx_tf_params: T R T^-1", TRT);
  }
  double tangle[3], ttilt[3];
  if (rot3d_angles(tangle, TRT)) return SX_ANGLE_CALCULATION_ERROR;
  if (tilt3d_angles(ttilt, TRT)) return SX_ANGLE_CALCULATION_ERROR;
  out.rot1 = {tangle[0], RotI};
  out.rot2 = {tangle[1], RotI};
  out.rot3 = {wrapped(osign * tangle[2]), RotI};
  out.tilt1 = {wrapped(osign * ttilt[0]), RotI};
  out.tilt2 = {ttilt[1], RotI};
  out.tilt3 = {wrapped(osign * ttilt[2]), RotI};
  return SX_SUCCESS;
}

// Beam parameters of the output from its normal incidence (when the beam
// crosses the detector and there is a pixel size).
int output_beam(SXParams &out, const Mat TRT, int RotI) {
  if (!(std::fabs(TRT[2][2]) > SxEps && std::fabs(out.pix1.V) > SxPixEps)) return SX_SUCCESS;
  if (out.pro.V != IO_ProVilo) {
    out.bdis = {out.dis.V, out.dis.I && RotI};
    out.bcen1 = {out.cen1.V, out.cen1.I && RotI};
    out.bcen2 = {out.cen2.V, out.cen2.I && RotI};
    return SX_SUCCESS;
  }
  if (r2t_bdis(&out.bdis.V, out.dis.V, TRT)) return SX_BEAMDISTANCE_CALCULATION_ERROR;
  out.bdis.I = out.dis.I && RotI;
  if (r2t_bcen1(&out.bcen1.V, out.pix1.V, out.cen1.V, out.dis.V, TRT))
    return SX_BEAMCENTER_CALCULATION_ERROR;
  out.bcen1.I = out.cen1.I && RotI && out.pix1.I;
  if (r2t_bcen2(&out.bcen2.V, out.pix2.V, out.cen2.V, out.dis.V, TRT))
    return SX_BEAMCENTER_CALCULATION_ERROR;
  out.bcen2.I = out.cen2.I && RotI && out.pix2.I;
  return SX_SUCCESS;
}

// All steps of sx_tf_params on a private input copy; the result goes to
// *result. Returns an SXError.
int transform(SXParams *result, SXParams inp, rlong ori, int rot) {
  rlong out_ori = 0;
  int RotI = 0;
  Mat R, T, invT, TRT;
  SXParams out;
  int err = normalised_input(inp, ori, out_ori);
  if (!err) err = detector_orientation(inp, R, RotI);
  if (!err) err = complete_input(inp, R, rot, RotI);
  if (!err) err = change_orientation(inp, out_ori, out, T, invT);
  if (!err) err = output_angles(out, T, R, invT, RotI, TRT);
  if (!err) err = output_beam(out, TRT, RotI);
  if (err) return err;

  // Cosines and sines of zero angles leave -0 here and there; listed or
  // written into a header it would read "-0".
  for (const sx_detail::Field &f : sx_detail::fields)
    if (f.d) (out.*f.d).V += 0.0;
  *result = out;
  return SX_SUCCESS;
}

// The END line of a failed routine, for SX_DEBUG.
void trace_failure(const char *routine, int errval) {
  if (sx_debug() & SX_DEBUG) std::printf("%s END (error=%d)\n", routine, errval);
}

}  // namespace

SXParams *sx_tf_params(SXParams *params_out, const SXParams *params_in, rlong ori, int rot,
                       int *perrval) {
  int dummy = 0;
  if (!perrval) perrval = &dummy;
  *perrval = SX_SUCCESS;
  if (sx_debug() & SX_DEBUG) std::printf("sx_tf_params BEGIN\n");
  if (!params_in) return nullptr;
  if (sx_debug() & SX_SHOWDATA) {
    std::printf("sx_tf_params: input (ori = %ld, rot = %d)\n", static_cast<long>(ori), rot);
    sx_pr_params(stdout, params_in);
  }

  SXParams result;
  const int err = transform(&result, *params_in, ori, rot);
  if (err) {
    *perrval = err;
    trace_failure("sx_tf_params", err);
    return nullptr;
  }
  SXParams *out = params_out ? params_out : sx_new(nullptr);
  if (!out) {
    *perrval = SX_MEMORY_ALLOCATION_ERROR;
    trace_failure("sx_tf_params", *perrval);
    return nullptr;
  }
  *out = result;
  if (sx_debug() & SX_SHOWDATA) {
    std::printf("sx_tf_params: output\n");
    sx_pr_params(stdout, out);
  }
  if (sx_debug() & SX_DEBUG) std::printf("sx_tf_params END\n");
  return out;
}

namespace {

// All steps of sx_tf_img; returns an SXError (raster failures as
// SX_RASTER_ERROR + their value).
int transform_image(SXParams *params_out, void *data_out, void *variance_out, rlong item_number,
                    const SXParams *params_in, const void *data_in, const void *variance_in,
                    std::size_t item_size, rlong ori, int rot) {
  if (!params_out) return SX_NULL_POINTER;
  SXParams in;
  if (!sx_cp_params(&in, params_in)) return SX_COPY_ERROR;
  SXParams out;
  int err = SX_SUCCESS;
  if (!sx_tf_params(&out, &in, ori, rot, &err)) return err;

  const bool data = data_in && data_out;
  const bool variance = variance_in && variance_out;
  if (!data && !variance) {
    *params_out = out;
    return SX_SUCCESS;
  }

  // The pixels move from the input orientation into the output's: the
  // stored array in the input's orientation, seen from the output's, is
  // order_in * order_out^-1. Normalising the result with out.ori then gives
  // what normalising the input with in.ori gives.
  const std::vector<rlong> order_in = raster_number2order(3, in.ori.V);
  const std::vector<rlong> order_out = raster_number2order(3, out.ori.V);
  if (order_in.empty() || order_out.empty()) return SX_INVALID_ORIENTATION;
  const std::vector<rlong> order_inv = raster_order_inversion(order_out.data());
  if (order_inv.empty()) return SX_INVALID_ORIENTATION;
  const std::vector<rlong> order_tf =
      raster_order_multiplication(order_in.data(), order_inv.data());
  if (order_tf.empty()) return SX_INVALID_ORIENTATION;

  // A negative dimension describes no array the items could fill; the
  // product is taken in 64 bits so that it cannot wrap past the check.
  if (out.dim1.V < 0 || out.dim2.V < 0 ||
      static_cast<std::int64_t>(item_number) <
          static_cast<std::int64_t>(out.dim1.V) * static_cast<std::int64_t>(out.dim2.V))
    return SX_ARRAY_TOOSMALL;

  const rlong dims[4] = {3, out.dim1.V, out.dim2.V, 1};
  int rerr = 0;
  if (data && raster_order_normalization(data_out, data_in, dims, order_tf.data(), item_size,
                                         &rerr))
    return SX_RASTER_ERROR + rerr;
  if (variance && raster_order_normalization(variance_out, variance_in, dims, order_tf.data(),
                                             item_size, &rerr))
    return SX_RASTER_ERROR + rerr;
  *params_out = out;
  return SX_SUCCESS;
}

}  // namespace

int sx_tf_img(SXParams *params_out, void *data_out, void *variance_out, rlong item_number,
              const SXParams *params_in, const void *data_in, const void *variance_in,
              std::size_t item_size, rlong ori, int rot, int *perrval) {
  int dummy = 0;
  if (!perrval) perrval = &dummy;
  if (sx_debug() & SX_DEBUG) std::printf("sx_tf_img BEGIN\n");
  *perrval = transform_image(params_out, data_out, variance_out, item_number, params_in, data_in,
                             variance_in, item_size, ori, rot);
  if (*perrval) {
    trace_failure("sx_tf_img", *perrval);
    return -1;
  }
  if (sx_debug() & SX_DEBUG) std::printf("sx_tf_img END\n");
  return 0;
}
