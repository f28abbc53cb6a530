/*
 * Tests of the parameter-set routines: defaults and ownership, copying, the field-per-line
 * listing, the one-line listing read back through sx_rd_params, the reader's keywords, expressions
 * and errors, the error texts and the debug word. Capture gathers what a stream received through
 * the POSIX open_memstream, and lines_of and words_of split that text for comparison. awkward_set
 * builds a fully flagged set of extreme values and clears chosen flags, so each round trip can
 * check that unknown fields come back as defaults. The debug test changes the process-wide debug
 * word and sets it back to 0 at its end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "rylpack/numio/numio.h"
#include "rylpack/raster/raster.h"
#include "rylpack/sx/sx.h"
#include "rylpack/sx/sx_test_util.h"

namespace {

// Everything a FILE stream received.
class Capture {
 public:
  // open_memstream grows text_ as the stream is written and keeps text_ and size_ current after
  // each flush.
  Capture() : file_(open_memstream(&text_, &size_)) {}
  // The stream is closed before text_ is freed, because the stream may still write to that buffer
  // until it is closed.
  ~Capture() {
    if (file_) std::fclose(file_);
    std::free(text_);
  }
  std::FILE *file() { return file_; }
  std::string text() {
    // Without the flush, text_ and size_ may not yet hold the latest output.
    std::fflush(file_);
    return std::string(text_, size_);
  }

 private:
  char *text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE *file_;
};

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A set with every field set to an awkward value; the flags of `unknown`
// fields (by 0-based field index) are left clear.
SXParams awkward_set(const std::vector<int> &unknown) {
  // Set to the defaults first, so that every field has a defined value before the assignments
  // below replace them.
  SXParams p;
  sx_init_params(&p);
  p.pro = {2, 1};
  p.ori = {13, 1};
  p.axis1 = {3, 1};
  p.axis2 = {2, 1};
  p.dim1 = {2048, 1};
  p.dim2 = {-7, 1};
  p.off1 = {-0.5, 1};
  p.off2 = {1e-300, 1};
  p.bis1 = {2, 1};
  p.bis2 = {3, 1};
  p.ras1 = {4096, 1};
  p.ras2 = {1.0 / 3.0, 1};
  p.pix1 = {172e-6, 1};
  p.pix2 = {75e-6, 1};
  p.cen1 = {1023.456789012345, 1};
  p.cen2 = {-12.25, 1};
  p.dis = {2.5, 1};
  p.rot1 = {0.1, 1};
  p.rot2 = {-3.141592653589793, 1};
  p.rot3 = {2.5e-17, 1};
  p.wvl = {1.0332e-10, 1};
  p.bcen1 = {1e20, 1};
  p.bcen2 = {-1e-20, 1};
  p.bdis = {2.75, 1};
  p.tilt1 = {-1.5707963267948966, 1};
  p.tilt2 = {0.7, 1};
  p.tilt3 = {6.02214076e23, 1};
  // Indices 0 to 5 are the integer fields; from index 6 on, k - 6 selects the entry in
  // sx_test::kDoubleFields, so index 6 maps to its first entry and 26 to its last.
  for (int k : unknown) {
    if (k == 0) p.pro.I = 0;
    else if (k == 1) p.ori.I = 0;
    else if (k == 2) p.axis1.I = 0;
    else if (k == 3) p.axis2.I = 0;
    else if (k == 4) p.dim1.I = 0;
    else if (k == 5) p.dim2.I = 0;
    else (p.*sx_test::kDoubleFields[k - 6].member).I = 0;
  }
  return p;
}

TEST(SxParams, InitNewAndFree) {
  SXParams p;
  // Filling the set with 0x5a bytes first shows that sx_init_params writes every value and flag,
  // and does not rely on a zeroed set.
  std::memset(&p, 0x5a, sizeof p);
  ASSERT_EQ(sx_init_params(&p), &p);
  EXPECT_EQ(p.pro.V, 1);
  EXPECT_EQ(p.ori.V, 1);
  EXPECT_EQ(p.axis1.V, 1);
  EXPECT_EQ(p.axis2.V, 1);
  EXPECT_EQ(p.dim1.V, 0);
  EXPECT_EQ(p.dim2.V, 1);
  const struct {
    const char *name;
    const SXD &field;
    double value;
  } doubles[] = {
      {"off1", p.off1, 0},   {"off2", p.off2, 0},   {"bis1", p.bis1, 1},   {"bis2", p.bis2, 1},
      {"ras1", p.ras1, 0},   {"ras2", p.ras2, 0},   {"pix1", p.pix1, 1},   {"pix2", p.pix2, 1},
      {"cen1", p.cen1, 0},   {"cen2", p.cen2, 0},   {"dis", p.dis, 1},     {"rot1", p.rot1, 0},
      {"rot2", p.rot2, 0},   {"rot3", p.rot3, 0},   {"wvl", p.wvl, 1},     {"bcen1", p.bcen1, 0},
      {"bcen2", p.bcen2, 0}, {"bdis", p.bdis, 1},   {"tilt1", p.tilt1, 0}, {"tilt2", p.tilt2, 0},
      {"tilt3", p.tilt3, 0},
  };
  for (const auto &d : doubles) {
    EXPECT_EQ(d.field.V, d.value) << d.name;
    EXPECT_EQ(d.field.I, 0) << d.name;
  }
  // All six integer flags are ORed together, so a single set flag makes the result non-zero and
  // fails the check.
  EXPECT_EQ(p.pro.I | p.ori.I | p.axis1.I | p.axis2.I | p.dim1.I | p.dim2.I, 0);

  EXPECT_EQ(sx_init_params(nullptr), nullptr);
  EXPECT_EQ(sx_init(nullptr), nullptr);
  EXPECT_EQ(sx_init(&p), &p);
  // Like sx_init, sx_new with a given set only initialises it and returns the same pointer; it
  // allocates nothing.
  EXPECT_EQ(sx_new(&p), &p);

  SXParams *fresh = sx_new(nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(sx_test::same(*fresh, p));
  fresh = sx_free(fresh);
  EXPECT_EQ(fresh, nullptr);
  // fresh is null here, and sx_free accepts null and returns null again.
  EXPECT_EQ(sx_free(fresh), nullptr);  // freeing what is gone is harmless
}

TEST(SxParams, CopyNeedsBothSets) {
  const SXParams a = awkward_set({3, 9});
  SXParams b;
  sx_init_params(&b);
  EXPECT_EQ(sx_cp_params(&b, &a), &b);
  EXPECT_TRUE(sx_test::same(a, b));
  // Copying a set onto itself returns the set and leaves it unchanged, because the assignment is
  // skipped.
  EXPECT_EQ(sx_cp_params(&b, &b), &b);
  EXPECT_EQ(sx_cp_params(nullptr, &a), nullptr);
  EXPECT_EQ(sx_cp_params(&b, nullptr), nullptr);
}

TEST(SxParams, ListingOneLinePerFieldWithFlagMarks) {
  // Field 1 (ori) is unknown here, so only its line lacks the X mark.
  SXParams p = awkward_set({1});
  Capture out;
  sx_pr_params(out.file(), &p);
  const std::vector<std::string> lines = lines_of(out.text());
  ASSERT_EQ(lines.size(), 27u);
  // The projection text is a format string, so its placeholders print the two projection codes as
  // "(1,2)".
  EXPECT_EQ(lines[0], "  X pro       =          2 : projection type (1,2)");
  EXPECT_EQ(lines[1], "    ori       =         13 : orientation number (1-16)");
  EXPECT_EQ(lines[2], "  X axis1     =          3 : type of axis 1 (1,2,3)");
  EXPECT_EQ(lines[4], "  X dim1      =       2048 : dimension 1 of 2d array");
  EXPECT_EQ(lines[16], "  X dis       =        2.5 : distance sample-PONI [m]");
  // Angles are also printed in degrees: 0.1 rad times 180/pi gives 5.72958, padded to ten
  // characters by %10lg.
  EXPECT_EQ(lines[17], "  X rot1      =        0.1 : detector rotation 1 [rad] (   5.72958 deg)");
  // tilt3 is 6.02214076e23 in this set; only the prefix is checked, so the exact %lg form of that
  // number is not fixed by the test.
  EXPECT_EQ(lines[26].substr(0, 16), "  X tilt3     = ");

  Capture none;
  sx_pr_params(none.file(), nullptr);
  EXPECT_EQ(none.text(), "");
}

std::vector<std::string> words_of(const std::string &line) {
  std::vector<std::string> words;
  std::istringstream in(line);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// sx_rd_params expects a list ended by null, like a main argv; the strings stay owned by words,
// which outlives the call.
SXParams *read_words(const std::vector<std::string> &words, SXParams *out, int *err) {
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  return sx_rd_params(out, argv.data(), err);
}

TEST(SxParams, ListedLineReadsBackAsTheSameSet) {
  Capture head;
  SXParams p = awkward_set({});
  sx_pr_params_line(head.file(), &p, 1);
  EXPECT_EQ(lines_of(head.text())[0],
            "#pro ori axis1 axis2 dim1 dim2 off1 off2 bis1 bis2 ras1 ras2 pix1 pix2 cen1 cen2 dis "
            "rot1 rot2 rot3 wvl bcen1 bcen2 bdis tilt1 tilt2 tilt3");

  // Every field unknown once, and a mix.
  std::vector<std::vector<int>> unknowns = {{}, {0, 1, 2, 3, 4, 5}, {6, 11, 16, 26}};
  // Besides the three fixed mixes, each of the 27 fields is also made unknown once on its own.
  for (int k = 0; k < 27; ++k) unknowns.push_back({k});
  for (std::size_t c = 0; c < unknowns.size(); ++c) {
    const SXParams a = awkward_set(unknowns[c]);
    Capture line;
    sx_pr_params_line(line.file(), &a, 0);
    const std::string text = line.text();
    // A line written without a heading must be exactly one line of 27 blank-separated words.
    ASSERT_EQ(lines_of(text).size(), 1u);
    const std::vector<std::string> words = words_of(text);
    ASSERT_EQ(words.size(), 27u) << text;

    SXParams b;
    int err = -1;
    ASSERT_EQ(read_words(words, &b, &err), &b) << text;
    EXPECT_EQ(err, 0);
    // Unknown fields come back as defaults; known ones as written.
    SXParams expected = a;
    SXParams defaults;
    sx_init_params(&defaults);
    const auto fix_int = [](auto &e, const auto &d) {
      if (!e.I) e = d;
    };
    fix_int(expected.pro, defaults.pro);
    fix_int(expected.ori, defaults.ori);
    fix_int(expected.axis1, defaults.axis1);
    fix_int(expected.axis2, defaults.axis2);
    fix_int(expected.dim1, defaults.dim1);
    fix_int(expected.dim2, defaults.dim2);
    for (const sx_test::DoubleField &f : sx_test::kDoubleFields) {
      const SXD want = (expected.*f.member).I ? expected.*f.member : defaults.*f.member;
      EXPECT_EQ((b.*f.member).I, want.I) << f.name << " of " << text;
      // Doubles are written with SX_G_Digs significant digits (DBL_DIG, 15 for IEEE doubles), too
      // few for an exact round trip, hence a relative tolerance of 1e-14. Every awkward value is
      // non-zero, so no tolerance is zero.
      EXPECT_NEAR((b.*f.member).V, want.V, std::fabs(want.V) * 1e-14) << f.name << " of " << text;
    }
    EXPECT_EQ(b.pro.V, expected.pro.V);
    EXPECT_EQ(b.pro.I, expected.pro.I);
    EXPECT_EQ(b.ori.V, expected.ori.V);
    EXPECT_EQ(b.ori.I, expected.ori.I);
    EXPECT_EQ(b.axis1.V, expected.axis1.V);
    EXPECT_EQ(b.axis2.I, expected.axis2.I);
    EXPECT_EQ(b.dim1.V, expected.dim1.V);
    EXPECT_EQ(b.dim2.V, expected.dim2.V);
    EXPECT_EQ(b.dim2.I, expected.dim2.I);
  }
}

TEST(SxParams, ReaderWordsAndExpressions) {
  // The text "1,2,-3" must give the same orientation number as raster_order2number applied to this
  // array.
  const rlong reversed_third[] = {3, 1, 2, -3};
  const struct {
    std::vector<std::string> words;
    int pro, pro_set, ori, ori_set, axis1, axis2;
    rlong dim1;
    double dis;
  } cases[] = {
      // Reading stops at the list's end: what follows keeps its default.
      {{"waxs", "-", "angle"}, 2, 1, 1, 0, 2, 1, 0, 1},
      {{"vilo"}, 1, 1, 1, 0, 1, 1, 0, 1},
      {{"V", "."}, 1, 1, 1, 0, 1, 1, 0, 1},
      {{"Normal", "...", "DISTANCE", "Numerator"}, 1, 1, 1, 0, 1, 3, 0, 1},
      {{"WAXS"}, 2, 1, 1, 0, 1, 1, 0, 1},
      {{"sp"}, 2, 1, 1, 0, 1, 1, 0, 1},
      {{"Ewald"}, 2, 1, 1, 0, 1, 1, 0, 1},
      {{"1+1", "13", "1*3", "4/2"}, 2, 1, 13, 1, 3, 2, 0, 1},
      {{"-", "1,2,-3"}, 1, 0, static_cast<int>(raster_order2number(reversed_third)), 1, 1, 1, 0, 1},
      {{"-", "-", "-", "-", "2048 ", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "2.5_mm"},
       1, 0, 1, 0, 1, 1, 2048, 2.5e-3},
  };
  for (const auto &c : cases) {
    SXParams p;
    int err = -1;
    ASSERT_EQ(read_words(c.words, &p, &err), &p) << c.words[0];
    EXPECT_EQ(err, 0) << c.words[0];
    EXPECT_EQ(p.pro.V, c.pro) << c.words[0];
    EXPECT_EQ(p.pro.I, c.pro_set) << c.words[0];
    EXPECT_EQ(p.ori.V, c.ori) << c.words[0];
    EXPECT_EQ(p.ori.I, c.ori_set) << c.words[0];
    EXPECT_EQ(p.axis1.V, c.axis1) << c.words[0];
    EXPECT_EQ(p.axis2.V, c.axis2) << c.words[0];
    EXPECT_EQ(p.dim1.V, c.dim1) << c.words[0];
    EXPECT_DOUBLE_EQ(p.dis.V, c.dis) << c.words[0];
    // axis2 is flagged only when the list has a fourth text that is not "-"; "Numerator" sets it,
    // while "angle" is the third text and sets axis1.
    EXPECT_EQ(p.axis2.I, c.words.size() > 3 && c.words[3] != "-") << c.words[0];
  }

  // Texts after the 27th are not read.
  std::vector<std::string> long_list(27, "-");
  // This 28th text would fail as an expression, so a successful read shows that nothing after the
  // 27th text is evaluated.
  long_list.push_back("not an expression");
  SXParams p;
  int err = -1;
  EXPECT_EQ(read_words(long_list, &p, &err), &p);
  EXPECT_EQ(err, 0);

  // No list: nothing read, no error.
  err = -1;
  // A null argv returns null, yet *perrval stays 0, which tells it apart from a failed read.
  EXPECT_EQ(sx_rd_params(&p, nullptr, &err), nullptr);
  EXPECT_EQ(err, 0);
}

TEST(SxParams, ReaderErrorsStopAndReleaseTheSet) {
  const struct {
    std::vector<std::string> words;
    int err;
  } cases[] = {
      {{"-", "-", "-", "-", "1/0"}, NumDivByZero},
      {{"-", "-", "-", "-", "12abc"}, NumScanError},
      // A unit needs its underscore: read as 2.5 metres it would be silently wrong.
      {{"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "2.5mm"},
       NumScanError},
      {{"-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "2 + * 3"},
       NumScanError},
      {{"spherical"}, NumScanError},
      {{"-", "-", "radial"}, NumScanError},
      {{"-", "49"}, RasterParseBadNumber},
      {{"-", "1,1,2"}, RasterParseAxisTwice},
  };
  for (const auto &c : cases) {
    const std::string where = c.words.back();
    int err = -1;
    // Allocated here: released on the error (the leak checker watches).
    EXPECT_EQ(read_words(c.words, nullptr, &err), nullptr) << where;
    EXPECT_EQ(err, c.err) << where;
    SXParams p;
    err = -1;
    // A caller's set gives the same null result and the same error value.
    EXPECT_EQ(read_words(c.words, &p, &err), nullptr) << where;
    EXPECT_EQ(err, c.err) << where;
  }

  int err = -1;
  SXParams *made = read_words({"waxs"}, nullptr, &err);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->pro.V, 2);
  sx_free(made);
}

TEST(SxErrval, TextsOfEveryValue) {
  const char *const texts[] = {"success",
                               "NULL pointer",
                               "invalid projection",
                               "invalid orientation",
                               "invalid axis type",
                               "memory allocation error",
                               "order calculation error",
                               "matrix calculation error",
                               "angle calculation error",
                               "beam center calculation error",
                               "beam distance calculation error",
                               "center calculation error",
                               "distance calculation error",
                               "copying error",
                               "array size too small",
                               "raster error"};
  char buffer[64];
  for (int v = SX_SUCCESS; v <= SX_RASTER_ERROR; ++v)
    EXPECT_STREQ(sx_errval2str(buffer, sizeof buffer, v), texts[v]) << v;
  // Values from SX_RASTER_ERROR plus a raster error value, and any value outside 0 to 15, all map
  // to the shared text "error value".
  for (int v : {int{SX_RASTER_ERROR} + RasterNormalizationNoMemory, 16, 1000, -1})
    EXPECT_STREQ(sx_errval2str(buffer, sizeof buffer, v), "error value") << v;
  // A five-byte buffer holds four characters and the terminator, so "success" is cut to "succ".
  EXPECT_STREQ(sx_errval2str(buffer, 5, SX_SUCCESS), "succ");
  EXPECT_EQ(sx_errval2str(nullptr, 10, SX_SUCCESS), nullptr);
  EXPECT_EQ(sx_errval2str(buffer, 0, SX_SUCCESS), nullptr);
}

TEST(SxDebug, WordLevelRasterSwitchAndListing) {
  testing::internal::CaptureStdout();
  // The bits give 0x20 + 0x8 + 0x4 + 0x40 = 0x6c; 0x6c & 0x6 = 0x4, shifted right by one, gives
  // level 2.
  sx_debug_set(SX_DEBUG | SX_SHOWDATA | 0x4 | SX_RASTER_DEBUG);
  const std::string listing = testing::internal::GetCapturedStdout();
  EXPECT_EQ(listing,
            "debug      = 0x6c\n"
            "verbose    = 0\n"
            "level      = 2\n"
            "showdata   = 1\n"
            "showtemp   = 0\n"
            "sxdebug    = 1\n"
            "sxraster   = 1\n");
  EXPECT_EQ(sx_debug(), 0x6c);
  EXPECT_EQ(sx_level(), 2);
  EXPECT_NE(raster_debug_get(), 0);

  testing::internal::CaptureStdout();
  // 0x7 has neither SX_DEBUG nor SX_RASTER_DEBUG set, so nothing is printed and the raster switch
  // turns off; 0x6 shifted right by one gives level 3.
  sx_debug_set(SX_VERBOSE | SX_LEVEL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(sx_level(), 3);
  EXPECT_EQ(raster_debug_get(), 0);

  sx_debug_set(0);
  EXPECT_EQ(sx_debug(), 0);
  EXPECT_STREQ(sx_usage2str(),
               "verbose:0x1,level:0x6,showdata:0x8,showtemp:0x10,sxdebug:0x20,sxraster:0x40");
  EXPECT_STREQ(sx_version(), "sx : V1.12 Tessmor 2014-07-06");
}

}  // namespace
