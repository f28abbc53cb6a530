/*
 * Tests of sx_tf_params and sx_tf_img. Parameter sets are transformed, then checked against worked
 * values, against each other with sx_test::same, or with a tolerance by expect_close. The checks
 * cover the mirror and swap arithmetic, the completion of beam and normal incidence with their
 * flags, and round trips over all 16 by 16 orientation pairs. Pixel order is checked against
 * raster_normalization, and failing calls must leave the output set and the arrays byte for byte
 * as they were. The last test captures stdout to read the SX_DEBUG trace.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <string>
#include <vector>

#include "rylpack/raster/raster.h"
#include "rylpack/sx/sx.h"
#include "rylpack/sx/sx_test_util.h"

namespace {

using sx_test::same;
using sx_test::sentinel;

// Used to wrap angle differences and for the -pi/2 tilt that an unrotated default set yields.
constexpr double kPi = 3.141592653589793;

// An initialised set; the tests change only the fields they need, so every other field keeps
// sx_init_params' value.
SXParams defaults() {
  SXParams p;
  sx_init_params(&p);
  return p;
}

// Output starts as the sentinel pattern and err as -1, so a call that returns without writing
// shows up in the comparisons. EXPECT rather than ASSERT keeps the surrounding loops running.
SXParams transformed(const SXParams &in, rlong ori, int rot = 1) {
  SXParams out = sentinel();
  int err = -1;
  EXPECT_EQ(sx_tf_params(&out, &in, ori, rot, &err), &out);
  EXPECT_EQ(err, SX_SUCCESS);
  return out;
}

// Difference of two angles, taken round the circle.
double angle_gap(double a, double b) { return std::fabs(std::remainder(a - b, 2 * kPi)); }

// A detector with a known point of normal incidence, distance, pixel size
// and offsets; rotations or tilts as given.
SXParams detector(int pro, bool tilts, rlong ori) {
  // Normal incidence (cen1, cen2, dis) and the pixel sizes are given and the pixel size is
  // nonzero, so complete_input derives the beam parameters from them. bis1 and ras1 make a mirror
  // of axis 1 recompute off1.
  SXParams p = defaults();
  p.pro = {pro, 1};
  p.ori = {ori, 1};
  p.dim1 = {100, 1};
  p.dim2 = {60, 1};
  p.off1 = {3, 1};
  p.off2 = {-2, 1};
  p.bis1 = {2, 1};
  p.ras1 = {300, 1};
  p.pix1 = {1e-4, 1};
  p.pix2 = {2e-4, 1};
  p.cen1 = {40.5, 1};
  p.cen2 = {-10.25, 1};
  p.dis = {0.5, 1};
  p.wvl = {1e-10, 1};
  // Only one group is flagged, so detector_orientation builds R from the tilts or from the
  // rotations alone.
  if (tilts) {
    p.tilt1 = {0.4, 1};
    p.tilt2 = {0.25, 1};
    p.tilt3 = {-0.6, 1};
  } else {
    p.rot1 = {0.1, 1};
    p.rot2 = {-0.2, 1};
    p.rot3 = {0.3, 1};
  }
  return p;
}

// Nothing but ori is flagged and RotI stays 0, so every derived value comes out unflagged. The
// same comparison would already catch bcen1 and bdis; the extra checks name them on failure.
TEST(SxTfParams, DefaultSetIsBalancedWithoutClaimingAnything) {
  const SXParams in = defaults();
  const SXParams out = transformed(in, 0);
  SXParams expected = in;
  expected.ori.I = 1;
  expected.tilt1.V = -kPi / 2;
  EXPECT_TRUE(same(out, expected));
  EXPECT_EQ(out.bcen1.V, 0);
  EXPECT_EQ(out.bdis.V, 1);
  EXPECT_EQ(out.bdis.I, 0);
}

// Orientation 2 from 1 sets bit 0 of t_ori - 1, which mirrors axis 1. Without ras1, off1 stays 0
// and cen1 = 0 + 0 + 100 - 30 = 70.
TEST(SxTfParams, MirrorOfAxisOneMovesCentreAndOffset) {
  SXParams in = defaults();
  in.dim1 = {100, 1};
  in.cen1 = {30, 1};
  SXParams out = transformed(in, 2);
  EXPECT_EQ(out.ori.V, 2);
  EXPECT_DOUBLE_EQ(out.cen1.V, 70);
  EXPECT_EQ(out.cen1.I, 1);
  EXPECT_EQ(out.off1.V, 0);
  EXPECT_EQ(out.off1.I, 0);

  // With a full raster, off1 = 2048 / 2 - (100 + 0) = 924 and cen1 = 924 + 0 + 100 - 30 = 994.
  in.ras1 = {2048, 1};
  in.bis1 = {2, 1};
  out = transformed(in, 2);
  EXPECT_DOUBLE_EQ(out.off1.V, 924);
  EXPECT_EQ(out.off1.I, 1);
  EXPECT_DOUBLE_EQ(out.cen1.V, 994);
}

// Orientation 5 from 1 sets only bit 2 of t_ori - 1, so the fields are swapped and nothing is
// mirrored. Each value travels with its flag, and the unflagged partner brings along whatever it
// held.
TEST(SxTfParams, SwapExchangesTheAxesWithTheirFlags) {
  SXParams in = defaults();
  in.axis1 = {2, 1};
  in.dim1 = {100, 1};
  in.dim2 = {60, 0};
  in.off1 = {5, 1};
  in.cen2 = {7, 1};
  in.bis1 = {4, 1};
  in.pix2 = {3e-4, 1};
  in.ras1 = {400, 1};
  const SXParams out = transformed(in, 5);
  EXPECT_EQ(out.axis2.V, 2);
  EXPECT_EQ(out.axis2.I, 1);
  EXPECT_EQ(out.axis1.V, 1);
  EXPECT_EQ(out.axis1.I, 0);
  EXPECT_EQ(out.dim1.V, 60);
  EXPECT_EQ(out.dim1.I, 0);
  EXPECT_EQ(out.dim2.V, 100);
  EXPECT_EQ(out.dim2.I, 1);
  EXPECT_EQ(out.off2.V, 5);
  EXPECT_EQ(out.off2.I, 1);
  EXPECT_EQ(out.off1.I, 0);
  EXPECT_EQ(out.cen1.V, 7);
  EXPECT_EQ(out.cen1.I, 1);
  EXPECT_EQ(out.cen2.I, 0);
  EXPECT_EQ(out.bis2.V, 4);
  // bis1 reads 1 because the initialised binning of axis 2 moved over.
  EXPECT_EQ(out.bis1.V, 1);
  EXPECT_EQ(out.pix1.V, 3e-4);
  EXPECT_EQ(out.pix1.I, 1);
  EXPECT_EQ(out.pix2.I, 0);
  EXPECT_EQ(out.ras2.V, 400);
  EXPECT_EQ(out.ras1.I, 0);
}

// In a spherical projection the beam is copied from normal incidence, but output_beam flags it
// only when RotI is set.
TEST(SxTfParams, SphericalProjectionCopiesNormalIncidenceIntoTheBeam) {
  SXParams in = defaults();
  in.pro = {2, 1};
  in.cen1 = {11, 1};
  in.cen2 = {22, 1};
  in.dis = {0.3, 1};
  SXParams out = transformed(in, 0);
  EXPECT_EQ(out.bcen1.V, 11);
  EXPECT_EQ(out.bcen2.V, 22);
  EXPECT_EQ(out.bdis.V, 0.3);
  EXPECT_EQ(out.bcen1.I | out.bcen2.I | out.bdis.I, 0);  // no orientation given

  // A flagged angle, even 0, sets RotI. output_angles then flags all six angles and output_beam
  // flags the beam copies.
  in.rot1 = {0, 1};  // now the detector orientation is known
  out = transformed(in, 0);
  EXPECT_EQ(out.bcen1.I & out.bcen2.I & out.bdis.I, 1);
  EXPECT_EQ(out.rot1.I, 1);
  EXPECT_EQ(out.tilt2.I, 1);
}

// Here the rotations are present but unflagged, so only rot = 1 turns the given beam distance into
// RotI.
TEST(SxTfParams, BeamFollowsFromNormalIncidenceAndBack) {
  // The beam given with the orientation: normal incidence is derived and
  // known, because a given beam distance counts as knowledge (rot 1).
  SXParams in = defaults();
  in.pix1 = {1e-4, 1};
  in.pix2 = {1e-4, 1};
  in.bcen1 = {500, 1};
  in.bcen2 = {400, 1};
  in.bdis = {0.8, 1};
  in.rot1 = {0.05, 0};
  in.rot2 = {0.1, 0};
  // complete_flat_input sets RotI from the given bdis, and that flags dis and cen1 when they are
  // derived.
  SXParams out = transformed(in, 0, 1);
  EXPECT_EQ(out.dis.I, 1);
  EXPECT_EQ(out.cen1.I, 1);
  EXPECT_EQ(out.rot1.I, 1);
  EXPECT_NEAR(out.bcen1.V, 500, 1e-9);
  EXPECT_NEAR(out.bcen2.V, 400, 1e-9);
  EXPECT_NEAR(out.bdis.V, 0.8, 1e-12);
  EXPECT_GT(std::fabs(out.cen1.V - 500), 1);  // rotated: the two points differ

  // Without rot the derived values are used but not claimed.
  out = transformed(in, 0, 0);
  EXPECT_EQ(out.dis.I, 0);
  EXPECT_EQ(out.cen1.I, 0);
  EXPECT_EQ(out.rot1.I, 0);
  EXPECT_EQ(out.bdis.I, 0);
}

// detector_orientation applies the given tilt first and then the given rotation, so the rotation
// decides R.
TEST(SxTfParams, GivenRotationsBeatGivenTilts) {
  SXParams in = defaults();
  in.rot2 = {0.1, 1};
  in.tilt2 = {0.5, 1};
  const SXParams out = transformed(in, 0);
  EXPECT_NEAR(out.rot2.V, 0.1, 1e-12);
  EXPECT_NEAR(out.tilt2.V, 0.1, 1e-12);  // the tilt of that rotation
  EXPECT_EQ(out.rot1.I & out.rot3.I & out.tilt1.I & out.tilt3.I, 1);
}

// A zero pix1 makes complete_input and output_beam return early. bcen1 keeps its unflagged 3, and
// bcen2 and bdis keep their initialised values.
TEST(SxTfParams, WithoutPixelSizeTheBeamIsLeftAlone) {
  SXParams in = detector(1, false, 1);
  in.pix1 = {0, 1};
  in.bcen1 = {3, 0};
  const SXParams out = transformed(in, 0);
  EXPECT_EQ(out.bcen1.V, 3);
  EXPECT_EQ(out.bcen2.V, 0);
  EXPECT_EQ(out.bdis.V, 1);
  EXPECT_EQ(out.bdis.I, 0);
}

// Each case runs twice: into a sentinel set, which must stay untouched, and with no output set,
// where no set is returned.
TEST(SxTfParams, ErrorsLeaveTheOutputAlone) {
  const struct {
    const char *what;
    SXParams in;
    rlong ori;
    int err;
  } cases[] = {
      {"projection 3", [] { SXParams p = defaults(); p.pro.V = 3; return p; }(), 0,
       SX_INVALID_PROJECTION},
      {"orientation 17", [] { SXParams p = defaults(); p.ori.V = 17; return p; }(), 0,
       SX_INVALID_ORIENTATION},
      {"orientation without inverse",
       [] { SXParams p = defaults(); p.ori.V = -1000; return p; }(), 0, SX_INVALID_ORIENTATION},
      {"output orientation 17", defaults(), 17, SX_INVALID_ORIENTATION},
      {"output orientation -49", defaults(), -49, SX_INVALID_ORIENTATION},
      // Found by fuzzing: the most negative orientation was negated (32-bit
      // overflow) to find its inverse.
      {"negated most negative orientation",
       [] { SXParams p = defaults(); p.ori.V = std::numeric_limits<rlong>::min(); return p; }(), 0,
       SX_INVALID_ORIENTATION},
      {"negated most negative output orientation", defaults(),
       std::numeric_limits<rlong>::min(), SX_INVALID_ORIENTATION},
      {"axis type 4", [] { SXParams p = defaults(); p.axis1.V = 4; return p; }(), 0,
       SX_INVALID_AXISTYPE},
      {"no pixel size 2",
       [] { SXParams p = detector(1, false, 1); p.pix2 = {0, 0}; return p; }(), 0,
       SX_BEAMCENTER_CALCULATION_ERROR},
      {"NaN rotation",
       [] { SXParams p = defaults(); p.rot1 = {std::nan(""), 1}; return p; }(), 0,
       SX_ANGLE_CALCULATION_ERROR},
  };
  for (const auto &c : cases) {
    SXParams out = sentinel();
    const SXParams untouched = out;
    int err = -1;
    EXPECT_EQ(sx_tf_params(&out, &c.in, c.ori, 1, &err), nullptr) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    EXPECT_TRUE(same(out, untouched)) << c.what;
    err = -1;
    EXPECT_EQ(sx_tf_params(nullptr, &c.in, c.ori, 1, &err), nullptr) << c.what;
    EXPECT_EQ(err, c.err) << c.what;
  }
  // A null input returns nullptr, yet *perrval was already set to SX_SUCCESS before that check.
  int err = -1;
  EXPECT_EQ(sx_tf_params(nullptr, nullptr, 0, 1, &err), nullptr);
  EXPECT_EQ(err, SX_SUCCESS);
}

// The input needs no r2t_bcen2 call because bcen2 is given and cen2 comes from detector. Only the
// output step for orientation 2 calls it with pix2 0.
TEST(SxTfParams, ParamsOutWasOverwrittenBeforeALaterStepFailed) {
  // The input's beam centre 2 is given, so nothing fails until the output's
  // beam centre 2 is computed with a pixel size of 0.
  SXParams in = detector(1, false, 1);
  in.pix2 = {0, 1};
  in.bcen2 = {5, 1};
  SXParams out = sentinel();
  const SXParams untouched = out;
  int err = -1;
  EXPECT_EQ(sx_tf_params(&out, &in, 2, 1, &err), nullptr);
  EXPECT_EQ(err, SX_BEAMCENTER_CALCULATION_ERROR);
  // transform builds the result in a local set and copies it out only on success.
  EXPECT_TRUE(same(out, untouched));

  // One set as input and output: untouched on failure too.
  SXParams both = in;
  // transform takes the input by value, so sharing one set for input and output cannot spoil the
  // input before a step fails.
  EXPECT_EQ(sx_tf_params(&both, &both, 2, 1, &err), nullptr);
  EXPECT_TRUE(same(both, in));
}

// A tilted detector in orientation 3 moved to 14 exercises mirror, swap and the third-axis sign
// together.
TEST(SxTfParams, OneSetAsInputAndOutput) {
  const SXParams in = detector(1, true, 3);
  const SXParams separate = transformed(in, 14);
  SXParams both = in;
  int err = -1;
  EXPECT_EQ(sx_tf_params(&both, &both, 14, 1, &err), &both);
  EXPECT_TRUE(same(both, separate));

  // A null params_out makes sx_tf_params allocate the set with sx_new, so the test releases it
  // with sx_free.
  SXParams *made = sx_tf_params(nullptr, &in, 14, 1, &err);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(same(*made, separate));
  sx_free(made);
}

// Integer fields and every flag must match exactly. Floating fields may differ by 1e-9 times
// max(1, |expected|), and angles are compared round the circle, so pi and -pi count as equal.
void expect_close(const SXParams &a, const SXParams &b, const std::string &where) {
  EXPECT_EQ(a.pro.V, b.pro.V) << where;
  EXPECT_EQ(a.ori.V, b.ori.V) << where;
  EXPECT_EQ(a.axis1.V, b.axis1.V) << where;
  EXPECT_EQ(a.axis2.V, b.axis2.V) << where;
  EXPECT_EQ(a.dim1.V, b.dim1.V) << where;
  EXPECT_EQ(a.dim2.V, b.dim2.V) << where;
  const int int_flags[][2] = {{a.pro.I, b.pro.I},     {a.ori.I, b.ori.I},   {a.axis1.I, b.axis1.I},
                              {a.axis2.I, b.axis2.I}, {a.dim1.I, b.dim1.I}, {a.dim2.I, b.dim2.I}};
  for (const auto &f : int_flags) EXPECT_EQ(f[0], f[1]) << where;
  for (const sx_test::DoubleField &f : sx_test::kDoubleFields) {
    const SXD x = a.*f.member, y = b.*f.member;
    const double gap = f.angle ? angle_gap(x.V, y.V) : std::fabs(x.V - y.V);
    EXPECT_LE(gap, 1e-9 * std::max(1.0, std::fabs(y.V))) << f.name << " " << where;
    EXPECT_EQ(x.I, y.I) << f.name << " " << where;
  }
}

// A set transformed into its own orientation (ori 0) gets all derived fields filled in. Going to b
// and back to a must then reproduce that set.
TEST(SxTfParams, EveryOrientationChangeAndBackGivesTheBalancedSet) {
  struct Base {
    const char *name;
    int pro;
    bool tilts;
    bool beam_given;  // the beam instead of normal incidence
  };
  const Base bases[] = {{"rotations", 1, false, false},
                        {"tilts", 1, true, false},
                        {"beam and rotations", 1, false, true},
                        {"spherical, rotations", 2, false, false},
                        {"spherical, tilts", 2, true, false}};
  for (const Base &base : bases) {
    for (rlong a = 1; a <= 16; ++a) {
      SXParams in = detector(base.pro, base.tilts, a);
      // The beam repeats the normal-incidence values with only the beam flagged, so the normal
      // incidence must be derived back from it.
      if (base.beam_given) {
        in.bcen1 = {in.cen1.V, 1};
        in.bcen2 = {in.cen2.V, 1};
        in.bdis = {in.dis.V, 1};
        in.cen1.I = in.cen2.I = in.dis.I = 0;
      }
      const SXParams balanced = transformed(in, 0);
      for (rlong b = 1; b <= 16; ++b) {
        const std::string where =
            std::string(base.name) + ", " + std::to_string(a) + " -> " + std::to_string(b);
        const SXParams there = transformed(balanced, b);
        EXPECT_EQ(there.ori.V, b) << where;
        expect_close(transformed(there, a), balanced, where);
      }
    }
  }
}

// Float data of dims (d1, d2) with values first, first + 1, ...
std::vector<float> counting(rlong d1, rlong d2, float first) {
  std::vector<float> v(static_cast<std::size_t>(d1 * d2));
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = first + static_cast<float>(i);
  return v;
}

// The array in normal orientation, given its stored orientation and dims.
std::vector<float> normalised(const std::vector<float> &stored, rlong ori, rlong d1, rlong d2) {
  // raster_order_dimension turns the stored dims into the dims of the normal orientation, which
  // raster_normalization expects.
  const std::vector<rlong> order = raster_number2order(3, ori);
  const rlong stored_dims[] = {3, d1, d2, 1};
  int err = -1;
  const std::vector<rlong> normal_dims = raster_order_dimension(stored_dims, order.data(), &err);
  EXPECT_EQ(err, 0);
  std::vector<float> normal(stored.size());
  EXPECT_EQ(raster_normalization(normal.data(), stored.data(), normal_dims.data(), ori,
                                 sizeof(float), &err),
            0);
  return normal;
}

// Input rows with dim1 3 are {1,2,3} and {4,5,6}. The output has dim1 2 and dim2 3, and its rows
// read {3,6}, {2,5} and {1,4}.
TEST(SxTfImg, ImagePixelsEndedInAnotherOrientationThanTheParametersSay) {
  SXParams in = defaults();
  in.ori = {2, 1};
  in.dim1 = {3, 1};
  in.dim2 = {2, 1};
  const std::vector<float> data = counting(3, 2, 1);
  std::vector<float> out_data(6, -1);
  SXParams out;
  int err = -1;
  ASSERT_EQ(sx_tf_img(&out, out_data.data(), nullptr, 6, &in, data.data(), nullptr, sizeof(float),
                      5, 1, &err),
            0);
  EXPECT_EQ(out_data, (std::vector<float>{3, 6, 2, 5, 1, 4}));
  EXPECT_EQ(out.dim1.V, 2);
  EXPECT_EQ(out.dim2.V, 3);
}

// Normalising the result with the output orientation must give what normalising the input with the
// input orientation gives. In place, data_in and data_out are the same buffer.
TEST(SxTfImg, EveryPairOfOrientationsInPlaceAndNot) {
  for (rlong a = 1; a <= 16; ++a) {
    SXParams in = defaults();
    in.ori = {a, 1};
    in.dim1 = {3, 1};
    in.dim2 = {2, 1};
    const std::vector<float> data = counting(3, 2, 1), variance = counting(3, 2, 11);
    const std::vector<float> want = normalised(data, a, 3, 2);
    const std::vector<float> want_var = normalised(variance, a, 3, 2);
    for (rlong b = 1; b <= 16; ++b) {
      const std::string where = std::to_string(a) + " -> " + std::to_string(b);
      for (bool in_place : {false, true}) {
        std::vector<float> d = data, v = variance;
        std::vector<float> od(6, -1), ov(6, -1);
        float *dout = in_place ? d.data() : od.data();
        float *vout = in_place ? v.data() : ov.data();
        SXParams out;
        int err = -1;
        ASSERT_EQ(sx_tf_img(&out, dout, vout, 6, &in, d.data(), v.data(), sizeof(float), b, 1,
                            &err),
                  0)
            << where;
        EXPECT_EQ(out.ori.V, b);
        const std::vector<float> got(dout, dout + 6), got_var(vout, vout + 6);
        EXPECT_EQ(normalised(got, b, out.dim1.V, out.dim2.V), want) << where;
        EXPECT_EQ(normalised(got_var, b, out.dim1.V, out.dim2.V), want_var) << where;
      }
    }
  }
}

// Each case runs for all 16 input and 16 output orientations. ras2 is given so that a mirror of
// axis 2 recomputes off2 while off1 is kept, which covers both branches of the offset rule.
TEST(SxTfImg, CentreAndBeamCentreFollowTheirPixel) {
  // A marker on the pixel of the point of normal incidence (first) or of
  // the beam centre (second, with the detector rotated) must end on the
  // pixel the transformed parameters name.
  constexpr rlong d1 = 7, d2 = 5;
  for (bool beam : {false, true}) {
    for (rlong a = 1; a <= 16; ++a) {
      SXParams in = defaults();
      in.ori = {a, 1};
      in.dim1 = {d1, 1};
      in.dim2 = {d2, 1};
      in.off1 = {2, 1};
      in.off2 = {-3, 1};
      in.ras2 = {9, 1};
      in.pix1 = {1e-4, 1};
      in.pix2 = {1e-4, 1};
      const double x = 2 + 1.5, y = -3 + 3.5;  // centre of pixel (1, 3)
      // Rotations move the beam centre away from normal incidence, so the beam case tests
      // output_beam's recomputation, not the swapped fields.
      if (beam) {
        in.rot1 = {0.05, 1};
        in.rot2 = {-0.08, 1};
        in.rot3 = {0.4, 1};
        in.bcen1 = {x, 1};
        in.bcen2 = {y, 1};
        in.bdis = {0.2, 1};
      } else {
        in.cen1 = {x, 1};
        in.cen2 = {y, 1};
        in.dis = {0.2, 1};
      }
      // Dim1 varies fastest, so pixel (1, 3) sits at index 3 * 7 + 1 = 22.
      std::vector<float> image(d1 * d2, 0);
      image[3 * d1 + 1] = 1;
      for (rlong b = 1; b <= 16; ++b) {
        const std::string where =
            std::string(beam ? "beam" : "centre") + " " + std::to_string(a) + " -> " +
            std::to_string(b);
        std::vector<float> moved(d1 * d2, -1);
        SXParams out;
        int err = -1;
        ASSERT_EQ(sx_tf_img(&out, moved.data(), nullptr, d1 * d2, &in, image.data(), nullptr,
                            sizeof(float), b, 1, &err),
                  0)
            << where;
        // cen minus off is a position in pixel units, with pixel i spanning [i, i + 1). A pixel
        // centre minus 0.5 must therefore land on a whole index.
        const double px = (beam ? out.bcen1.V : out.cen1.V) - out.off1.V;
        const double py = (beam ? out.bcen2.V : out.cen2.V) - out.off2.V;
        const long i = std::lround(px - 0.5), j = std::lround(py - 0.5);
        EXPECT_NEAR(px - 0.5, i, 1e-6) << where;
        EXPECT_NEAR(py - 0.5, j, 1e-6) << where;
        ASSERT_TRUE(i >= 0 && i < out.dim1.V && j >= 0 && j < out.dim2.V) << where;
        EXPECT_EQ(moved[j * out.dim1.V + i], 1) << where;
      }
    }
  }
}

// The arrays serve as both input and output, so an unchanged array shows that no reordering
// started.
TEST(SxTfImg, ErrorsLeaveParametersAndArraysAlone) {
  SXParams good = defaults();
  good.dim1 = {3, 1};
  good.dim2 = {2, 1};
  const auto with = [&](auto change) {
    SXParams p = good;
    change(p);
    return p;
  };
  const struct {
    const char *what;
    bool out_given, in_given;
    SXParams in;
    rlong items, ori;
    int err;
  } cases[] = {
      {"no output set", false, true, good, 6, 2, SX_NULL_POINTER},
      {"no input set", true, false, good, 6, 2, SX_COPY_ERROR},
      {"projection 3", true, true, with([](SXParams &p) { p.pro.V = 3; }), 6, 2,
       SX_INVALID_PROJECTION},
      {"orientation 17", true, true, good, 6, 17, SX_INVALID_ORIENTATION},
      {"axis type 4", true, true, with([](SXParams &p) { p.axis2.V = 4; }), 6, 2,
       SX_INVALID_AXISTYPE},
      {"no pixel size 2", true, true,
       with([](SXParams &p) { p.pix1 = {1e-4, 1}; p.pix2 = {0, 1}; }), 6, 2,
       SX_BEAMCENTER_CALCULATION_ERROR},
      {"array too small", true, true, good, 5, 2, SX_ARRAY_TOOSMALL},
      {"negative dimension", true, true, with([](SXParams &p) { p.dim1.V = -3; }), 6, 2,
       SX_ARRAY_TOOSMALL},
  };
  // Every case expects -1 with err set to its own error value, and checks that the sentinel set
  // and both arrays are unchanged.
  for (const auto &c : cases) {
    std::vector<float> d = counting(3, 2, 1), v = counting(3, 2, 11);
    SXParams out = sentinel();
    const SXParams untouched = out;
    int err = -1;
    EXPECT_EQ(sx_tf_img(c.out_given ? &out : nullptr, d.data(), v.data(), c.items,
                        c.in_given ? &c.in : nullptr, d.data(), v.data(), sizeof(float), c.ori, 1,
                        &err),
              -1)
        << c.what;
    EXPECT_EQ(err, c.err) << c.what;
    EXPECT_TRUE(same(out, untouched)) << c.what;
    EXPECT_EQ(d, counting(3, 2, 1)) << c.what;
    EXPECT_EQ(v, counting(3, 2, 11)) << c.what;
  }
}

// The 64-bit product 65536 * 65537 exceeds the item count, so no item of the short arrays is read
// or written.
TEST(SxTfImg, ItemCountWrappedAt32BitsAndPassedAShortArray) {
  // 65536 * 65537 is 65536 modulo 2^32: a 65536-item array looked big enough.
  SXParams in = defaults();
  in.dim1 = {65536, 1};
  in.dim2 = {65537, 1};
  std::vector<float> data(65536, 1), result(65536, -1);
  SXParams out = sentinel();
  int err = -1;
  EXPECT_EQ(sx_tf_img(&out, result.data(), nullptr, 65536, &in, data.data(), nullptr,
                      sizeof(float), 2, 1, &err),
            -1);
  EXPECT_EQ(err, SX_ARRAY_TOOSMALL);
  EXPECT_EQ(result, std::vector<float>(65536, -1));
}

// Orientation 2 from 1 mirrors axis 1 within each row of three. Without a variance input the
// variance pair is incomplete and its output is left as it was.
TEST(SxTfImg, OnlyCompletePairsAreReordered) {
  SXParams in = defaults();
  in.dim1 = {3, 1};
  in.dim2 = {2, 1};
  const std::vector<float> data = counting(3, 2, 1);
  std::vector<float> od(6, -1), ov(6, -1);
  SXParams out;
  int err = -1;
  // Data only: the variance output stays as it was.
  ASSERT_EQ(sx_tf_img(&out, od.data(), ov.data(), 6, &in, data.data(), nullptr, sizeof(float), 2,
                      1, &err),
            0);
  EXPECT_EQ(od, (std::vector<float>{3, 2, 1, 6, 5, 4}));
  EXPECT_EQ(ov, std::vector<float>(6, -1));

  // No complete pair: only the parameters, before any array check.
  out = sentinel();
  ASSERT_EQ(sx_tf_img(&out, nullptr, ov.data(), 0, &in, data.data(), nullptr, sizeof(float), 5, 1,
                      &err),
            0);
  EXPECT_EQ(err, SX_SUCCESS);
  EXPECT_EQ(out.dim1.V, 2);
  EXPECT_EQ(ov, std::vector<float>(6, -1));
}

// The projection error is raised inside sx_tf_params, which sx_tf_img calls, so both routines
// print an END line with the same error value.
TEST(SxDebugTrace, FailuresAreTracedWithTheirErrorValue) {
  SXParams in = defaults();
  in.pro.V = 3;
  SXParams out;
  int err = -1;
  sx_debug_set(SX_DEBUG);
  testing::internal::CaptureStdout();
  sx_tf_img(&out, nullptr, nullptr, 0, &in, nullptr, nullptr, 4, 0, 1, &err);
  const std::string trace = testing::internal::GetCapturedStdout();
  // Tracing is switched off before the expectations, so a failing check does not leave later tests
  // printing.
  sx_debug_set(0);
  EXPECT_NE(trace.find("sx_tf_params END (error=2)\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("sx_tf_img END (error=2)\n"), std::string::npos) << trace;
}

}  // namespace
