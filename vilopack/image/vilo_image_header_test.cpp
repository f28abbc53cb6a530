/*
 * Tests the image header blocks: the defaults of a fresh block array, allocating and releasing
 * image arrays, and balance_header_block laying the user's options (flag -1) over values set on a
 * block as if read from a file (flag 1). They also cover the dummy tolerance rules, compiled value
 * programs in the program registry, and the check before a run, which must agree with the balance.
 * Further tests convert geometry to and from an SXParams set, print the listing, and make template
 * and geometry copies. Tests that need a file layer set it on the block between parsing and
 * balancing, because balance reads whatever the block already holds as that layer.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "rylpack/numio/numio.h"
#include "rylpack/r2t/r2t.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rot3d/rot3d.h"
#include "rylpack/sx/sx.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

using testsupport::Parse;

// Parsed options and a fresh header block array for them.
struct Balance : Parse {
  // Three blocks, numbered 0, 1 and 2 and named by the option prefixes o, i1 and i2.
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  // balance copies num[blkno] into the block's ImNum.
  rlong num[3] = {1, 1, 1};
  // A sentinel apart from Success, so a test that reads it without a balance call sees a wrong
  // status.
  int bstatus = -99;

  explicit Balance(std::vector<std::string> options) : Parse(std::move(options)) {
    // Parsing happens at construction; EXPECT rather than ASSERT lets the test go on and shows the
    // parser output in the failure message.
    parse();
    EXPECT_EQ(status, Success) << out;
  }
  // Frees every block's arrays and programs, so the next case in a loop starts with no registered
  // "i1val", "oval" or similar program.
  ~Balance() { vilo_free_all_images(&cb, ihb.get()); }
  ImgHeadBlk &block(int k) { return ihb[k]; }
  // The result lands in bstatus; balance_header_block sets it to Success first and overwrites it
  // on the first failing field.
  void balance(int blkno) { balance_header_block(&cb, blkno, num, ib, ihb.get(), &bstatus); }
};

TEST(ViloImageBlock, InitialValuesAndArrays) {
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  ASSERT_TRUE(ihb);
  // Each block knows its own index, which the listing prints as "blkno".
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ihb[k].blkno, k);
  const ImgHeadBlk &b = ihb[2];
  EXPECT_EQ(b.Stream, -1);
  EXPECT_EQ(b.rori, 1);
  EXPECT_EQ(b.MinClip.V, -FLT_MAX);
  EXPECT_EQ(b.MaxClip.V, FLT_MAX);
  EXPECT_EQ(b.Factor.V, 1);
  // Index 0 of Bin, Gnaw and Shift holds a different default from indices 1 and 2, as
  // HeaderBlockDefaults lists in full.
  EXPECT_EQ(b.Bin[0].V, 2);
  EXPECT_EQ(b.Bin[1].V, 1);
  EXPECT_EQ(b.Gnaw[0].V, 2);
  EXPECT_EQ(b.Shift[0].V, 2.0f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.BinSiz[i].V, 1);
    EXPECT_EQ(b.PixSiz[i].V, 1);
    EXPECT_EQ(b.AxisType[i].V, IO_AxisTypeDistance);
  }
  EXPECT_EQ(b.SampleDistance.V, 1);
  EXPECT_EQ(b.BeamDistance.V, 1);
  EXPECT_EQ(b.WaveLength.V, 1);
  EXPECT_EQ(b.Orientation.V, 1);
  EXPECT_EQ(b.Projection.V, IO_ProVilo);
  EXPECT_EQ(b.Data, nullptr);
  // ORing the four flags checks in one comparison that none of them is set.
  EXPECT_EQ(b.Dummy.I | b.Center[1].I | b.Orientation.I | b.Title.I, 0);

  CmdBlk cb{};
  cb.ImgBlkLen = 3;
  int status = -99;
  const rlong dim[] = {2, 3, 2};
  // Dimensions {2, 3, 2} give 3 x 2 = 6 floats of 4 bytes, so ImgByteLen is 24; Dim[0] is stored
  // as given and is not a size factor; Data is filled with 7 and VarDat with -1.
  alloc_image_memory(&cb, dim, &ihb[1], 7.0f, 1, 1, -1.0f, 1, &status);
  ASSERT_EQ(status, Success);
  EXPECT_EQ(ihb[1].ImgByteLen, 24u);
  EXPECT_EQ(ihb[1].Dim[0], 2);
  EXPECT_EQ(std::vector<float>(ihb[1].Data, ihb[1].Data + 6), std::vector<float>(6, 7.0f));
  EXPECT_EQ(std::vector<float>(ihb[1].VarDat, ihb[1].VarDat + 6), std::vector<float>(6, -1.0f));

  const rlong empty[] = {2, 0, 5};
  // A zero dimension is a success with no array at all, yet the given dimensions are still
  // recorded.
  alloc_image_memory(&cb, empty, &ihb[2], 0, 1, 1, 0, 1, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(ihb[2].Data, nullptr);
  EXPECT_EQ(ihb[2].Dim[2], 5);

  // Release clears the data pointer, Dim[1] and the byte length; a second release and a null block
  // array are both accepted.
  FreeImage(&cb, 1, ihb.get());
  EXPECT_EQ(ihb[1].Data, nullptr);
  EXPECT_EQ(ihb[1].Dim[1], 0);
  EXPECT_EQ(ihb[1].ImgByteLen, 0u);
  FreeImage(&cb, 1, ihb.get());  // twice is harmless
  vilo_free_all_images(&cb, ihb.get());
  vilo_free_all_images(&cb, nullptr);
}

TEST(ViloImageBlock, NegativeDimensionsGaveAPositiveSize) {
  ImgHeadBlkArray ihb = vilo_new_all_images(1);
  CmdBlk cb{};
  cb.ImgBlkLen = 1;
  int status = -99;
  // Sizes nobody can have are refused, not wrapped.
  const struct {
    rlong dim[3];
    int status;
  } absurd[] = {{{2, -4, 5}, OutOfRange},
                {{2, 3, -1}, OutOfRange},
                {{2, 2147483647, 2147483647}, NotEnoughMemoryAvailable}};
  for (const auto &a : absurd) {
    alloc_image_memory(&cb, a.dim, &ihb[0], 0, 1, 0, 0, 0, &status);
    EXPECT_EQ(status, a.status) << a.dim[1] << " x " << a.dim[2];
    // After every refusal the block holds no array and a zero length, whatever an earlier case
    // left.
    EXPECT_EQ(ihb[0].Data, nullptr);
    EXPECT_EQ(ihb[0].ImgByteLen, 0u);
  }

}

TEST(ViloImageBlock, ReleasedArraysComeBackOnlyToOneOwnerAndOnlyAtTheirSize) {
  // A series releases an image and allocates the next of the same size:
  // the released arrays are handed out again, never to two blocks at once
  // and never for another size.
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  CmdBlk cb{};
  cb.ImgBlkLen = 3;
  int status = -99;
  // The two sizes differ only in dim[1]; n is the float count of the 256 x 256 size.
  const rlong big[] = {2, 256, 256}, bigger[] = {2, 300, 256};
  const std::size_t n = 256 * 256;
  alloc_image_memory(&cb, big, &ihb[1], 7.0f, 1, 1, 0.5f, 1, &status);
  ASSERT_EQ(status, Success);
  // The addresses are kept only for comparison, never read after the release.
  const float *released[2] = {ihb[1].Data, ihb[1].VarDat};
  FreeImage(&cb, 1, ihb.get());

  // Another size: fresh arrays, filled to their end.
  alloc_image_memory(&cb, bigger, &ihb[0], 1.0f, 1, 0, 0, 0, &status);
  ASSERT_EQ(status, Success);
  EXPECT_NE(ihb[0].Data, released[0]);
  EXPECT_NE(ihb[0].Data, released[1]);
  // The last element, index 300*256-1 = 76799, must carry the fill value, so the whole fresh array
  // was filled.
  EXPECT_EQ(ihb[0].Data[300 * 256 - 1], 1.0f);

  // The same size, twice at once: each block its own arrays, each
  // initialised as asked.
  alloc_image_memory(&cb, big, &ihb[1], 2.0f, 1, 1, -1.0f, 1, &status);
  ASSERT_EQ(status, Success);
  alloc_image_memory(&cb, big, &ihb[2], 3.0f, 1, 1, -2.0f, 1, &status);
  ASSERT_EQ(status, Success);
  const float *arrays[] = {ihb[0].Data, ihb[1].Data, ihb[1].VarDat, ihb[2].Data, ihb[2].VarDat};
  // Pairwise comparison over all five arrays, so no array went to two blocks or to both Data and
  // VarDat.
  for (int a = 0; a < 5; ++a)
    for (int b = a + 1; b < 5; ++b) EXPECT_NE(arrays[a], arrays[b]) << a << " " << b;
  EXPECT_EQ(std::vector<float>(ihb[1].Data, ihb[1].Data + n), std::vector<float>(n, 2.0f));
  EXPECT_EQ(std::vector<float>(ihb[1].VarDat, ihb[1].VarDat + n), std::vector<float>(n, -1.0f));
  EXPECT_EQ(std::vector<float>(ihb[2].Data, ihb[2].Data + n), std::vector<float>(n, 3.0f));
  EXPECT_EQ(std::vector<float>(ihb[2].VarDat, ihb[2].VarDat + n), std::vector<float>(n, -2.0f));
  vilo_free_all_images(&cb, ihb.get());
}

TEST(ViloImageBlock, ProgramsReplacedByTheOtherArrayAreLeftAlone) {
  // The dialogue's array and the loop's compile "i1val" in turn; the
  // registry keeps the newest. Freeing the older block must not free it.
  Balance dialogue({"-i1val", "2*_i1val"});
  dialogue.balance(1);
  ASSERT_EQ(dialogue.bstatus, Success);
  Balance loop({"-i1val", "3*_i1val"});
  loop.balance(1);
  ASSERT_EQ(loop.bstatus, Success);
  // Two Balance objects compiled a program under the same name; the registry must answer with the
  // loop's, the newer one.
  NumProg *current = loop.block(1).Val.V;
  int err = 0;
  ASSERT_EQ(num_searchprog("i1val", &err), current);

  free_image_memory(&dialogue.block(1));
  EXPECT_EQ(num_searchprog("i1val", &err), current);
  // The surviving program is the loop's "3*_i1val": run with 2.0 it gives 6.
  EXPECT_EQ(num_runprog(current, &err, 2.0), 6.0);
  free_image_memory(&loop.block(1));
  // Freeing the block that owns the registered program removes it from the registry.
  EXPECT_EQ(num_searchprog("i1val", &err), nullptr);
}

TEST(ViloImageBalance, DummyRules) {
  struct Case {
    const char *what;
    bool file_dummy;
    float dummy;
    bool file_ddummy;
    float ddummy;
    std::vector<std::string> options;
    float want_dummy, want_ddummy;
    int want_flag, want_dflag;
  };
  // Worked through balance: with no file dummy the block gets dummy 0 and tolerance 0.1, flag 1. A
  // file dummy 1e6 with no tolerance gets DDSET(1e6), which these cases expect to be 10. A file
  // tolerance 0.01 is raised to DDSET(-1), 0.1, while 5 is kept. A user dummy 1e7 replaces the
  // file's 5 with its own default 100, flag -1. A user tolerance 3 is applied last and wins even
  // below that default.
  const Case cases[] = {
      {"no dummy in the file", false, 0, false, 0, {}, 0, 0.1f, 1, 1},
      {"dummy -1", true, -1, false, 0, {}, -1, 0.1f, 1, 1},
      {"dummy 1e6", true, 1e6f, false, 0, {}, 1e6f, 10, 1, 1},
      {"tolerance raised to the minimum", true, -1, true, 0.01f, {}, -1, 0.1f, 1, 1},
      {"tolerance 5 kept", true, -1, true, 5, {}, -1, 5, 1, 1},
      {"user dummy", true, -1, true, 5, {"-i1dum", "1e7"}, 1e7f, 100, -1, -1},
      {"user dummy and tolerance", true, -1, false, 0, {"-i1dum", "1e7", "-i1ddum", "3"}, 1e7f,
       3, -1, -1},
  };
  for (const Case &c : cases) {
    Balance t(c.options);
    ImgHeadBlk &b = t.block(1);
    // File values carry flag 1 and are set after parsing, just before balancing, like a header
    // read from the image.
    if (c.file_dummy) b.Dummy = {c.dummy, 1};
    if (c.file_ddummy) b.DDummy = {c.ddummy, 1};
    t.balance(1);
    ASSERT_EQ(t.bstatus, Success) << c.what;
    EXPECT_FLOAT_EQ(b.Dummy.V, c.want_dummy) << c.what;
    EXPECT_FLOAT_EQ(b.DDummy.V, c.want_ddummy) << c.what;
    EXPECT_EQ(b.Dummy.I, c.want_flag) << c.what;
    EXPECT_EQ(b.DDummy.I, c.want_dflag) << c.what;
  }
}

TEST(ViloImageBalance, UserValuesOverrideWithTheirOwnFlag) {
  Balance t({"-i1cen", "10", "20", "-i1pix", "1e-4", "1e-4", "-i1dis", "0.5", "-i2pro", "waxs",
             "-i2axis", "angle", "distance", "-i1ori", "5", "-i1tit", "run [Dummy]", "-i1off",
             "-3", "4"});
  ImgHeadBlk &b = t.block(1);
  // Stands in for the file layer; the user's 10 must replace it and turn the flag to -1.
  b.Center[1] = {99, 1};  // as if from the file: the user's value wins
  t.balance(1);
  ASSERT_EQ(t.bstatus, Success);
  EXPECT_EQ(b.Center[1].V, 10);
  EXPECT_EQ(b.Center[1].I, -1);
  EXPECT_EQ(b.Center[2].V, 20);
  EXPECT_EQ(b.SampleDistance.I, -1);
  EXPECT_EQ(b.Orientation.V, 5);
  // rori follows the orientation that the user gives.
  EXPECT_EQ(b.rori, 5);
  EXPECT_EQ(b.Offset[1].V, -3);
  EXPECT_EQ(b.Offset[1].I, -1);
  // balance sets every unset offset to 0 with flag 1, so Offset[0] counts as set even though no
  // option names it.
  EXPECT_EQ(b.Offset[0].I, 1);  // unset offsets are 0 by rule
  EXPECT_STREQ(b.Title.V, "run [Dummy]");  // no file behind the block: nothing to replace
  EXPECT_EQ(b.Title.I, -1);
  // Normal incidence: the beam hits the PONI, at the PONI's distance.
  EXPECT_FLOAT_EQ(b.BeamCenter[1].V, 10);
  EXPECT_FLOAT_EQ(b.BeamCenter[2].V, 20);
  EXPECT_FLOAT_EQ(b.BeamDistance.V, 0.5f);
  // The beam values come back from the completed geometry through vilo_params2header, so their
  // flags are set though no option gave them.
  EXPECT_NE(b.BeamCenter[1].I, 0);

  // Block 2 takes only the -i2 options; projection and axis types are copied as given, with flag
  // -1.
  t.balance(2);
  ASSERT_EQ(t.bstatus, Success);
  EXPECT_EQ(t.block(2).Projection.V, IO_ProWaxs);
  EXPECT_EQ(t.block(2).Projection.I, -1);
  EXPECT_EQ(t.block(2).AxisType[1].V, IO_AxisTypeAngle);
  EXPECT_EQ(t.block(2).AxisType[2].V, IO_AxisTypeDistance);
}

TEST(ViloImageBalance, ExpressionProgramsAndTheirVariables) {
  // The trailing "# doubled" must not count as unread text, or prog would fail the whole option.
  Balance t({"-oval", "_oval+1", "-i1val", "2 * _i1val + 1  # doubled", "-i2err",
             "_i2val + _i2err"});
  t.balance(0);
  ASSERT_EQ(t.bstatus, Success);
  t.balance(1);
  ASSERT_EQ(t.bstatus, Success);
  t.balance(2);
  ASSERT_EQ(t.bstatus, Success);
  int err = 0;
  ASSERT_NE(t.block(0).Val.V, nullptr);
  EXPECT_EQ(t.block(0).Val.I, -1);
  EXPECT_EQ(num_searchprog("oval", &err), t.block(0).Val.V);
  // 2 * 4 + 1 = 9.
  EXPECT_EQ(num_runprog(t.block(1).Val.V, &err, 4.0), 9.0);
  EXPECT_EQ(num_searchprog("i2err", &err), t.block(2).ErrVal.V);
  // The err program takes the value and then the variance as its two variables: 4 + 0.5 = 4.5.
  EXPECT_EQ(num_runprog(t.block(2).ErrVal.V, &err, 4.0, 0.5), 4.5);
}

TEST(ViloImageBalance, TypoAfterAnExpressionCompiledAndRanSilentlyWrong) {
  const struct {
    const char *text;
    int status;
  } cases[] = {
      {"2*_i1val;5", Failed},
      {"2*_i1val,3", Failed},
      {"2*_i1val)+5", BadParenthesis},
      {"2*_i2val", NoVariable},
  };
  for (const auto &c : cases) {
    Balance t({"-i1val", c.text});
    t.balance(1);
    EXPECT_EQ(t.bstatus, c.status) << c.text;
    // On failure prog stores the option's text itself as the message.
    EXPECT_STREQ(ViloErrorRecord().Message, c.text);
    int err = 0;
    // A failed compile leaves neither a registered program nor one kept in the block.
    EXPECT_EQ(num_searchprog("i1val", &err), nullptr) << c.text;
    EXPECT_EQ(t.block(1).Val.V, nullptr) << c.text;
  }
}

// The check before a run agrees with the evaluation of the block: a value
// it passes balances, one it refuses fails there too, and it names the
// option and the word. Header keys in brackets wait for their image.
TEST(ViloImageBalance, CheckBeforeTheRunAgreesWithTheBalance) {
  const struct {
    std::vector<std::string> options;
    int blkno;      // the block the option belongs to
    int status;     // of the check
    const char *named;  // the start of its message
  } cases[] = {
      {{"-i1fac", "abc"}, 1, NoFloatNumber, "-i1fac: \"abc\""},
      {{"-i1fac", "2*pi()"}, 1, Success, ""},
      {{"-i1con", "[Dummy]+1"}, 1, Success, ""},
      {{"-i2con", "(1"}, 2, BadParenthesis, "-i2con: \"(1\""},
      {{"-odim", "10", "x"}, 0, NoIntegerNumber, "-odim (value 2): \"x\""},
      {{"-odum", "-1"}, 0, Success, ""},
      {{"-i1off", "1", "2_m"}, 1, Success, ""},
      {{"-i2ori", "1,1"}, 2, InvalidOrientation, "-i2ori: \"1,1\""},
      {{"-i1val", "2*_i1val+1"}, 1, Success, ""},
      {{"-i1val", "2*_i1val;5"}, 1, Failed, "-i1val: \"2*_i1val;5\""},
      {{"-i1val", "2*_i2val"}, 1, NoVariable, "-i1val: \"2*_i2val\""},
      {{"-shft", "1", "y"}, 0, NoFloatNumber, "-shft (value 2): \"y\""},
  };
  for (const auto &c : cases) {
    // A short label for failure output: the option name and its last word.
    const std::string what = c.options[0] + " " + c.options.back();
    Balance t(c.options);
    int status = -99;
    vilo_check_option_values(&t.cb, t.ib, &status);
    EXPECT_EQ(status, c.status) << what;
    const char *message = ViloErrorRecord().Message;
    if (c.status != Success) {
      const std::string m = message ? message : "";
      // rfind at position 0 checks that the message starts with the expected option name and
      // quoted word.
      EXPECT_EQ(m.rfind(c.named, 0), 0u) << what << ": " << m;
    }
    // A bracketed header key needs an image header, so only the check runs for it.
    if (c.options[1][0] == '[') continue;  // the key needs an image header
    t.balance(c.blkno);
    // Only success or failure must agree; the balance may report another status than the check.
    EXPECT_EQ(t.bstatus == Success, c.status == Success) << what;
    int err = 0;
    // The check compiles under its own name and removes each program again, so none is left
    // registered.
    EXPECT_EQ(num_searchprog("option value check", &err), nullptr) << what;
  }
}

TEST(ViloImageBalance, OrientationTextsAndGeometryErrors) {
  {
    Balance t({"-i1ori", "1,1"});
    t.balance(1);
    EXPECT_EQ(t.bstatus, InvalidOrientation);
    // An orientation that raster_str2number refuses is reported with the text itself as the
    // message.
    EXPECT_STREQ(ViloErrorRecord().Message, "1,1");
  }
  {
    Balance t({"-i1ori", "-1,2,3"});  // an order: axis 1 reversed, orientation 2
    t.balance(1);
    ASSERT_EQ(t.bstatus, Success);
    EXPECT_EQ(t.block(1).Orientation.V, 2);
  }
  {
    // The geometry display is on while completing and off again after a
    // failure too.
    Balance t({"-i1pix", "1e-4", "0", "+test", "+test"});
    EXPECT_EQ(t.cb.TestBit, 2);
    t.block(1).Center[1] = {5, 1};
    // The display writes to stdout; capturing it keeps the test output quiet.
    testing::internal::CaptureStdout();
    t.balance(1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.bstatus, Failed);
    EXPECT_STREQ(ViloErrorRecord().Message, "beam center calculation error");
    // GeometryDisplay's destructor resets the display even on the early return after the failure.
    EXPECT_EQ(sx_debug(), 0);
  }
}

TEST(ViloImageGeometry, RotationsCountAsKnownWhenOnlyADistanceIsGiven) {
  ImgHeadBlkArray ihb = vilo_new_all_images(1);
  ImgHeadBlk &b = ihb[0];
  SXParams p;
  int status = -99;
  b.SampleDistance = {0.3f, 1};
  vilo_header2params(&b, &p, &status);
  ASSERT_EQ(status, Success);
  // With a distance and no tilt, vilo_header2params marks all three rotations as given, although
  // the block's rotation flags are 0.
  EXPECT_EQ(p.rot1.I & p.rot2.I & p.rot3.I, 1);
  // The dimensions are always passed with flag 1, while the raster fields are always unset.
  EXPECT_EQ(p.dim1.I & p.dim2.I, 1);
  EXPECT_EQ(p.ras1.I, 0);

  b.DetTilt[2] = {0.1f, 1};  // a tilt: the rotations keep their own flags
  vilo_header2params(&b, &p, &status);
  // Once any tilt is set, the rotations keep the block's own flags, which are 0 in a fresh block.
  EXPECT_EQ(p.rot1.I | p.rot2.I | p.rot3.I, 0);
  EXPECT_EQ(p.tilt2.I, 1);

  vilo_header2params(nullptr, &p, &status);
  // Either null pointer gives Failed with no other effect.
  EXPECT_EQ(status, Failed);
  vilo_header2params(&b, nullptr, &status);
  EXPECT_EQ(status, Failed);
}

TEST(ViloImageGeometry, BeamParametersFollowTheRotatedDetector) {
  ImgHeadBlkArray ihb = vilo_new_all_images(1);
  ImgHeadBlk &b = ihb[0];
  b.Dim[1] = 100;
  b.Dim[2] = 80;
  b.Center[1] = {40, 1};
  b.Center[2] = {30, 1};
  b.PixSiz[1] = {1e-4f, 1};
  b.PixSiz[2] = {2e-4f, 1};
  b.SampleDistance = {0.5f, 1};
  b.DetRot[2] = {0.05f, 1};
  b.Title = {"kept", 1};
  CmdBlk cb{};
  int status = -99;
  update_beam_params(&cb, &b, &status);
  ASSERT_EQ(status, Success);

  double R[3][3];
  // The reference uses the float-rounded inputs that the header fields hold, so the two sides
  // differ only in the final float rounding.
  const double rot[3] = {0, static_cast<double>(0.05f), 0};
  rot3d_matrix(rot, R);
  double bcen1 = 0, bcen2 = 0, bdis = 0;
  r2t_bcen1(&bcen1, static_cast<double>(1e-4f), 40, static_cast<double>(0.5f), R);
  r2t_bcen2(&bcen2, static_cast<double>(2e-4f), 30, static_cast<double>(0.5f), R);
  r2t_bdis(&bdis, static_cast<double>(0.5f), R);
  EXPECT_FLOAT_EQ(b.BeamCenter[1].V, static_cast<float>(bcen1));
  EXPECT_FLOAT_EQ(b.BeamCenter[2].V, static_cast<float>(bcen2));
  EXPECT_FLOAT_EQ(b.BeamDistance.V, static_cast<float>(bdis));
  // The flags come from the completed parameter set, which marks computed values with 1.
  EXPECT_EQ(b.BeamCenter[1].I, 1);
  EXPECT_EQ(b.BeamDistance.I, 1);
  EXPECT_GT(std::fabs(bcen1 - 40), 10);  // the rotation moved the beam
  // Only the beam parameters change.
  EXPECT_EQ(b.Center[1].V, 40);
  EXPECT_EQ(b.DetRot[2].I, 1);
  EXPECT_STREQ(b.Title.V, "kept");
}

// The defaults of a header block, every element: the layer the file header
// and the options override.
TEST(ViloImageBlock, HeaderBlockDefaults) {
  ImgHeadBlkArray ihb = vilo_new_all_images(2);
  const ImgHeadBlk &b = ihb[1];
  struct Float {
    const char *name;
    const IO_float *f;
    int n;
    float expect[4];
  } floats[] = {
      {"MinClip", &b.MinClip, 1, {-FLT_MAX}},
      {"MaxClip", &b.MaxClip, 1, {FLT_MAX}},
      {"Const", &b.Const, 1, {0}},
      {"Factor", &b.Factor, 1, {1}},
      {"Shift", b.Shift, 3, {2, 0, 0}},
      {"Dummy", &b.Dummy, 1, {0}},
      {"DDummy", &b.DDummy, 1, {0}},
      {"Offset", b.Offset, 3, {0, 0, 0}},
      {"Center", b.Center, 3, {0, 0, 0}},
      {"BinSiz", b.BinSiz, 3, {1, 1, 1}},
      {"PixSiz", b.PixSiz, 3, {1, 1, 1}},
      {"SampleDistance", &b.SampleDistance, 1, {1}},
      {"WaveLength", &b.WaveLength, 1, {1}},
      {"DetRot", b.DetRot, 4, {0, 0, 0, 0}},
      {"BeamCenter", b.BeamCenter, 3, {0, 0, 0}},
      {"BeamDistance", &b.BeamDistance, 1, {1}},
      {"DetTilt", b.DetTilt, 4, {0, 0, 0, 0}},
  };
  for (const Float &f : floats)
    for (int k = 0; k < f.n; ++k) {
      EXPECT_EQ(f.f[k].V, f.expect[k]) << f.name << "[" << k << "]";
      // Every default is unset (flag 0), so any file or user value overrides it.
      EXPECT_EQ(f.f[k].I, 0) << f.name << "[" << k << "]";
    }
  struct Long {
    const char *name;
    const IO_long *l;
    int n;
    rlong expect[3];
  } longs[] = {
      {"Bin", b.Bin, 3, {2, 1, 1}},
      {"Gnaw", b.Gnaw, 3, {2, 0, 0}},
      {"Orientation", &b.Orientation, 1, {1}},
      {"Projection", &b.Projection, 1, {IO_ProVilo}},
      {"AxisType", b.AxisType, 3, {IO_AxisTypeDistance, IO_AxisTypeDistance, IO_AxisTypeDistance}},
  };
  for (const Long &l : longs)
    for (int k = 0; k < l.n; ++k) {
      EXPECT_EQ(l.l[k].V, l.expect[k]) << l.name << "[" << k << "]";
      EXPECT_EQ(l.l[k].I, 0) << l.name << "[" << k << "]";
    }
  // Text fields start empty and unset.
  for (const IO_line *l : {&b.Title, &b.Time, &b.Header}) {
    EXPECT_STREQ(l->V, "");
    EXPECT_EQ(l->I, 0);
  }
  // No program is compiled until a balance does so.
  for (const IO_prog *g : {&b.Val, &b.ErrVal}) {
    EXPECT_EQ(g->V, nullptr);
    EXPECT_EQ(g->I, 0);
  }
  EXPECT_EQ(b.rori, 1);
  EXPECT_EQ(b.blkno, 1);
  EXPECT_EQ(b.Stream, -1);
  EXPECT_EQ(b.Data, nullptr);
}

// Every field of a header block is listed under its name when its flag is
// set, in the order of the listing; elements by index (the rotations and
// tilts from 1).
TEST(ViloImageBlock, ListingNamesEveryField) {
  ImgHeadBlkArray ihb = vilo_new_all_images(1);
  ImgHeadBlk &b = ihb[0];
  float v = 0;
  // Each call assigns the next integer, so the listed value shows which field it came from: the
  // nine scalars get 1 to 9, Shift 10 to 12, and so on to BeamCenter 25 to 27. DetRot then gets 28
  // to 31, of which the listing shows only indices 1 to 3 (29 to 31), and DetTilt 32 to 35.
  const auto set = [&](IO_float &f) { f = {v += 1, 1}; };
  for (IO_float *f : {&b.MinClip, &b.MaxClip, &b.Const, &b.Factor, &b.Dummy, &b.DDummy,
                      &b.SampleDistance, &b.WaveLength, &b.BeamDistance})
    set(*f);
  for (IO_float *a : {b.Shift, b.Offset, b.Center, b.BinSiz, b.PixSiz, b.BeamCenter})
    for (int k = 0; k < 3; ++k) set(a[k]);
  for (IO_float *a : {b.DetRot, b.DetTilt})
    for (int k = 0; k < 4; ++k) set(a[k]);
  rlong n = 100;
  for (IO_long *a : {b.Bin, b.Gnaw, b.AxisType})
    for (int k = 0; k < 3; ++k) a[k] = {n++, -1};
  b.Orientation = {n++, 1};
  b.Projection = {n++, 1};
  b.Title = {"a title", 1};
  b.Time = {"noon", 1};
  b.Header = {"i0", 1};
  testing::internal::CaptureStdout();
  PrintImageHeaderBlock(&b);
  const std::string text = testing::internal::GetCapturedStdout();
  // The listing is compared from the Header line onward, skipping the lines printed before it.
  const std::string fields = text.substr(text.find("ihb[ 0].Header"));
  EXPECT_EQ(fields,
            "ihb[ 0].Header             = i0 (1)\n"
            "ihb[ 0].MinClip            = 1 (1)\n"
            "ihb[ 0].MaxClip            = 2 (1)\n"
            "ihb[ 0].Const              = 3 (1)\n"
            "ihb[ 0].Factor             = 4 (1)\n"
            "ihb[ 0].Bin[0]             = 100 (-1)\n"
            "ihb[ 0].Bin[1]             = 101 (-1)\n"
            "ihb[ 0].Bin[2]             = 102 (-1)\n"
            "ihb[ 0].Gnaw[0]            = 103 (-1)\n"
            "ihb[ 0].Gnaw[1]            = 104 (-1)\n"
            "ihb[ 0].Gnaw[2]            = 105 (-1)\n"
            "ihb[ 0].Shift[0]           = 10 (1)\n"
            "ihb[ 0].Shift[1]           = 11 (1)\n"
            "ihb[ 0].Shift[2]           = 12 (1)\n"
            "ihb[ 0].Dummy              = 5 (1)\n"
            "ihb[ 0].DDummy             = 6 (1)\n"
            "ihb[ 0].Offset[0]          = 13 (1)\n"
            "ihb[ 0].Offset[1]          = 14 (1)\n"
            "ihb[ 0].Offset[2]          = 15 (1)\n"
            "ihb[ 0].Center[0]          = 16 (1)\n"
            "ihb[ 0].Center[1]          = 17 (1)\n"
            "ihb[ 0].Center[2]          = 18 (1)\n"
            "ihb[ 0].BinSiz[0]          = 19 (1)\n"
            "ihb[ 0].BinSiz[1]          = 20 (1)\n"
            "ihb[ 0].BinSiz[2]          = 21 (1)\n"
            "ihb[ 0].PixSiz[0]          = 22 (1)\n"
            "ihb[ 0].PixSiz[1]          = 23 (1)\n"
            "ihb[ 0].PixSiz[2]          = 24 (1)\n"
            "ihb[ 0].SampleDistance     = 7 (1)\n"
            "ihb[ 0].WaveLength         = 8 (1)\n"
            "ihb[ 0].DetRot[1]          = 29 (1)\n"
            "ihb[ 0].DetRot[2]          = 30 (1)\n"
            "ihb[ 0].DetRot[3]          = 31 (1)\n"
            "ihb[ 0].Title              = a title (1)\n"
            "ihb[ 0].Time               = noon (1)\n"
            "ihb[ 0].Orientation        = 109 (1)\n"
            "ihb[ 0].Projection         = 110 (1)\n"
            "ihb[ 0].AxisType[0]        = 106 (-1)\n"
            "ihb[ 0].AxisType[1]        = 107 (-1)\n"
            "ihb[ 0].AxisType[2]        = 108 (-1)\n"
            "ihb[ 0].BeamCenter[0]      = 25 (1)\n"
            "ihb[ 0].BeamCenter[1]      = 26 (1)\n"
            "ihb[ 0].BeamCenter[2]      = 27 (1)\n"
            "ihb[ 0].BeamDistance       = 9 (1)\n"
            "ihb[ 0].DetTilt[1]         = 33 (1)\n"
            "ihb[ 0].DetTilt[2]         = 34 (1)\n"
            "ihb[ 0].DetTilt[3]         = 35 (1)\n");
}

// A block whose every attribute holds a value of its own, flagged as the
// user's (-1).
void fill_distinct(ImgHeadBlk &b) {
  float v = 0;
  // Values count up from 1 in the same order as in ListingNamesEveryField, all flagged -1, so
  // copies can be told apart from defaults.
  const auto set = [&](IO_float &f) { f = {v += 1, -1}; };
  for (IO_float *f : {&b.MinClip, &b.MaxClip, &b.Const, &b.Factor, &b.Dummy, &b.DDummy,
                      &b.SampleDistance, &b.WaveLength, &b.BeamDistance})
    set(*f);
  for (IO_float *a : {b.Shift, b.Offset, b.Center, b.BinSiz, b.PixSiz, b.BeamCenter})
    for (int k = 0; k < 3; ++k) set(a[k]);
  for (IO_float *a : {b.DetRot, b.DetTilt})
    for (int k = 0; k < 4; ++k) set(a[k]);
  rlong n = 100;
  for (IO_long *a : {b.Bin, b.Gnaw, b.AxisType})
    for (int k = 0; k < 3; ++k) a[k] = {n++, -1};
  b.Orientation = {n++, -1};
  b.Projection = {n++, -1};
  b.Title = {"a title", -1};
  b.Time = {"noon", -1};
}

// An output made from a template gets the template's dummy, title, time and
// geometry, flagged 1 (set, but not by its user), and the conditioning of
// a fresh block; geo_header_copy copies the geometry alone.
TEST(ViloImageBlock, TemplateAndGeometryCopies) {
  ImgHeadBlkArray ihb = vilo_new_all_images(4);
  ImgHeadBlk &in = ihb[1];
  fill_distinct(in);
  const rlong dim[3] = {2, 4, 3};
  // Image number 7 and dim {2, 4, 3}; the tests check only ImNum and Dim[1] of what the number
  // arguments do.
  template_header_block(7, 0, 0, 0, dim, nullptr, &in, &ihb[0]);
  geo_header_copy(&in, &ihb[2]);
  const ImgHeadBlk &fresh = ihb[3];
  for (const ImgHeadBlk *out : {&ihb[0], &ihb[2]}) {
    const bool by_template = out == &ihb[0];
    SCOPED_TRACE(by_template ? "template_header_block" : "geo_header_copy");
    // A pointer to the member array lets one check cover every field. A copied field must equal
    // the source with flag 1; any other field must equal the untouched fresh block ihb[3] with
    // flag 0.
    const auto check = [&](const char *name, bool copied, auto member, int n) {
      for (int k = 0; k < n; ++k) {
        const auto &got = (out->*member)[k], &src = (in.*member)[k], &def = (fresh.*member)[k];
        EXPECT_EQ(got.V, copied ? src.V : def.V) << name << "[" << k << "]";
        EXPECT_EQ(got.I, copied ? 1 : 0) << name << "[" << k << "]";
      }
    };
    const auto check1 = [&](const char *name, bool copied, auto member) {
      const auto &got = out->*member, &src = in.*member, &def = fresh.*member;
      EXPECT_EQ(got.V, copied ? src.V : def.V) << name;
      EXPECT_EQ(got.I, copied ? 1 : 0) << name;
    };
    // Only the template copy takes dummy, tolerance, title and time; both copies take the
    // geometry.
    const bool t = by_template;
    check1("MinClip", false, &ImgHeadBlk::MinClip);
    check1("MaxClip", false, &ImgHeadBlk::MaxClip);
    check1("Const", false, &ImgHeadBlk::Const);
    check1("Factor", false, &ImgHeadBlk::Factor);
    check("Bin", false, &ImgHeadBlk::Bin, 3);
    check("Gnaw", false, &ImgHeadBlk::Gnaw, 3);
    check("Shift", false, &ImgHeadBlk::Shift, 3);
    check1("Dummy", t, &ImgHeadBlk::Dummy);
    check1("DDummy", t, &ImgHeadBlk::DDummy);
    check("Offset", true, &ImgHeadBlk::Offset, 3);
    check("Center", true, &ImgHeadBlk::Center, 3);
    check("BinSiz", true, &ImgHeadBlk::BinSiz, 3);
    check("PixSiz", true, &ImgHeadBlk::PixSiz, 3);
    check1("SampleDistance", true, &ImgHeadBlk::SampleDistance);
    check1("WaveLength", true, &ImgHeadBlk::WaveLength);
    check("DetRot", true, &ImgHeadBlk::DetRot, 4);
    check1("Orientation", true, &ImgHeadBlk::Orientation);
    check1("Projection", true, &ImgHeadBlk::Projection);
    check("AxisType", true, &ImgHeadBlk::AxisType, 3);
    check("BeamCenter", true, &ImgHeadBlk::BeamCenter, 3);
    check1("BeamDistance", true, &ImgHeadBlk::BeamDistance);
    check("DetTilt", true, &ImgHeadBlk::DetTilt, 4);
    EXPECT_STREQ(out->Title.V, t ? "a title" : "");
    EXPECT_EQ(out->Title.I, t ? 1 : 0);
    EXPECT_STREQ(out->Time.V, t ? "noon" : "");
    EXPECT_EQ(out->Time.I, t ? 1 : 0);
  }
  EXPECT_EQ(ihb[0].ImNum, 7);
  EXPECT_EQ(ihb[0].Dim[1], 4);
  // The template does not copy the value program.
  EXPECT_EQ(ihb[0].Val.V, nullptr);
}

TEST(ViloImageBlock, ListingShowsSetValuesOnly) {
  ImgHeadBlkArray ihb = vilo_new_all_images(2);
  ImgHeadBlk &b = ihb[1];
  b.Center[1] = {12.5f, -1};
  testing::internal::CaptureStdout();
  PrintImageHeaderBlock(&b);
  const std::string text = testing::internal::GetCapturedStdout();
  // The listing opens with a line naming the block index.
  EXPECT_EQ(text.rfind("Image Header Block (blkno = 1)\n", 0), 0u) << text;
  EXPECT_NE(text.find("ihb[ 1].Center[1]"), std::string::npos) << text;
  EXPECT_NE(text.find("12.5"), std::string::npos) << text;
  EXPECT_EQ(text.find("Center[2]"), std::string::npos) << text;
  // The search with a trailing space matches the Dummy and DDummy lines alike; both are unset
  // here, so neither may appear.
  EXPECT_EQ(text.find("Dummy "), std::string::npos) << text;
}

}  // namespace
