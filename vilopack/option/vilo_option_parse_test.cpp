// Option parsing of the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/help/vilo_help.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/parameter/vilo_parameter.h"

namespace {

using testsupport::Parse;

// Builds a Parse from the words and runs its parse step once. The default of three blocks gives
// ib[0] to ib[2], which "-o…", "-i1…" and "-i2…" address. Tests that need another block count, or
// that must register options before parsing, build the Parse themselves.
std::unique_ptr<Parse> parse(std::vector<std::string> words, int blocks = 3) {
  auto r = std::make_unique<Parse>(std::move(words), blocks);
  r->parse();
  return r;
}

// Each test starts with an empty error record, so a message read after parsing belongs to that
// test. TearDown frees everything allocated through the ryl layer and puts the minimum coverage
// back to 0.5, so a "-pmin" in one test cannot change the next.
class ReadOptionsTest : public testing::Test {
 protected:
  void SetUp() override { ViloError_init(); }
  void TearDown() override {
    ryl_free_all();
    Ipolmin(0.5f);  // "-pmin" sets the process-wide minimum coverage
  }
};

TEST_F(ReadOptionsTest, ImageOptionsCarryTheirBlockAndSign) {
  auto r = parse({"-i1fac", "2", "+i2con", "[Dummy]+1", "-odum", "-1", "in.ryl"});
  ASSERT_EQ(r->status, Success);
  // arg_no is the index of the first word not consumed: the six option words are 0 to 5, so
  // "in.ryl" is at 6.
  EXPECT_EQ(r->arg_no, 6);
  EXPECT_STREQ(r->ib[1].Factor.V, "2");
  // The sign of the option word becomes the flag: "-" gives -1 and "+" (below) gives 1. The digit
  // after "i" picks the block, and "-o" addresses block 0.
  EXPECT_EQ(r->ib[1].Factor.I, -1);
  EXPECT_STREQ(r->ib[2].Const.V, "[Dummy]+1");
  EXPECT_EQ(r->ib[2].Const.I, 1);
  EXPECT_STREQ(r->ib[0].Dummy.V, "-1");
  // Blocks not addressed keep their defaults.
  EXPECT_STREQ(r->ib[2].Factor.V, "1.0");
  EXPECT_EQ(r->ib[2].Factor.I, 0);
  // The consumed words are recorded as the start of the history line.
  EXPECT_STREQ(ryl_history_argv_line(ViloHistoryKey),
               "prog -i1fac 2 +i2con \"[Dummy]+1\" -odum -1");
  // The image option table is released after parsing, the command table kept.
  EXPECT_TRUE(r->cb.io.empty());
  EXPECT_FALSE(r->cb.co.empty());
}

// Every image option, with values that differ from each other, lands in
// the fields the block listing names, and in no other: a row of the option
// table pointing to the wrong member, or taking the wrong number of values,
// shows up here.
TEST_F(ReadOptionsTest, EveryImageOptionLandsInTheFieldsTheListingNames) {
  struct Case {
    std::vector<std::string> words;
    const char *listed;  // the listing of block 1 after the words
  } cases[] = {
      {{"-i1mod", "o"}, "ImageBlock[1].OpenMode.V  = 0x2\n"},
      {{"-i1nam", "a.ryl"}, "ImageBlock[1].Name.V      = a.ryl\n"},
      {{"-i1mem", "-2"}, "ImageBlock[1].Memory.V    = -2\n"},
      {{"-i1fst", "3"}, "ImageBlock[1].First.V     = 3\n"},
      {{"-i1lst", "4"}, "ImageBlock[1].Last.V      = 4\n"},
      {{"-i1inc", "5"}, "ImageBlock[1].Inc.V       = 5\n"},
      {{"-i1min", "-7"}, "ImageBlock[1].MinClip.V   = -7\n"},
      {{"-i1max", "8"}, "ImageBlock[1].MaxClip.V   = 8\n"},
      {{"-i1con", "0.5"}, "ImageBlock[1].Const.V     = 0.5\n"},
      {{"-i1fac", "2"}, "ImageBlock[1] Factor.V    = 2\n"},
      {{"-i1val", "3"}, "ImageBlock[1] Val.V       = 3\n"},
      {{"-i1err", "0.1"}, "ImageBlock[1] ErrVal.V    = 0.1\n"},
      {{"-i1bin", "2", "3"}, "ImageBlock[1].Bin[1].V    = 2\nImageBlock[1].Bin[2].V    = 3\n"},
      {{"+i1ave"}, "ImageBlock[1].Ave.V       = 1\n"},
      {{"-i1gna", "4", "5"}, "ImageBlock[1].Gnaw[1].V   = 4\nImageBlock[1].Gnaw[2].V   = 5\n"},
      {{"-i1tit", "a title"}, "ImageBlock[1].Title.V     = a title\n"},
      {{"-i1time", "noon"}, "ImageBlock[1].Time.V      = noon\n"},
      {{"-i1dim", "6", "7"}, "ImageBlock[1].Dim[1].V    = 6\nImageBlock[1].Dim[2].V    = 7\n"},
      {{"-i1dum", "-1"}, "ImageBlock[1].Dummy.V     = -1\n"},
      {{"-i1ddum", "0.25"}, "ImageBlock[1].DDummy.V    = 0.25\n"},
      {{"-i1off", "8", "9"},
       "ImageBlock[1].Offset[1].V = 8\nImageBlock[1].Offset[2].V = 9\n"},
      {{"-i1bis", "10", "11"},
       "ImageBlock[1].BinSiz[1].V = 10\nImageBlock[1].BinSiz[2].V = 11\n"},
      {{"-i1pix", "12", "13"},
       "ImageBlock[1].PixSiz[1].V = 12\nImageBlock[1].PixSiz[2].V = 13\n"},
      {{"-i1wvl", "1e-9"}, "ImageBlock[1].WaveLength.V = 1e-9\n"},
      {{"-i1ori", "3"}, "ImageBlock[1].Orientation.V = 3\n"},
      {{"-i1kori", "4"}, "ImageBlock[1].IndexOrder.V = 4\n"},
      {{"-i1pro", "waxs"}, "ImageBlock[1].Projection.V = 2\n"},
      {{"-i1axis", "angle", "numerator"},
       "ImageBlock[1].AxisType[1].V = 2\nImageBlock[1].AxisType[2].V = 3\n"},
      {{"-i1cen", "14", "15"},
       "ImageBlock[1].Center[1].V = 14\nImageBlock[1].Center[2].V = 15\n"},
      {{"-i1dis", "0.3"}, "ImageBlock[1].SampleDistance.V = 0.3\n"},
      {{"-i1rot", "0.1", "0.2", "0.3"},
       "ImageBlock[1].DetRot[1].V = 0.1\nImageBlock[1].DetRot[2].V = 0.2\n"
       "ImageBlock[1].DetRot[3].V = 0.3\n"},
      {{"-i1bcen", "16", "17"},
       "ImageBlock[1].BeamCenter[1].V = 16\nImageBlock[1].BeamCenter[2].V = 17\n"},
      {{"-i1bdis", "0.7"}, "ImageBlock[1].BeamDistance.V = 0.7\n"},
      {{"-i1tilt", "0.01", "0.02", "0.03"},
       "ImageBlock[1].DetTilt[1].V = 0.01\nImageBlock[1].DetTilt[2].V = 0.02\n"
       "ImageBlock[1].DetTilt[3].V = 0.03\n"},
  };
  // Collects the code of each tested option, which is the first word minus its three-character
  // prefix: "-i1fac" gives "fac" and "-i1time" gives "time".
  std::vector<std::string> covered;
  for (const Case &c : cases) {
    std::vector<std::string> words = c.words;
    words.push_back("in.ryl");  // the first positional argument ends the options
    auto r = parse(words);
    ASSERT_EQ(r->status, Success) << c.words[0];
    // The only positional word follows the option words, so the consumed count equals the size of
    // the case's words. An option that takes too few or too many values shifts it.
    EXPECT_EQ(r->arg_no, static_cast<int>(c.words.size())) << c.words[0];
    // PrintImageBlock writes to stdout, so the listing is captured and compared as text.
    testing::internal::CaptureStdout();
    PrintImageBlock(&r->ib[1]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Image Block (blkno = 1)\n") + c.listed)
        << c.words[0];
    covered.push_back(c.words[0].substr(3));
  }
  // Every option of the image option table has its case.
  testsupport::Blocks b;
  // A fresh Blocks supplies the table, because parsing releases the image option table of r (see
  // the first test). Rows 1 to NImgLast-1 are compared; row 0 is not.
  for (int no = 1; no < NImgLast; ++no)
    EXPECT_NE(std::find(covered.begin(), covered.end(), b.cb.io[no].code), covered.end())
        << b.cb.io[no].code;
}

TEST_F(ReadOptionsTest, NegativeNumberEndsTheOptions) {
  // "-1" reads as a number, so it is the first positional word. Nothing is consumed, and the
  // "-i1fac" after it is never parsed, which leaves the Factor flag at 0.
  auto r = parse({"-1", "-i1fac", "2"});
  EXPECT_EQ(r->status, Success);
  EXPECT_EQ(r->arg_no, 0);
  EXPECT_EQ(r->ib[1].Factor.I, 0);
}

TEST_F(ReadOptionsTest, FailuresAndTheirStatuses) {
  struct Case {
    std::vector<std::string> words;
    int status;
    // The expected error message, or null when only the status is checked. A word that is not
    // accepted as an option is quoted after the program path; a failing value is quoted with its
    // option alone.
    const char *message;
  } cases[] = {
      {{"-o"}, ScanError, "    /usr/bin/prog -o ... "},
      {{"-i0fac", "2"}, ScanError, "    /usr/bin/prog -i0fac ... "},
      {{"-i3fac", "2"}, NoOption, "    /usr/bin/prog -i3fac ... "},
      {{"-ifac", "2"}, ScanError, nullptr},
      {{"-xyz"}, NoOption, nullptr},
      {{"-factor", "2"}, NoOption, nullptr},
      {{"-i1fac"}, ScanEmpty, "    -i1fac ... "},
      {{"-dvo", "1x"}, ScanError, "    -dvo 1x ... "},
      {{"-add", "2*(3"}, BadParenthesis, nullptr},
      {{"-i1dim", "10", ""}, ScanError, nullptr},
      {{"-type", "nosuchtype"}, ScanError, nullptr},
      {{"-cmpr"}, ScanEmpty, nullptr},
      {{"-i1pro", "radial"}, ScanError, nullptr},
  };
  for (const auto &c : cases) {
    // Reset for each case, since the fixture resets only once per test and a message left by the
    // previous case would be compared otherwise.
    ViloError_init();
    auto r = parse(c.words);
    EXPECT_EQ(r->status, c.status) << c.words[0];
    if (c.message) {
      const char *m = ViloErrorRecord().Message;
      EXPECT_STREQ(m ? m : "(none)", c.message) << c.words[0];
    }
    // After a failure the command table is released too.
    EXPECT_TRUE(r->cb.co.empty()) << c.words[0];
    // Frees each case's allocations inside the loop, as TearDown runs only after the last case.
    ryl_free_all();
  }
  // Only two blocks: "-i2..." names a block the program does not have.
  auto two = parse({"-i2fac", "1"}, 2);
  EXPECT_EQ(two->status, NoOption);
  // No image blocks at all: "-o..." cannot be an option.
  auto none = parse({"-ofac", "1"}, 0);
  EXPECT_EQ(none->status, ScanError);
}

TEST_F(ReadOptionsTest, KeepWordLeavesAParameterAlone) {
  // "-shft" takes two values. "=" as the first keeps Shift[1] at its default "0.0" with flag 0,
  // while "5" is stored into Shift[2] with the flag -1 taken from the "-" sign.
  auto r = parse({"-shft", "=", "5"});
  ASSERT_EQ(r->status, Success);
  EXPECT_STREQ(r->cb.Shift[1].V, "0.0");
  EXPECT_EQ(r->cb.Shift[1].I, 0);
  EXPECT_STREQ(r->cb.Shift[2].V, "5");
  EXPECT_EQ(r->cb.Shift[2].I, -1);
}

TEST_F(ReadOptionsTest, WordsOfTheSpecialTypes) {
  // Names are matched without regard to case ("NORMAL", "Numerator"), and open modes join letters
  // with "+". "o+fp" gives IO_Old | IO_FileProtect for block 1, and "N+IP" gives IO_New |
  // IO_ImageProtect for the output block 0.
  auto r = parse({"-rsys", "NORMAL", "-i1mod", "o+fp", "-omod", "N+IP", "-i2pro", "waxs", "-i1axis",
                  "angle", "Numerator"});
  ASSERT_EQ(r->status, Success);
  EXPECT_EQ(r->cb.RSys.V, IO_Normal);
  EXPECT_EQ(r->cb.USys.V, IO_Normal) << "usys follows rsys when not given";
  EXPECT_EQ(r->cb.USys.I, 0);
  EXPECT_EQ(r->ib[1].OpenMode.V, IO_Old | IO_FileProtect);
  EXPECT_EQ(r->ib[0].OpenMode.V, IO_New | IO_ImageProtect);
  EXPECT_EQ(r->ib[2].Projection.V, IO_ProWaxs);
  EXPECT_EQ(r->ib[1].AxisType[1].V, IO_AxisTypeAngle);
  EXPECT_EQ(r->ib[1].AxisType[2].V, IO_AxisTypeNumerator);

  // When given explicitly, usys keeps its own value even though rsys appears after it.
  auto u = parse({"-usys", "real", "-rsys", "array"});
  EXPECT_EQ(u->cb.USys.V, IO_Real);
  EXPECT_EQ(u->cb.RSys.V, IO_Array);

  // A shortened name is refused, and the list of valid systems goes to the captured output.
  auto bad = parse({"-rsys", "norm"});
  EXPECT_EQ(bad->status, ScanError);
  EXPECT_NE(bad->out.find("Use -rsys and -usys with one of the following reference systems"),
            std::string::npos);
}

TEST_F(ReadOptionsTest, FlagsAndTheirSpecialRules) {
  auto r = parse({"+test", "+test", "+var", "-gblk", "-beam", "+cori", "+i1ave"});
  ASSERT_EQ(r->status, Success);
  EXPECT_EQ(r->cb.TestBit, 2);
  EXPECT_EQ(r->cb.CreateVariance.V, 1);
  EXPECT_EQ(r->cb.CreateVariance.I, 1);
  EXPECT_EQ(r->cb.GeneralBlock.V, 0);
  EXPECT_EQ(r->cb.GeneralBlock.I, -1);
  EXPECT_EQ(r->cb.Beam.V, -1);
  EXPECT_EQ(r->cb.Beam.I, -1);
  EXPECT_EQ(r->cb.CommonOrientation.I, 1);
  EXPECT_EQ(r->cb.CommonOrientation.V, 0);
  EXPECT_EQ(r->ib[1].Ave.V, 1);

  auto t = parse({"+test", "+test", "-test"});
  EXPECT_EQ(t->cb.TestBit, 0);
}

TEST_F(ReadOptionsTest, NumbersAndLibraryNames) {
  // Number options take expressions: "2*3" is evaluated to 6, and "(round)2.5" gives 3 for First.
  // "-pmin", "-type" and "-cmpr" go through their own conversions.
  auto r = parse({"-add", "2*3", "-pmin", "0.25", "-type", "UnsignedShort", "-cmpr", "gzip",
                  "-i1fst", "(round)2.5"});
  ASSERT_EQ(r->status, Success);
  EXPECT_EQ(r->cb.Add.V, 6);
  EXPECT_FLOAT_EQ(r->cb.IPMin.V, 0.25f);
  EXPECT_EQ(r->cb.OutputDataType.V, Unsigned16);  // "UnsignedShort"
  EXPECT_EQ(r->cb.OutputCompression.V, GzipCompression);
  EXPECT_EQ(r->ib[1].First.V, 3);
}

TEST_F(ReadOptionsTest, NumbersAfterTheFileName) {
  // With "%%%" in the name, the numbers after the commas are file numbers. FFirst and FLast get 3
  // and 7, FInc stays unflagged because no third number is given, and the image range First is
  // left alone.
  auto series = parse({"-i1nam", "img%%%.ryl,3,7"});
  ASSERT_EQ(series->status, Success);
  EXPECT_EQ(series->ib[1].FFirst.V, 3);
  EXPECT_EQ(series->ib[1].FLast.V, 7);
  EXPECT_EQ(series->ib[1].FInc.I, 0);
  EXPECT_EQ(series->ib[1].First.I, 0);

  // Without a pattern the same numbers are image numbers, and First.I takes the "+" of the option
  // word, giving 1.
  auto images = parse({"+i1nam", "img.ryl,3,7"});
  ASSERT_EQ(images->status, Success);
  EXPECT_EQ(images->ib[1].First.V, 3);
  EXPECT_EQ(images->ib[1].First.I, 1);
  EXPECT_EQ(images->ib[1].Last.V, 7);
  EXPECT_EQ(images->ib[1].FFirst.I, 0);

  // An empty field leaves its value unset (First.I stays 0), and "5.6" is rounded, giving Last 6.
  auto empty = parse({"-i1nam", "img.ryl,,5.6"});
  EXPECT_EQ(empty->ib[1].First.I, 0);
  EXPECT_EQ(empty->ib[1].Last.V, 6);

  // A field that is not a number fails the whole option.
  auto bad = parse({"-i1nam", "img.ryl,x"});
  EXPECT_EQ(bad->status, NoFloatNumber);
}

// DoCmdOption and DoImgOption set the status on entry and only a failure
// changes it: a stale value of the caller never survives a good option, and
// each failure names its cause.
TEST_F(ReadOptionsTest, DoOptionStatusAfterSuccessAndFailure) {
  // blk_no -1 selects a command option; otherwise it is the image block index. arg_no counts the
  // words consumed or stepped over: it is 1 for "add missing" even though no value follows, and 2
  // when the second of two values is missing.
  struct Case {
    const char *name;
    int blk_no, opt_no;
    std::vector<std::string> words;
    int status, arg_no;
  } cases[] = {
      {"add 2*3", -1, NAdd, {"2*3"}, Success, 1},
      {"add kept", -1, NAdd, {"="}, Success, 1},
      {"prompt flag", -1, NPrompt, {}, Success, 0},
      {"type keep", -1, NOutputDataType, {"="}, Success, 1},
      {"shift two words", -1, NShift, {"1", "2"}, Success, 2},
      {"add missing", -1, NAdd, {}, ScanEmpty, 1},
      {"add bad", -1, NAdd, {"2*(3"}, BadParenthesis, 1},
      {"add not a number", -1, NAdd, {"1x"}, ScanError, 1},
      {"type unknown", -1, NOutputDataType, {"nosuchtype"}, ScanError, 1},
      {"cmpr missing", -1, NOutputCompression, {}, ScanEmpty, 1},
      {"shift second missing", -1, NShift, {"1"}, ScanEmpty, 2},
      {"no command option", -1, NCmdLast, {}, NoOption, 0},
      {"first 5", 1, NFirst, {"5"}, Success, 1},
      {"name with numbers", 1, NName, {"img.ryl,3,7"}, Success, 1},
      {"name bad number", 1, NName, {"img.ryl,x"}, NoFloatNumber, 1},
      {"dim missing", 2, NDim, {"4"}, ScanEmpty, 2},
      {"no image option", 1, NImgLast, {}, NoOption, 0},
      {"no such block", 3, NFirst, {"5"}, NoOption, 0},
  };
  for (const auto &c : cases) {
    // Each case runs twice, once starting from Success and once from Abort, so a result that only
    // kept the caller's value fails one of the two runs.
    for (int stale : {Success, Abort}) {
      Parse p(c.words);
      p.cb.argc = static_cast<int>(p.words.size());
      p.status = stale;
      // The block count 3 gives blocks 0 to 2, so "no such block" with block 3 is NoOption and
      // consumes nothing.
      DoOption(p.argv.data(), &p.arg_no, c.blk_no, c.opt_no, -1, &p.cb, p.ib, 3, &p.status);
      EXPECT_EQ(p.status, c.status) << c.name << ", status before " << stale;
      EXPECT_EQ(p.arg_no, c.arg_no) << c.name;
    }
  }
  // The value and flag stored by a good option, the flag left by a bad one.
  Parse good({"2*3"});
  good.cb.argc = 2;
  // Called with sign +1, so the stored flag Add.I is 1. The failing call below leaves Add.I at 0.
  DoCmdOption(good.argv.data(), &good.arg_no, NAdd, +1, &good.cb, &good.status);
  EXPECT_EQ(good.status, Success);
  EXPECT_EQ(good.cb.Add.V, 6);
  EXPECT_EQ(good.cb.Add.I, 1);
  Parse bad({"2*(3"});
  bad.cb.argc = 2;
  DoCmdOption(bad.argv.data(), &bad.arg_no, NAdd, +1, &bad.cb, &bad.status);
  EXPECT_EQ(bad.status, BadParenthesis);
  EXPECT_EQ(bad.cb.Add.I, 0);
}

// The numbers after a file name are evaluated as floating expressions and
// rounded; a value beyond the 32-bit range went unchecked into the integer
// conversion, which is undefined. It is refused now, with the word in the
// report; the extreme values that fit are still accepted.
TEST_F(ReadOptionsTest, UncheckedCastOfAnOutOfRangeFileNumber) {
  // Each case gives the word after "+i1nam" and the expected first and last values; the values are
  // read only when the status is Success.
  struct Case {
    const char *name;
    int status;
    rlong first, last;
  } cases[] = {
      {"img%%%.ryl,1e10", IntegerOverflow, 0, 0},
      {"img.ryl,7444444444", IntegerOverflow, 0, 0},
      {"img.ryl,1,-1e10", IntegerOverflow, 1, 0},
      {"img.ryl,1,1,1e300*1e300", IntegerOverflow, 1, 1},  // infinite
      {"img.ryl,2147483647.5", IntegerOverflow, 0, 0},     // rounds to 2^31
      {"img.ryl,-2147483648.5", Success, -2147483648, 1},  // rounds up to -2^31
      {"img.ryl,2147483647.4,-2147483648", Success, 2147483647, -2147483648},
  };
  // Values outside the 32-bit range end with IntegerOverflow, including an infinite product.
  // 2147483647.4 and -2147483648.5 round to the two ends of the range and are kept.
  for (const auto &c : cases) {
    ViloError_init();
    auto r = parse({"+i1nam", c.name});
    EXPECT_EQ(r->status, c.status) << c.name;
    // On failure only the message is checked; it quotes the option word and the rejected name.
    if (c.status != Success) {
      const char *m = ViloErrorRecord().Message;
      EXPECT_STREQ(m ? m : "(none)", ("    +i1nam " + std::string(c.name) + " ... ").c_str())
          << c.name;
      ryl_free_all();
      continue;
    }
    // A name with "%" holds a file pattern, so its numbers are in FFirst and FLast rather than
    // First and Last.
    const IO_long &first = std::strchr(c.name, '%') ? r->ib[1].FFirst : r->ib[1].First;
    const IO_long &last = std::strchr(c.name, '%') ? r->ib[1].FLast : r->ib[1].Last;
    EXPECT_EQ(first.V, c.first) << c.name;
    EXPECT_EQ(last.V, c.last) << c.name;
    ryl_free_all();
  }
}

TEST_F(ReadOptionsTest, ProgramDefinedOptions) {
  // Built directly rather than through parse(), because option_define must add row1 and row2 to
  // the command block before parsing; otherwise "-row1" would be no option.
  auto r = std::make_unique<Parse>(std::vector<std::string>{"-row1", "10", "-row2", "[Dim_2]"});
  option_define(IO_tpflexp, "row1", "0.0", &r->cb);
  option_define(IO_tpflexp, "row2", "0.0", &r->cb);
  r->parse();
  ASSERT_EQ(r->status, Success);
  int status;
  // option_float evaluates the stored expression "10" for block 1, and the flag -1 comes from the
  // "-" of the word.
  IO_float row1 = option_float("row1", &r->cb, r->ib, nullptr, 1, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(row1.V, 10.0f);
  EXPECT_EQ(row1.I, -1);
  // option_parameter_search returns an untyped pointer to the parameter, which is cast to the type
  // given to option_define; the text "[Dim_2]" is kept unevaluated.
  auto *row2 = static_cast<IO_flexp *>(option_parameter_search("row2", &r->cb, &status));
  ASSERT_NE(row2, nullptr);
  EXPECT_STREQ(row2->V, "[Dim_2]");
}

TEST_F(ReadOptionsTest, LongWordsAreCutToTheTextCapacity) {
  // Words longer than a text field are cut to IO_len - 1 characters, which leaves room for the
  // terminator, and parsing still succeeds. An option word of 5001 characters matches no option.
  std::string name(5000, 'n');
  auto r = parse({"-i1nam", name, "-i1tit", std::string(3000, 't') + "[x]"});
  ASSERT_EQ(r->status, Success);
  EXPECT_EQ(std::strlen(r->ib[1].Name.V), static_cast<std::size_t>(IO_len - 1));
  EXPECT_EQ(std::strlen(r->ib[1].Title.V), static_cast<std::size_t>(IO_len - 1));
  auto bad = parse({"-" + std::string(5000, 'q')});
  EXPECT_EQ(bad->status, NoOption);
}

TEST_F(ReadOptionsTest, HelpStopsParsing) {
  // "-h" prints the program line and the usage, then stops with StoppedAfterHelp before reaching
  // "in.ryl".
  auto r = parse({"-h", "in.ryl"});
  EXPECT_EQ(r->status, StoppedAfterHelp);
  EXPECT_EQ(r->out, "\nMain    : prog V1.0\nUsage   : /usr/bin/prog <in> <out>\n");
}

// The long help is the program's printer (the help module's ShowHelp): a
// command block without one answers "--help" with the usage lines alone.
TEST_F(ReadOptionsTest, LongHelpIsTheProgramsHelpPrinter) {
  // Both cases must begin with these usage lines; only the case with ShowHelp may add the option
  // list.
  const std::string usage = "\nMain    : prog V1.0\nUsage   : /usr/bin/prog <in> <out>\n";
  struct Case {
    void (*printer)(const CmdBlk *);
    bool long_help;
  } cases[] = {{nullptr, false}, {ShowHelp, true}};
  for (const auto &c : cases) {
    auto p = std::make_unique<Parse>(std::vector<std::string>{"--help", "in.ryl"});
    // The printer is set before parse() because "--help" is handled during parsing.
    p->cb.HelpPrinter = c.printer;
    p->parse();
    EXPECT_EQ(p->status, StoppedAfterHelp) << c.long_help;
    EXPECT_EQ(p->out.substr(0, usage.size()), usage) << c.long_help;
    EXPECT_EQ(p->out.find("List of options") != std::string::npos, c.long_help) << p->out;
    if (!c.long_help) {
      EXPECT_EQ(p->out, usage);
    }
  }
}

TEST_F(ReadOptionsTest, RandomWordsEndOrderly) {
  // Words made of option names, prefixes, numbers and noise: parsing ends
  // with a status of the table and never reads past the vector.
  const char *const pieces[] = {"-",   "+",    "i1",   "i2",      "i9",   "o",    "fac",
                                "nam", "rsys", "mod",  "h",       "test", "dim",  "=",
                                "1",   "-1",   "2*(",  "[Dummy]", "%%",   ",",    "a",
                                "",    "cmpr", "type", "axis",    "pro",  "row1", "shft"};
  // A fixed seed makes the 500 runs the same on each execution.
  std::mt19937 gen(3);
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  for (int i = 0; i < 500; ++i) {
    std::vector<std::string> words;
    // Each run has one to six words, each joined from one to three pieces, so pieces such as "",
    // "-" and "+" also yield empty words and lone signs.
    for (int w = static_cast<int>(gen() % 6); w >= 0; --w) {
      std::string word;
      for (int p = 1 + static_cast<int>(gen() % 3); p > 0; --p) word += pieces[pick(gen)];
      words.push_back(word);
    }
    ViloError_init();
    auto r = parse(words);
    // Every status must be Success, Failed or in the range 1 to 52, and arg_no may pass the last
    // word by at most one.
    EXPECT_TRUE(r->status == Success || (r->status >= 1 && r->status <= 52) || r->status == Failed)
        << r->status;
    EXPECT_LE(r->arg_no, static_cast<int>(words.size()) + 1);
    ryl_free_all();
  }
  // Restores the minimum coverage, as TearDown does.
  Ipolmin(0.5f);
}

// Every scanner: no word is ScanEmpty, "=" keeps the value, a good word is
// stored (returns 1), a bad one leaves the value and names its cause.
TEST(WordScanners, OnePathForEveryKind) {
  enum Kind { Long, Float, Mode, Sys, Pro, Axis };
  struct Case {
    Kind kind;
    const char *word;
    int status;
    int stored;
    double value;
  } cases[] = {
      {Long, "2*3", Success, 1, 6},
      {Long, "=", Success, 0, -7},
      {Long, nullptr, ScanEmpty, 0, -7},
      {Long, "2*(3", BadParenthesis, 0, -7},
      {Float, "0.25", Success, 1, 0.25},
      {Float, "x", NoFloatNumber, 0, -7},
      {Float, "=", Success, 0, -7},
      {Float, nullptr, ScanEmpty, 0, -7},
      {Mode, "N+IP", Success, 1, 9},
      {Mode, "a", Success, 1, 0},
      {Mode, "q", ScanError, 0, -7},
      {Sys, "normal", Success, 1, IO_Normal},
      {Sys, "norm", ScanError, 0, -7},
      {Sys, "=", Success, 0, -7},
      {Pro, "waxs", Success, 1, IO_ProWaxs},
      {Pro, "radial", ScanError, 0, -7},
      {Axis, "angle", Success, 1, IO_AxisTypeAngle},
      {Axis, "ang", ScanError, 0, -7},
      {Axis, nullptr, ScanEmpty, 0, -7},
  };
  for (const auto &c : cases) {
    // The start value -7 is what every case that does not store expects, so any value a scanner
    // writes there fails the check.
    int status = -99, stored = -1;
    rlong l = -7;
    float f = -7.0f;
    testing::internal::CaptureStdout();  // a rejected name lists the valid ones
    switch (c.kind) {
      case Long: stored = ScanLong(c.word, &l, &status); break;
      case Float: stored = ScanFloat(c.word, &f, &status); break;
      case Mode: stored = ScanMode(c.word, &l, &status); break;
      case Sys: stored = ScanSys(c.word, &l, &status); break;
      case Pro: stored = ScanPro(c.word, &l, &status); break;
      case Axis: stored = ScanAxis(c.word, &l, &status); break;
    }
    std::string listed = testing::internal::GetCapturedStdout();
    const char *word = c.word ? c.word : "(no word)";
    EXPECT_EQ(status, c.status) << word;
    EXPECT_EQ(stored, c.stored) << word;
    // The float result is compared for Float cases and the long result for all others.
    EXPECT_EQ(c.kind == Float ? static_cast<double>(f) : static_cast<double>(l), c.value) << word;
    // Only the name scanners print, and only when they refuse a name with ScanError; ScanLong and
    // ScanFloat never print.
    EXPECT_EQ(listed.empty(), c.status != ScanError || c.kind == Long || c.kind == Float) << word;
  }
  // Text: a floating or integer expression must not be empty, a line may.
  char text[IO_len] = "old";
  int status = -99;
  EXPECT_EQ(ScanFlExp("", text, &status), 0);
  EXPECT_EQ(status, ScanError);
  EXPECT_EQ(ScanLvExp("", text, &status), 0);
  EXPECT_EQ(status, ScanError);
  EXPECT_STREQ(text, "old");
  EXPECT_EQ(ScanLvExp("2*[Dim_1]", text, &status), 1);
  EXPECT_EQ(status, Success);
  EXPECT_STREQ(text, "2*[Dim_1]");
  EXPECT_EQ(ScanLine("", text, &status), 1);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(ScanLine(nullptr, text, &status), 0);
  EXPECT_EQ(status, ScanEmpty);
}

TEST(WordConversions, NamesBothWays) {
  // Names are read without regard to case but must be whole, so "Vil" and "Distances" give the
  // no-type values. They are written back capitalized, and a value with no name gives "<unknown>".
  EXPECT_EQ(strtopro("WAXS"), IO_ProWaxs);
  EXPECT_EQ(strtopro("vilo"), IO_ProVilo);
  EXPECT_EQ(strtopro("Vil"), IO_NoPro);
  EXPECT_STREQ(protostr(IO_ProWaxs), "Waxs");
  EXPECT_STREQ(protostr(7), "<unknown>");  // no projection type
  EXPECT_EQ(strtoaxis("distance"), IO_AxisTypeDistance);
  EXPECT_EQ(strtoaxis("Distances"), IO_NoAxisType);
  EXPECT_STREQ(axistostr(IO_AxisTypeNumerator), "Numerator");
  EXPECT_STREQ(reftostr(IO_Vilo), "Vilo");
  EXPECT_STREQ(reftostr(IO_NoRSys), "<unknown>");
}

}  // namespace
