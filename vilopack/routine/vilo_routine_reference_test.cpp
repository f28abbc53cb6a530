// Offsets and pixel sizes in every reference system, the flags each one
// needs, the output shift, and the output's geometry after a change of
// pixel size.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "vilopack/error/vilo_error.h"
#include "vilopack/routine/vilo_routine.h"
#include "vilopack/routine/vilo_routine_test_util.h"

namespace {

using vilo_routine_test::Geometry;

// Block 1 with every value a system can need, all flagged: offset 10,
// centre 4, bin size 2, pixel size 0.5, distance 2, wavelength 2e-9 (half
// the reference wavelength's wavenumber) along coordinate 1; along
// coordinate 2 offset 20 and centre 8.
class Reference : public Geometry {
 protected:
  void SetUp() override {
    ImgHeadBlk &b = ihb[1];
    b.Offset[1] = {10, 1};
    b.Offset[2] = {20, 1};
    b.Center[1] = {4, 1};
    b.Center[2] = {8, 1};
    b.BinSiz[1] = {2, 1};
    b.BinSiz[2] = {2, 1};
    b.PixSiz[1] = {0.5f, 1};
    b.PixSiz[2] = {0.5f, 1};
    b.SampleDistance = {2, 1};
    b.WaveLength = {2e-9f, -1};
  }
};

TEST_F(Reference, EverySystemAndTheValuesItNeeds) {
  struct Case {
    int rsys;
    float off, ps;
    std::vector<IO_float ImgHeadBlk::*> needs;  // besides the per-coordinate ones
    bool offset, center, pixsiz;
  } cases[] = {
      {IO_Array, 0.5f, 1.0f, {}, false, false, false},
      {IO_Image, 10.5f, 1.0f, {}, true, false, false},
      {IO_Center, 6.5f, 1.0f, {}, true, true, false},
      {IO_Region, 10.5f, 2.0f, {}, true, false, false},
      {IO_Real, 10.5f, 0.5f, {}, true, false, true},
      {IO_Normal, 6.5f, 0.5f, {}, true, true, true},
      {IO_Tangens, 6.5f, 0.25f, {&ImgHeadBlk::SampleDistance}, true, true, true},
      {IO_Vilo, 6.5f, 0.125f, {&ImgHeadBlk::SampleDistance, &ImgHeadBlk::WaveLength}, true, true,
       true},
  };
  for (const auto &c : cases) {
    const std::string name = reftostr(c.rsys);
    float off = -7, ps = -7;
    GetReferenceC(c.rsys, ihb.get(), 1, 1, &off, &ps, &status);
    EXPECT_EQ(status, Success) << name;
    EXPECT_FLOAT_EQ(off, c.off) << name;
    EXPECT_FLOAT_EQ(ps, c.ps) << name;

    // Each value the system needs, taken away in turn: Failed, the message,
    // and Off and Ps untouched. Values it does not need may be missing.
    std::vector<IO_float *> needed, unneeded;
    ImgHeadBlk &b = ihb[1];
    (c.offset ? needed : unneeded).push_back(&b.Offset[1]);
    (c.center ? needed : unneeded).push_back(&b.Center[1]);
    (c.pixsiz ? needed : unneeded).push_back(&b.PixSiz[1]);
    unneeded.push_back(&b.BinSiz[1]);
    for (auto field : {&ImgHeadBlk::SampleDistance, &ImgHeadBlk::WaveLength}) {
      bool need = false;
      for (auto n : c.needs) need = need || n == field;
      (need ? needed : unneeded).push_back(&(b.*field));
    }
    for (IO_float *v : needed) {
      const int flag = v->I;
      v->I = 0;
      off = ps = -7;
      testing::internal::CaptureStderr();
      GetReferenceC(c.rsys, ihb.get(), 1, 1, &off, &ps, &status);
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "GetReferenceC : Missing parameters for the chosen reference system (" + name +
                    ")\n");
      EXPECT_EQ(status, Failed) << name;
      EXPECT_EQ(off, -7.0f) << name;
      EXPECT_EQ(ps, -7.0f) << name;
      v->I = flag;
    }
    for (IO_float *v : unneeded) v->I = 0;
    GetReferenceC(c.rsys, ihb.get(), 1, 1, &off, &ps, &status);
    EXPECT_EQ(status, Success) << name << " with only the values it needs";
    for (IO_float *v : unneeded) v->I = 1;
  }
}

TEST_F(Reference, UnknownSystemFails) {
  float off = -7, ps = -7;
  testing::internal::CaptureStderr();
  GetReferenceC(9, ihb.get(), 1, 1, &off, &ps, &status);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "GetReferenceC : Unknown reference system 9\n");
  EXPECT_EQ(status, Failed);
  EXPECT_EQ(off, -7.0f);
  GetReferenceC(IO_NoRSys, ihb.get(), 1, 1, &off, &ps, &status);
  EXPECT_EQ(status, Failed);
}

TEST_F(Reference, BothCoordinatesOfOneBlock) {
  float off_1, off_2, ps_1, ps_2;
  GetReference(IO_Center, 1, ihb.get(), &off_1, &off_2, &ps_1, &ps_2, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(off_1, 6.5f);
  EXPECT_EQ(off_2, 12.5f);
  EXPECT_EQ(ps_2, 1.0f);
  // Coordinate 1 fails: coordinate 2 is not tried.
  ihb[1].Center[1].I = 0;
  off_2 = -7;
  testing::internal::CaptureStderr();
  GetReference(IO_Center, 1, ihb.get(), &off_1, &off_2, &ps_1, &ps_2, &status);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, Failed);
  EXPECT_EQ(off_2, -7.0f);
}

TEST_F(Reference, AllBlocksAndTheOutputShift) {
  // Blocks 0 and 2 have offsets from a rule (flag 1), the output a shift of
  // 2 output pixels along coordinate 1 only.
  ihb[0].Offset[1] = {0, 1};
  ihb[0].Offset[2] = {0, 1};
  ihb[2].Offset[1] = {-3, 1};
  ihb[2].Offset[2] = {5, 1};
  ihb[0].Shift[1] = {2, 1};
  ihb[0].Shift[2] = {2, 0};
  cb->RSys.V = IO_Image;
  GetReferenceParameters(cb.get(), ihb.get(), 0, 2, Off_1, Off_2, Ps_1, Ps_2, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(Off_1[0], 0.5f - 2);
  EXPECT_EQ(Off_2[0], 0.5f) << "shift not set";
  EXPECT_EQ(Off_1[1], 10.5f);
  EXPECT_EQ(Off_2[2], 5.5f);
  EXPECT_EQ(Ps_1[2], 1.0f);
  // Without block 0 no shift applies.
  GetReferenceParametersC(IO_Image, cb.get(), ihb.get(), 1, 1, 2, Off_1, Ps_1, &status);
  EXPECT_EQ(Off_1[1], 10.5f);
  // The first failing block stops the run.
  ihb[1].Center[1].I = 0;
  Off_1[2] = -7;
  testing::internal::CaptureStderr();
  GetReferenceParametersC(IO_Center, cb.get(), ihb.get(), 1, 0, 2, Off_1, Ps_1, &status);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, Failed);
  EXPECT_EQ(Off_1[2], -7.0f);
  EXPECT_STREQ(ViloErrorRecord().ModuleName, "ViloRoutine");
}

// The output spans two input pixels: Ps[0] = 2 Ps[1].
class Update : public Geometry {
 protected:
  void SetUp() override {
    Ps_1[0] = 2e-4f;
    Ps_1[1] = 1e-4f;
    Ps_2[0] = 3.0f;
    Ps_2[1] = 1.0f;
    ImgHeadBlk &o = ihb[0];
    for (int c = 1; c <= 2; ++c) {
      o.PixSiz[c] = {1e-4f, 1};
      o.BinSiz[c] = {1, 1};
      o.Center[c] = {12, 1};
    }
  }
};

TEST_F(Update, RegionRealAndOtherSystems) {
  struct Case {
    int rsys;
    float pixsiz_1, binsiz_1, center_1;  // after the update, coordinate 1 (Bin 2)
    float center_2;                      // coordinate 2 (Bin 3)
  } cases[] = {
      {IO_Region, 2e-4f, 1, 6, 4},
      {IO_Real, 1e-4f, 2, 6, 4},
      {IO_Normal, 1e-4f, 2, 12, 12},
      {IO_Array, 1e-4f, 2, 12, 12},
  };
  for (const auto &c : cases) {
    SetUp();
    cb->RSys.V = c.rsys;
    UpdateImageParameters(cb.get(), ihb.get(), 1, 2, Off_1, Off_2, Ps_1, Ps_2, &status);
    EXPECT_EQ(status, Success) << reftostr(c.rsys);
    EXPECT_FLOAT_EQ(ihb[0].PixSiz[1].V, c.pixsiz_1) << reftostr(c.rsys);
    EXPECT_FLOAT_EQ(ihb[0].BinSiz[1].V, c.binsiz_1) << reftostr(c.rsys);
    EXPECT_FLOAT_EQ(ihb[0].Center[1].V, c.center_1) << reftostr(c.rsys);
    EXPECT_FLOAT_EQ(ihb[0].Center[2].V, c.center_2) << reftostr(c.rsys);
  }
}

TEST_F(Update, UserValuesStay) {
  ihb[0].PixSiz[1] = {1e-4f, -1};
  ihb[0].Center[1] = {12, -1};
  ihb[0].BinSiz[2] = {1, -1};
  cb->RSys.V = IO_Region;
  UpdateImageParameters(cb.get(), ihb.get(), 1, 2, Off_1, Off_2, Ps_1, Ps_2, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(ihb[0].PixSiz[1].V, 1e-4f);
  EXPECT_EQ(ihb[0].Center[1].V, 12.0f);
  cb->RSys.V = IO_Real;
  UpdateImageParameters(cb.get(), ihb.get(), 1, 2, Off_1, Off_2, Ps_1, Ps_2, &status);
  EXPECT_EQ(ihb[0].BinSiz[2].V, 1.0f);
  EXPECT_EQ(ihb[0].Center[2].V, 12.0f / 3 / 3) << "updated twice, by 3 each time";
}

TEST_F(Update, DivisionByZeroAndNothingToDo) {
  cb->RSys.V = IO_Real;
  Ps_1[1] = 0.0f;
  UpdateImageParameters(cb.get(), ihb.get(), 1, 2, Off_1, Off_2, Ps_1, Ps_2, &status);
  EXPECT_EQ(status, DivByZero);
  EXPECT_EQ(ihb[0].BinSiz[1].V, 1.0f);
  // A zero bin with a centre to divide: the block stays as it was.
  Ps_1[1] = 1e-4f;
  Ps_1[0] = 0.0f;
  UpdateImageParameters(cb.get(), ihb.get(), 1, 2, Off_1, Off_2, Ps_1, Ps_2, &status);
  EXPECT_EQ(status, DivByZero);
  EXPECT_EQ(ihb[0].BinSiz[1].V, 1.0f);
  EXPECT_EQ(ihb[0].Center[1].V, 12.0f);
  // ... but without one it is just a bin of 0.
  cb->RSys.V = IO_Normal;
  UpdateImageParameters(cb.get(), ihb.get(), 1, 2, Off_1, Off_2, Ps_1, Ps_2, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(ihb[0].BinSiz[1].V, 0.0f);
  // No output, no input reference, or the output as its own reference:
  // success without a change.
  SetUp();
  for (auto [out, min, max] : {std::tuple{-1, 1, 2}, {0, -1, 2}, {0, 2, 1}, {0, 0, 2}}) {
    UpdateImageParametersC(IO_Real, cb.get(), ihb.get(), 2, 2, out, min, max, Off_1, Off_2, Ps_1,
                           Ps_2, &status);
    EXPECT_EQ(status, Success);
    EXPECT_EQ(ihb[0].BinSiz[2].V, 1.0f);
    EXPECT_EQ(ihb[0].Center[2].V, 12.0f);
  }
}

}  // namespace
