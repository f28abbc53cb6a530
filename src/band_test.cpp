#include "src/band.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "src/band_test_util.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/parameter/vilo_parameter.h"

namespace {

using bandtest::images_in;
using bandtest::pixels_of;
using bandtest::series_words;
using testsupport::run_program;

TEST(BandPrograms, ViloVersionComposesProgramAndLibraryVersions) {
  struct Case {
    const BandProgram *p;
    const char *expect;
  } cases[] = {
      {&kBandPlus, "# bandplus V4.63 2012-01-31, Tessmor V2.478 E2.266_linux"},
      {&kBandMinus, "# bandminus V4.63 2012-01-31, Tessmor V2.478 E2.266_linux"},
  };
  for (const auto &c : cases) {
    auto cb = std::make_unique<CmdBlk>();
    ImgBlk ib[kBandBlocks];
    band_init(*c.p, cb.get(), ib);
    EXPECT_STREQ(cb->ViloVersion, c.expect);
    EXPECT_EQ(cb->ImgBlkLen, 3);
    EXPECT_EQ(cb->RejectNum, 1);
    EXPECT_EQ(cb->MainData, nullptr);
  }
}

TEST(BandPrograms, DeclareTheBandOptions) {
  auto cb = std::make_unique<CmdBlk>();
  ImgBlk ib[kBandBlocks];
  band_init(kBandPlus, cb.get(), ib);
  band_declare_options(cb.get());
  for (const char *name : {"row1", "row2"}) {
    EXPECT_EQ(option_type(name, cb.get()), IO_tpflexp) << name;
    int status;
    IO_float v = option_float(name, cb.get(), ib, nullptr, 2, &status);
    EXPECT_EQ(status, Success);
    EXPECT_EQ(v.I, 0) << "a default never counts as given";
  }
}

TEST(BandPrograms, WithoutArgumentsShowUsageVersionAndTheFirstQuestion) {
  struct Case {
    const char *name;
    const char *last_line;
  } cases[] = {
      {"bandplus", "         --- Average rows of i2 and add results to rows of i1 ---"},
      {"bandminus", "         --- Average rows of i2 and subtract results from rows of i1 ---"},
  };
  for (const auto &c : cases) {
    testsupport::TempDir dir;
    // End of input: the question takes its default, and there is no
    // input.ryl here.
    auto r = run_program(c.name, {}, "", dir.path());
    EXPECT_EQ(r.exit_code, FileNotFound) << c.name;
    std::string expect = std::string("Usage: ") + c.name +
                         " [options] \n"
                         "             <i1nam> <i2nam> <onam> <i1fst> <i1lst> <i1inc> <i2fst>\n"
                         "             <odum> <odim1> <odim2> <i1fac> <i1con> <i2fac> <i2con>\n"
                         "             <ofac> <ocon>\n" +
                         c.last_line + "\n\n   " + c.name + " " + c.name +
                         " V4.63 2012-01-31, Tessmor\n\nInput sequence 1 [input.ryl] : ";
    // The question without an answer, then the closing summary on a line
    // of its own.
    EXPECT_EQ(r.out.rfind(expect + "\n" + c.name +
                              ": images written 0, skipped as missing 0, failed 0, output ",
                          0),
              0u)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10) << r.out;
    // The report lines, then the hint saying where the file was looked for.
    EXPECT_EQ(r.err,
              "\nMODULE   : ViloImage\nROUTINE  : OpenImageFile\ninput.ryl\n"
              "Status = 22 -- FileNotFound\n"
              "hint: input.ryl was looked for as " +
                  std::filesystem::canonical(dir.path()).string() +
                  "/input.ryl and is not there: check the name and the working directory, or "
                  "give the full path\n")
        << c.name;
  }
}

TEST(BandPrograms, WithArgumentsShowOnlyTheVersion) {
  testsupport::TempDir dir;
  auto r = run_program("bandminus", {"a.ryl"}, "", dir.path());
  EXPECT_EQ(r.exit_code, FileNotFound);
  const std::string version = "\n   bandminus bandminus V4.63 2012-01-31, Tessmor\n\n";
  EXPECT_EQ(r.out.rfind(version + "\nbandminus: images written 0, skipped as missing 0, failed 0, "
                                  "output ",
                        0),
            0u)
      << r.out;
}

}  // namespace

namespace {

using testsupport::run_program;

TEST(BandCommandLine, ShortHelpAndItsReport) {
  auto r = run_program("bandplus", {"-h"});
  EXPECT_EQ(r.exit_code, StoppedAfterHelp);
  EXPECT_EQ(r.err, "\nStatus = 40 -- StoppedAfterHelp\n");
  EXPECT_EQ(r.out.rfind("\nMain    : bandplus V4.63 2012-01-31, Tessmor\nUsage   : ", 0), 0u)
      << r.out;
  EXPECT_EQ(r.out.find("List of options"), std::string::npos);
}

TEST(BandCommandLine, LongHelpListsTheBandOptions) {
  auto r = run_program("bandminus", {"+h"});
  EXPECT_EQ(r.exit_code, StoppedAfterHelp);
  EXPECT_NE(r.out.find("     -row1 [ 1, F]     -row2 [ 1, F]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Usage   : "), std::string::npos);
  EXPECT_NE(r.out.find("subtract results from rows of i1"), std::string::npos);
  EXPECT_NE(r.out.find("Maximum number <n> of input blocks: 2"), std::string::npos);
}

TEST(BandCommandLine, FailingOptionsReportTheWordsAndExitWithTheStatus) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  } cases[] = {
      {{"-i3fac", "2"}, NoOption, "\nMODULE   : ViloOption\nROUTINE  : ReadOptions\n"},
      {{"-i1fac"},
       ScanEmpty,
       "\nMODULE   : ViloOption\nROUTINE  : ReadOptions\n    -i1fac ... \n"
       "Status = 4 -- ScanEmpty: Unexpected end of argument list\n"},
      {{"-add", "2*(3", "a.ryl"},
       BadParenthesis,
       "\nMODULE   : ViloOption\nROUTINE  : ReadOptions\n    -add 2*(3 ... \n"
       "Status = 10 -- BadParenthesis: Wrong number of parentheses\n"},
      {{"-rsys", "norm"}, ScanError, ""},
      {{"-o"}, ScanError, ""},
      // Failed (-1) leaves the process as 255.
      {{"-pmin", "1x"},
       Failed & 0xff,
       "\nMODULE   : ViloOption\nROUTINE  : ReadOptions\n    -pmin 1x ... \n"
       "Status = -1 -- Failed: Routine failed\n"},
  };
  for (const auto &c : cases) {
    auto r = run_program("bandplus", c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args[0];
    if (!c.err.empty()) { EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err; }
    EXPECT_EQ(r.out.find("bandplus V4.63"), std::string::npos) << "no dialogue after a failure";
  }
  auto sys = run_program("bandplus", {"-rsys", "norm"});
  EXPECT_NE(
      sys.out.find(
          "Use -rsys and -usys with one of the following reference systems : \n"
          "    array,    image,   center,   region,     real,   normal,  tangens,     vilo\n"),
      std::string::npos)
      << sys.out;
}

TEST(BandCommandLine, AcceptedOptionsLeadToTheDialogue) {
  testsupport::TempDir dir;
  auto r = run_program("bandplus", {"+test", "-rsys", "Real", "-i1nam", "img%%.ryl,3,7", "-row1",
                                    "[Dim_2]/2", "-i2fac", "=", "-1", "out.ryl"},
                       "", dir.path());
  // The options are taken; the dialogue then finds no input file.
  EXPECT_EQ(r.exit_code, FileNotFound) << r.err;
  EXPECT_NE(r.out.find("List : +test -rsys Real -i1nam img%%.ryl,3,7 -row1 [Dim_2]/2 -i2fac = -1 "
                       "out.ryl\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("CommandBlock.RSys.V                  = 5\n"), std::string::npos);
  EXPECT_NE(r.out.find("CommandBlock.Flexp[0].V          = [Dim_2]/2\n"), std::string::npos);
  EXPECT_NE(r.out.find("ImageBlock[1].FFirst.V    = 3\n"), std::string::npos);
  EXPECT_NE(r.out.find("ImageBlock[1].FLast.V     = 7\n"), std::string::npos);
  EXPECT_EQ(r.out.find("ImageBlock[2] Factor.V"), std::string::npos) << "\"=\" keeps the default";
  EXPECT_NE(r.out.find("   bandplus bandplus V4.63"), std::string::npos);
}

}  // namespace

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::TempDir;

// A scratch directory with input1.ryl (images 1 to 3) and input2.ryl
// (image 1), written by band_series.
struct Series {
  TempDir dir;
  Series() {
    auto r = run_program("band_series", {dir.path(), "3", "8", "6"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string file(const std::string &name) const { return dir.file(name); }
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kSixteen = {"input1.ryl", "input2.ryl", "out.ryl", "1", "3", "1",
                                           "1",          "-1",         "8",       "6", "1", "0",
                                           "1",          "0",          "1",       "0"};


TEST(BandDialogue, NoArgumentsAsksEveryQuestionInOrder) {
  Series s;
  std::rename(s.file("input1.ryl").c_str(), s.file("input.ryl").c_str());
  auto r = run_program("bandplus", {}, "", s.dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("Input sequence 1 [input.ryl] : Input sequence 2 [input.ryl] : "
                       "Output sequence [output.ryl] : First image of input sequence 1 [1] : "
                       "Last image of input sequence 1 [3] : Increment of input sequence 1 [1] : "
                       "First image of input sequence 2 [1] : Output dummy, e.g. -1 : ... skipped\n"
                       "Output dimension 1, e.g. 8 : ... skipped\n"
                       "Output dimension 2, e.g. 6 : ... skipped\n"
                       "<1st sequence> = <read 1st sequence> * Factor + Const\n"
                       "Multiplication factor [1.0] : Addition constant [0.0] : "
                       "<2nd sequence> = <read 2nd sequence> * Factor + Const\n"
                       "Multiplication factor [1.0] : Addition constant [0.0] : "
                       "<output sequence> = (<1st sequence>+<2nd sequence>)*Factor+Const\n"
                       "Multiplication factor [1.0] : Addition constant [0.0] : \n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(images_in(s.file("output.ryl")), (std::vector<rlong>{1, 2, 3}));
}

TEST(BandDialogue, SixteenWordsAskNothingAndSumUp) {
  Series s;
  auto r = run_program("bandminus", kSixteen, "", s.dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("] : "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ni/p file 1         : input1.ryl\n"
                       "i/p file 2         : input2.ryl\n"
                       "o/p file           : out.ryl\n"
                       "first image in 2   : 1\n"
                       "last image         : 3\n"
                       "increment          : 1\n"
                       "image in 2         : 1\n"
                       "output dummy       : -1\n"
                       "output dimension 1 : 8\n"
                       "output dimension 2 : 6\n"
                       "i/p 1 factor       : 1\n"
                       "i/p 1 constant     : 0\n"
                       "i/p 2 factor       : 1\n"
                       "i/p 2 constant     : 0\n"
                       "output factor      : 1\n"
                       "output constant    : 0\n\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Writing : out.ryl, Image : 3\n"), std::string::npos) << r.out;
  std::string history;
  EXPECT_EQ(images_in(s.file("out.ryl"), "History-1", &history), (std::vector<rlong>{1, 2, 3}));
  EXPECT_EQ(history.rfind("bandminus input1.ryl input2.ryl out.ryl 1 3 1 1 -1 8 6 1 0 1 0 1 0", 0),
            0u)
      << history;
}

TEST(BandDialogue, WordsAndAnswersThatKeepSkipOrComment) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> expect;  // texts the output holds
    std::vector<rlong> images;        // written into out.ryl
  };
  const Case cases[] = {
      {"= and ...",
       {"input1.ryl", "input2.ryl", "out.ryl", "=", "=", "=", "=", "=", "...", "..."},
       "",
       {"... skipped\n... skipped\n... skipped\n", "last image         : 3\n"},
       {1, 2, 3}},
      {"comment after an answer",
       {"+p"},
       "input1.ryl # the first input\ninput2.ryl\nout.ryl\n2 # start here\n",
       {"i/p file 1         : input1.ryl\n", "first image in 2   : 2\n"},
       {2, 3}},
      {"first number as the last word",
       {"input1.ryl", "input2.ryl", "out.ryl", "2"},
       "",
       {"Writing : out.ryl, Image : 2\n"},
       {2}},
      {"a seventeenth word",
       [] {
         auto v = kSixteen;
         v.push_back("extra");
         return v;
       }(),
       "",
       {"WARNING : " + testsupport::program_path("bandplus") + " : Too many arguments\n",
        "Writing : out.ryl, Image : 3\n"},
       {1, 2, 3}},
  };
  for (const Case &c : cases) {
    Series s;
    auto r = run_program("bandplus", c.args, c.input, s.dir.path());
    EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.err;
    for (const std::string &text : c.expect)
      EXPECT_NE(r.out.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.out;
    EXPECT_EQ(images_in(s.file("out.ryl")), c.images) << c.what;
  }
}

TEST(BandDialogue, FailuresEndBeforeAnyOutputExists) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;
    int code;
  };
  const Case cases[] = {
      {"end of dialogue", {"+p"}, "input1.ryl\n$EOD\n", Abort},
      {"end of dialogue in capitals", {"+p"}, "input1.ryl\ninput2.ryl\n$eOd\n", Abort},
      {"missing input", {"nothere.ryl", "input2.ryl", "out.ryl"}, "", FileNotFound},
  };
  for (const Case &c : cases) {
    Series s;
    auto r = run_program("bandplus", c.args, c.input, s.dir.path());
    EXPECT_EQ(r.exit_code, c.code) << c.what << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.ryl"))) << c.what;
    EXPECT_FALSE(std::filesystem::exists(s.file("output.ryl"))) << c.what;
    // The words the dialogue did not reach are not surplus: no warning
    // that would hide the failure.
    EXPECT_EQ(r.out.find("Too many arguments"), std::string::npos) << c.what << "\n" << r.out;
  }
}

// The sixteen words with word k replaced.
std::vector<std::string> sixteen_with(std::size_t k, const std::string &word) {
  std::vector<std::string> v = kSixteen;
  v[k] = word;
  return v;
}

TEST(BandDialogue, WordThatIsNoNumberEndsTheRunBeforeAnyFileIsOpened) {
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string input;  // answers on standard input
    std::string word;   // the bad word, named in the report
    std::string option; // and the option it was given for
    int status = NoFloatNumber;
  };
  const Case cases[] = {
      {"factor option", std::vector<std::string>{"-i1fac", "abc"} + kSixteen, "", "abc", "-i1fac"},
      {"dummy option", std::vector<std::string>{"-odum", "nodum"} + kSixteen, "", "nodum", "-odum"},
      {"program option", std::vector<std::string>{"-row1", "1+"} + kSixteen, "", "1+", "-row1"},
      {"i1fac word", sixteen_with(10, "abc"), "", "abc", "-i1fac"},
      {"i1con word", sixteen_with(11, "zero"), "", "zero", "-i1con"},
      {"i2fac word", sixteen_with(12, "2x"), "", "2x", "-i2fac"},
      {"i2con word", sixteen_with(13, "1..5"), "", "1..5", "-i2con"},
      {"ofac word", sixteen_with(14, "(2"), "", "(2", "-ofac", BadParenthesis},
      {"ocon word", sixteen_with(15, "1_lightyears"), "", "1_lightyears", "-ocon"},
      {"output dummy word", sixteen_with(7, "minus1"), "", "minus1", "-odum"},
      {"answer at the prompt",
       {},
       "input1.ryl\ninput2.ryl\nout.ryl\n1\n3\n1\n1\n\n\n\nabc\n",
       "abc",
       "-i1fac"},
  };
  for (const Case &c : cases) {
    Series s;
    auto r = run_program("bandplus", c.args, c.input, s.dir.path());
    EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.option + ": \"" + c.word + "\""), std::string::npos)
        << c.what << "\n" << r.err;
    EXPECT_EQ(r.out.find("Reading image"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.ryl"))) << c.what;
  }
}

TEST(BandDialogue, ReferenceSystemWithoutItsKeysEndsBeforeAnyOutput) {
  Series s;
  // band_series writes PSize; an input without it cannot be placed in the
  // real-space system.
  auto r = run_program("band_series", {s.dir.path(), "2", "8", "6"});
  ASSERT_EQ(r.exit_code, 0);
  int err = 0, status = 0;
  const int f = ryl_open_data_file(s.file("input1.ryl").c_str(), "old", &err, &status);
  ASSERT_GE(f, 0);
  for (rlong k = 1; k <= 2; ++k) {
    ryl_delete_key(f, k, 1, "PSize_1", &err, &status);
    ryl_delete_key(f, k, 1, "PSize_2", &err, &status);
  }
  ryl_close_data_file(f, &err, &status);
  ASSERT_EQ(status, 0);
  auto run = run_program("bandplus", std::vector<std::string>{"-rsys", "real"} + kSixteen, "",
                         s.dir.path());
  EXPECT_EQ(run.exit_code, Failed & 0xff) << run.err;
  EXPECT_NE(run.err.find("GetReferenceC : Missing parameters for the chosen reference system"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(std::filesystem::exists(s.file("out.ryl")));
}

TEST(BandDialogue, RerunIntoTheSameOutputIsRefused) {
  Series s;
  auto first = run_program("bandplus", kSixteen, "", s.dir.path());
  ASSERT_EQ(first.exit_code, 0) << first.err;
  const std::string before = read_file(s.file("out.ryl"));
  auto again = run_program("bandplus", kSixteen, "", s.dir.path());
  EXPECT_EQ(again.exit_code, ImageProtected);
  EXPECT_NE(again.err.find("ROUTINE  : new_image_header\n"), std::string::npos) << again.err;
  EXPECT_EQ(read_file(s.file("out.ryl")), before);
}

}  // namespace

namespace {

using testsupport::run_program;

// The pixels of image k of chain 1 of a file (empty when absent), and one
// header value.

// Sets a float key of images first..last of a file, or deletes it.
void set_key(const std::string &path, rlong first, rlong last, const char *key, const float *v) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "old", &err, &status);
  ASSERT_GE(s, 0);
  for (rlong k = first; k <= last; ++k) {
    if (v)
      ryl_write_header_float(s, k, 1, key, *v, &err, &status);
    else
      ryl_delete_key(s, k, 1, key, &err, &status);
  }
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0);
}

// Replaces input2.ryl by images 1 ... images of width x 1 pixels: values v
// (plus 100 for every image after the first), dummy -1, Offset_1 as given
// and, when var is not empty, a variance block.
void write_input2(const std::string &path, std::vector<float> v, float offset_1,
                  std::vector<float> var = {}, int images = 1) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  const rlong dim[] = {2, static_cast<rlong>(v.size()), 1};
  for (rlong k = 1; k <= images; ++k) {
    ryl_write_header_float(s, k, 1, "Dummy", -1.0f, &err, &status);
    ryl_write_header_float(s, k, 1, "Offset_1", offset_1, &err, &status);
    ryl_write_data(s, k, 1, dim, v.data(), MFloat, &err, &status);
    if (!var.empty()) ryl_write_data(s, k, -1, dim, var.data(), MFloat, &err, &status);
    for (float &x : v) x += 100.0f;
  }
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0);
}

std::vector<std::string> words(const char *out, std::vector<std::string> options) {
  std::vector<std::string> w = std::move(options);
  for (const char *x : {"input1.ryl", "input2.ryl"}) w.push_back(x);
  w.push_back(out);
  for (const char *x : {"1", "3", "1", "1", "-1", "=", "=", "1", "0", "1", "0", "1", "0"})
    w.push_back(x);
  return w;
}

TEST(BandRun, ValueWithAHeaderKeyIsEvaluatedPerImage) {
  // Input 1's dummy is -1: "[Dummy]+3" is the constant 2, image by image,
  // and gives what the plain number gives.
  Series s;
  std::vector<std::string> keyed = sixteen_with(11, "[Dummy]+3"), plain = sixteen_with(11, "2");
  keyed[2] = "keyed.ryl";
  plain[2] = "plain.ryl";
  for (const auto &args : {keyed, plain}) {
    auto r = run_program("bandplus", args, "", s.dir.path());
    ASSERT_EQ(r.exit_code, 0) << args[2] << "\n" << r.err;
  }
  auto input = run_program("bandplus", sixteen_with(2, "zero.ryl"), "", s.dir.path());
  ASSERT_EQ(input.exit_code, 0) << input.err;
  for (rlong k = 1; k <= 3; ++k) {
    const std::vector<float> got = pixels_of(s.file("keyed.ryl"), k);
    ASSERT_FALSE(got.empty()) << k;
    EXPECT_EQ(got, pixels_of(s.file("plain.ryl"), k)) << k;
    EXPECT_NE(got, pixels_of(s.file("zero.ryl"), k)) << k << ": the constant was not applied";
  }
}

// An output that a failing run created and wrote no image into is removed;
// one that existed before the run stays as it was. The failures come at
// the first image, after the output was opened: a value whose header key
// is replaced by a text that is no number.
TEST(BandRun, FailedRunRemovesTheEmptyOutputItCreatedOnly) {
  struct Case {
    const char *what;
    std::string out;
    bool existed;
  };
  const Case cases[] = {
      {"plain output created by the run", "out.ryl", false},
      {"compressed output created by the run", "out.ryl.gz", false},
      {"output that existed before", "out.ryl", true},
  };
  for (const Case &c : cases) {
    Series s;
    std::string before;
    if (c.existed) {
      auto first = run_program("bandplus", sixteen_with(2, c.out), "", s.dir.path());
      ASSERT_EQ(first.exit_code, 0) << first.err;
      before = read_file(s.file(c.out));
    }
    // Input 1's constant fails as it is read, before image protection
    // would refuse the existing output's image 1.
    std::vector<std::string> args = sixteen_with(2, c.out);
    args[11] = "[Dummy]x";
    auto r = run_program("bandplus", args, "", s.dir.path());
    // A header value that is no number after its keys are replaced fails
    // the conditioning of the image as a whole (status Failed, exit 255).
    EXPECT_EQ(r.exit_code, Failed & 0xff) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find("-1x"), std::string::npos) << c.what << "\n" << r.err;
    if (c.existed) {
      EXPECT_EQ(read_file(s.file(c.out)), before) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists(s.file(c.out))) << c.what;
    }
    // Nor a scratch or temporary file beside it.
    for (const auto &e : std::filesystem::directory_iterator(s.dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.rfind(c.out, 0) == 0) {
        EXPECT_EQ(name, c.out) << c.what;
      }
    }
  }
}

TEST(BandRun, AddingTwoImagesSumsBothCombinations) {
  Series s;
  auto single = run_program("bandminus", words("single.ryl", {}), "", s.dir.path());
  ASSERT_EQ(single.exit_code, 0) << single.err;
  auto added = run_program("bandminus", words("added.ryl", {"-add", "2"}), "", s.dir.path());
  ASSERT_EQ(added.exit_code, 0) << added.err;
  const std::vector<float> one = pixels_of(s.file("single.ryl"), 1);
  const std::vector<float> two = pixels_of(s.file("single.ryl"), 2);
  const std::vector<float> sum = pixels_of(s.file("added.ryl"), 1);
  ASSERT_EQ(one.size(), 48u);
  ASSERT_EQ(sum.size(), one.size());
  for (std::size_t p = 0; p < one.size(); ++p) {
    if (DUMMY(one[p], -1.0f, 0.1f)) {
      EXPECT_TRUE(DUMMY(sum[p], -1.0f, 0.1f)) << p;  // the dummy corner stays (marked)
    } else {
      EXPECT_EQ(sum[p], one[p] + two[p]) << p;
    }
  }
  // Image 3 alone: the last cycle writes what it holds.
  EXPECT_EQ(pixels_of(s.file("added.ryl"), 3), pixels_of(s.file("single.ryl"), 3));
  EXPECT_TRUE(pixels_of(s.file("added.ryl"), 2).empty());
}

TEST(BandRun, OutputGeometryWasRescaledOncePerAddedImage) {
  Series s;
  const float half = 0.5f;
  set_key(s.file("input1.ryl"), 1, 3, "PSize_1", &half);
  set_key(s.file("input1.ryl"), 1, 3, "PSize_2", &half);
  set_key(s.file("input2.ryl"), 1, 1, "PSize_1", &half);
  set_key(s.file("input2.ryl"), 1, 1, "PSize_2", &half);
  float centre = 0;
  pixels_of(s.file("input1.ryl"), 1, "Center_1", &centre);
  ASSERT_EQ(centre, 4.0f);
  auto r = run_program("bandplus", words("out.ryl", {"-rsys", "real", "-opix", "1", "1", "-add", "2"}),
                       "", s.dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  float bsize = 0, written_centre = 0;
  const std::vector<float> image = pixels_of(s.file("out.ryl"), 1, "BSize_1", &bsize);
  pixels_of(s.file("out.ryl"), 1, "Center_1", &written_centre);
  EXPECT_EQ(bsize, 2.0f);
  EXPECT_EQ(written_centre, 2.0f);
  // Every output pixel covers 2 x 2 input pixels: the pixels near the
  // centre are written, not left dummy.
  ASSERT_EQ(image.size(), 48u);
  EXPECT_NE(image[2 * 8 + 2], -1.0f);
}

TEST(BandRun, ReferenceFailureMidwayKeepsTheImagesWritten) {
  Series s;
  set_key(s.file("input1.ryl"), 3, 3, "PSize_1", nullptr);
  auto r = run_program("bandplus", words("out.ryl", {"-rsys", "real"}), "", s.dir.path());
  EXPECT_EQ(r.exit_code, Failed & 0xff) << r.err;
  EXPECT_FALSE(pixels_of(s.file("out.ryl"), 1).empty());
  EXPECT_FALSE(pixels_of(s.file("out.ryl"), 2).empty());
  EXPECT_TRUE(pixels_of(s.file("out.ryl"), 3).empty());
}

TEST(BandRun, PartlyCoveredEdgeColumnStaysDummyUnderAHigherMinimumCoverage) {
  // Input 2 half a pixel off input 1: every output column lies half on one
  // pixel of input 2 and half on the next, except column 0, whose other
  // half lies outside input 2.
  Series s;
  std::vector<float> band(8);
  for (int i = 0; i < 8; ++i) band[static_cast<std::size_t>(i)] = 10.0f * static_cast<float>(i);
  write_input2(s.file("input2.ryl"), band, 0.5f);
  const std::vector<float> in1 = pixels_of(s.file("input1.ryl"), 1);
  ASSERT_EQ(in1.size(), 48u);
  for (const char *pmin : {"0.5", "0.75"}) {
    const std::string out = std::string("out") + pmin + ".ryl";
    auto r = run_program("bandplus", words(out.c_str(), {"-pmin", pmin}), "", s.dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<float> o = pixels_of(s.file(out), 1);
    ASSERT_EQ(o.size(), in1.size());
    for (int j = 2; j < 6; ++j) {  // rows below the dummy corner of input 1
      const float *row = &o[static_cast<std::size_t>(j) * 8];
      const float *row1 = &in1[static_cast<std::size_t>(j) * 8];
      if (pmin == std::string("0.5"))
        EXPECT_EQ(row[0], row1[0] + 0.0f) << j;  // half of pixel 0 is enough
      else
        EXPECT_TRUE(DUMMY(row[0], -1.0f, 0.1f)) << j << ": " << row[0];
      for (int i = 1; i < 8; ++i)
        EXPECT_EQ(row[i], row1[i] + (10.0f * static_cast<float>(i) - 5.0f)) << i << "," << j;
    }
  }
}

TEST(BandRun, InputWithoutVarianceBlockCountsAsExactWhenVariancesAreCreated) {
  // Input 1 has no variance block: its variances are 0, so the output's
  // are input 2's.
  Series s;
  write_input2(s.file("input2.ryl"), std::vector<float>(8, 1.0f), 0.0f,
               std::vector<float>(8, 0.25f));
  auto r = run_program("bandminus", words("out.ryl", {"+var"}), "", s.dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<float> in1 = pixels_of(s.file("input1.ryl"), 2);
  const std::vector<float> o = pixels_of(s.file("out.ryl"), 2);
  const std::vector<float> var = pixels_of(s.file("out.ryl"), 2, nullptr, nullptr, -1);
  ASSERT_EQ(o.size(), 48u);
  ASSERT_EQ(var.size(), 48u);
  for (std::size_t p = 0; p < o.size(); ++p) {
    if (DUMMY(in1[p], -1.0f, 0.1f)) continue;
    EXPECT_EQ(o[p], in1[p] - 1.0f) << p;
    EXPECT_EQ(var[p], 0.25f) << p;
  }
}

TEST(BandRun, EveryImageOfInputTwoGivesItsOwnBand) {
  // Input 2 follows input 1 image by image: each image read replaces the
  // one before in the same place, and each output holds its own band; with
  // input 2 fixed, every output holds the band of its one image.
  Series s;
  write_input2(s.file("input2.ryl"), std::vector<float>(8, 1.0f), 0.0f, {}, 3);
  auto follows = run_program("bandplus", words("follows.ryl", {"-i2inc", "1"}), "", s.dir.path());
  ASSERT_EQ(follows.exit_code, 0) << follows.err;
  auto fixed = run_program("bandplus", words("fixed.ryl", {}), "", s.dir.path());
  ASSERT_EQ(fixed.exit_code, 0) << fixed.err;
  for (rlong k = 1; k <= 3; ++k) {
    const std::vector<float> in1 = pixels_of(s.file("input1.ryl"), k);
    const std::vector<float> f = pixels_of(s.file("follows.ryl"), k);
    const std::vector<float> x = pixels_of(s.file("fixed.ryl"), k);
    ASSERT_EQ(f.size(), in1.size()) << k;
    ASSERT_EQ(x.size(), in1.size()) << k;
    for (std::size_t p = 0; p < in1.size(); ++p) {
      if (DUMMY(in1[p], -1.0f, 0.1f)) continue;
      EXPECT_EQ(f[p], in1[p] + (1.0f + 100.0f * static_cast<float>(k - 1))) << k << ": " << p;
      EXPECT_EQ(x[p], in1[p] + 1.0f) << k << ": " << p;
    }
  }
}

// The band's rows may come from a header key of input 1, so they change
// from image to image while input 2's one image stays in memory: each
// output must hold the band of its own rows, exactly as a run over that
// image alone with the rows given as numbers.
TEST(BandRun, BandRowsFromAHeaderKeyFollowEveryImageOfInputOne) {
  Series s;
  // Input 2: 8 x 6 pixels whose value is 10 times the row, so that every
  // band of rows has its own mean.
  {
    int err = 0, status = 0;
    const int f = ryl_open_data_file(s.file("input2.ryl").c_str(), "new", &err, &status);
    ASSERT_GE(f, 0);
    std::vector<float> v(48);
    for (std::size_t p = 0; p < v.size(); ++p) v[p] = 10.0f * static_cast<float>(p / 8);
    const rlong dim[] = {2, 8, 6};
    ryl_write_header_float(f, 1, 1, "Dummy", -1.0f, &err, &status);
    ryl_write_data(f, 1, 1, dim, v.data(), MFloat, &err, &status);
    ryl_close_data_file(f, &err, &status);
    ASSERT_EQ(status, 0);
  }
  const float rows[] = {0.0f, 2.0f, 4.0f};  // the first row of image 1, 2, 3
  for (rlong k = 1; k <= 3; ++k) set_key(s.file("input1.ryl"), k, k, "Row1", &rows[k - 1]);
  auto keyed = run_program("bandplus", words("keyed.ryl", {"-row1", "[Row1]", "-row2", "6"}), "",
                           s.dir.path());
  ASSERT_EQ(keyed.exit_code, 0) << keyed.err;
  for (rlong k = 1; k <= 3; ++k) {
    const std::string alone = "alone" + std::to_string(k) + ".ryl";
    std::vector<std::string> w =
        words(alone.c_str(), {"-row1", std::to_string(rows[k - 1]), "-row2", "6"});
    const std::size_t first = w.size() - 13;  // <i1fst> <i1lst> follow the output name
    w[first] = w[first + 1] = std::to_string(k);
    auto r = run_program("bandplus", w, "", s.dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(pixels_of(s.file("keyed.ryl"), k), pixels_of(s.file(alone), k)) << "image " << k;
  }
  // The bands differ indeed: a line kept from the first image would give
  // image 3 the band of rows 0 to 6, not 4 to 6.
  const std::vector<float> in1 = pixels_of(s.file("input1.ryl"), 1),
                           in3 = pixels_of(s.file("input1.ryl"), 3),
                           out1 = pixels_of(s.file("keyed.ryl"), 1),
                           out3 = pixels_of(s.file("keyed.ryl"), 3);
  ASSERT_EQ(out1.size(), in1.size());
  ASSERT_EQ(out3.size(), in3.size());
  std::size_t p = 0;
  while (p < in1.size() && (DUMMY(in1[p], -1.0f, 0.1f) || DUMMY(in3[p], -1.0f, 0.1f))) ++p;
  ASSERT_LT(p, in1.size());
  EXPECT_NE(out1[p] - in1[p], out3[p] - in3[p]) << "pixel " << p;
}

TEST(BandSeries, RawDumpHoldsEveryImageInOrder) {
  Series s;
  auto r = run_program("band_series", {"--raw", s.file("input1.ryl"), s.file("input1.raw")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string bytes = testsupport::read_file(s.file("input1.raw"));
  std::vector<float> want;
  for (rlong k = 1; k <= 3; ++k) {
    const std::vector<float> p = pixels_of(s.file("input1.ryl"), k);
    ASSERT_EQ(p.size(), 48u);
    want.insert(want.end(), p.begin(), p.end());
  }
  ASSERT_EQ(bytes.size(), want.size() * sizeof(float));
  std::vector<float> got(want.size());
  std::memcpy(got.data(), bytes.data(), bytes.size());
  EXPECT_EQ(got, want);
  auto missing = run_program("band_series", {"--raw", s.file("none.ryl"), s.file("none.raw")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(s.file("none.raw")));
}

// ------------------------------------------------ killed and starved runs

// Starts a program of the build tree in dir with its output going to
// files there (standard output to stdout_fd instead when that is given);
// with a file size limit (bytes) the child runs under it, the signal of an
// exceeded limit ignored so that writes fail instead.
pid_t start(const std::string &name, const std::vector<std::string> &args, const std::string &dir,
            rlim_t fsize_limit = RLIM_INFINITY, int stdout_fd = -1) {
  testsupport::ProgramCommand command(name, args);
  const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0 || !std::freopen(err.c_str(), "w", stderr)) _exit(127);
    if (stdout_fd >= 0 ? dup2(stdout_fd, STDOUT_FILENO) < 0
                       : !std::freopen(out.c_str(), "w", stdout))
      _exit(127);
    if (fsize_limit != RLIM_INFINITY) {
      const struct rlimit r = {fsize_limit, fsize_limit};
      if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(126);
      signal(SIGXFSZ, SIG_IGN);
    }
    command.exec();
    _exit(127);
  }
  return pid;
}

// start() with the program's standard output on a pipe: *read_fd receives
// its reading end (the caller closes it), -1 when no pipe could be made.
pid_t start_piped(const std::string &name, const std::vector<std::string> &args,
                  const std::string &dir, int *read_fd) {
  int ends[2];
  *read_fd = -1;
  if (pipe(ends) != 0) return -1;
  const pid_t pid = start(name, args, dir, RLIM_INFINITY, ends[1]);
  close(ends[1]);
  *read_fd = ends[0];
  return pid;
}

// Reads a program's standard output from fd until its k-th "Writing" line
// has arrived whole. Returns the number of such lines read: fewer than k
// when the output ended first.
int read_until_writing(int fd, int k) {
  std::string pending;
  int seen = 0;
  char chunk[4096];
  while (seen < k) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t end; seen < k && (end = pending.find('\n')) != std::string::npos;) {
      if (pending.rfind("Writing", 0) == 0) ++seen;
      pending.erase(0, end + 1);
    }
  }
  return seen;
}


// The sixteen words of a run over images first..last of input 1.
std::vector<std::string> range_words(const std::string &out, int first, int last) {
  std::vector<std::string> w = series_words(out, last);
  w[3] = std::to_string(first);
  return w;
}

// Five images of 64 x 64 floats: a block is 8192 bytes of header and 16384
// of data.
constexpr std::size_t kBlock64 = 8192 + 16384;

// A run that was killed leaves its output cut somewhere in the image it was
// writing. Running again into it from that image (or from the next) must
// complete the series exactly as one uninterrupted run would have written
// it: the cut image is taken off, never kept padded with zeros.
TEST(BandRunLoss, ResumingACutOutputCompletesTheSeriesBitForBit) {
  TempDir dir;
  ASSERT_EQ(run_program("band_series", {dir.path(), "5", "64", "64"}).exit_code, 0);
  auto whole = run_program("bandplus", series_words("ref.ryl", 5), "", dir.path());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  ASSERT_EQ(std::filesystem::file_size(dir.file("ref.ryl")), 5 * kBlock64);
  const std::string ref = testsupport::read_file(dir.file("ref.ryl"));
  const struct {
    const char *what;
    std::size_t size;
    int first_missing;  // the first image that is not whole
  } cases[] = {
      {"inside the third header", 2 * kBlock64 + 100, 3},
      {"at the end of the third header", 2 * kBlock64 + 8192, 3},
      {"inside the third array", 2 * kBlock64 + 8192 + 5000, 3},
      {"at the end of the third block", 3 * kBlock64, 4},
  };
  for (const auto &c : cases) {
    for (const int from : {c.first_missing, c.first_missing + 1}) {
      const std::string label = std::string(c.what) + ", resumed from " + std::to_string(from);
      testsupport::write_file(dir.file("out.ryl"), ref.substr(0, c.size));
      auto r = run_program("bandplus", range_words("out.ryl", from, 5), "", dir.path());
      ASSERT_EQ(r.exit_code, 0) << label << "\n" << r.err;
      const bool cut = c.size % kBlock64 != 0;
      EXPECT_EQ(r.err.find("out.ryl ended in") != std::string::npos, cut) << label << r.err;
      std::vector<rlong> expected;
      for (rlong k = 1; k <= 5; ++k)
        if (k < c.first_missing || k >= from) expected.push_back(k);
      EXPECT_EQ(images_in(dir.file("out.ryl")), expected) << label;
      for (rlong k : expected)
        EXPECT_EQ(pixels_of(dir.file("out.ryl"), k), pixels_of(dir.file("ref.ryl"), k))
            << label << ", image " << k;
      int err = 0, status = 0;
      const int s = ryl_open_data_file(dir.file("out.ryl").c_str(), "read", &err, &status);
      ASSERT_GE(s, 0) << label;
      EXPECT_EQ(ryl_file_complete(s, &err, &status), 1) << label;
      ryl_close_data_file(s, &err, &status);
      ryl_free_all();
    }
  }
}

// A missing image is not an error, damage is: a run over a damaged input
// writes every image it can read, says which file, image and byte, and ends
// with the reader's status.
TEST(BandRun, DamagedInputKeepsEveryReadableImageAndEndsWithItsStatus) {
  TempDir dir;
  ASSERT_EQ(run_program("band_series", {dir.path(), "5", "64", "64"}).exit_code, 0);
  auto whole = run_program("bandplus", series_words("ref.ryl", 5), "", dir.path());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;
  const std::string input = testsupport::read_file(dir.file("input1.ryl"));
  ASSERT_EQ(input.size(), 5 * kBlock64);
  auto changed = [&](std::size_t block, const std::string &from, const std::string &to) {
    std::string b = input;
    const std::size_t at = b.find(from, block * kBlock64);
    EXPECT_LT(at, (block + 1) * kBlock64) << from;
    b.replace(at, to.size(), to);
    return b;
  };
  std::string zeroed = input;
  std::fill(zeroed.begin() + 2 * kBlock64, zeroed.begin() + 2 * kBlock64 + 8192, '\0');
  const struct {
    const char *what;
    std::string bytes;
    std::vector<rlong> written;
    const char *message;
  } cases[] = {
      {"third header zeroed", zeroed, {1, 2}, "input1.ryl: damaged at byte 49152"},
      {"second binary size past the end", changed(1, "RYL_BinarySize = 16384", "RYL_BinarySize=9999999"),
       {1, 2}, "block 2.Image.Psd claims more data than the file holds"},
      {"second Dim_1 not a number", changed(1, "Dim_1 = 64 ", "Dim_1 = x! "), {1, 3, 4, 5},
       "input1.ryl, image 2 (block at byte 24576) cannot be read"},
      {"cut inside the third array", input.substr(0, 2 * kBlock64 + 8192 + 5000), {1, 2},
       "input1.ryl: cut off in block 3.Image.Psd at byte 49152, 11384 bytes short"},
  };
  for (const auto &c : cases) {
    testsupport::write_file(dir.file("input1.ryl"), c.bytes);
    std::filesystem::remove(dir.file("out.ryl"));
    auto r = run_program("bandplus", series_words("out.ryl", 5), "", dir.path());
    EXPECT_EQ(r.exit_code, ExternalErrorReport) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(images_in(dir.file("out.ryl")), c.written) << c.what;
    for (rlong k : c.written)
      EXPECT_EQ(pixels_of(dir.file("out.ryl"), k), pixels_of(dir.file("ref.ryl"), k))
          << c.what << ", image " << k;
  }
}

// A run killed (SIGKILL) after it announced its k-th image, or once the
// output has grown past that point, so that the kill falls inside the next
// image. The program flushes its log after each image is in the file, so
// the k-th "Writing" line on the pipe means images 1 to k are on disk.
TEST(BandRunLoss, KilledAfterItsKthImageKeepsEveryImageWrittenBeforeTheKill) {
  TempDir dir;
  auto w = run_program("band_series", {dir.path(), "40", "128", "96"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  auto whole = run_program("bandplus", series_words("ref.ryl", 40), "", dir.path());
  ASSERT_EQ(whole.exit_code, 0) << whole.err;

  struct Case {
    int k;              // the announced image after which the kill comes
    bool inside_next;   // wait until the output grows beyond that first
  };
  const Case cases[] = {{1, false}, {1, true}, {2, false}, {3, true},
                        {8, false}, {21, true}, {39, false}, {39, true}};
  testing::internal::CaptureStderr();  // warnings about the cut files
  for (const Case &c : cases) {
    const std::string what = "k " + std::to_string(c.k) + (c.inside_next ? " inside next" : "");
    const std::string out = "killed" + std::to_string(c.k) + (c.inside_next ? "n" : "") + ".ryl";
    int fd = -1;
    const pid_t pid = start_piped("bandplus", series_words(out, 40), dir.path(), &fd);
    ASSERT_GT(pid, 0) << what;
    const int seen = read_until_writing(fd, c.k);
    int ws = 0;
    bool ended = false;
    if (c.inside_next) {
      // Polls the size without sleeping: the next image's bytes arrive
      // or the run ends, whatever the load of the machine.
      struct stat st;
      const off_t announced = ::stat(dir.file(out).c_str(), &st) == 0 ? st.st_size : 0;
      while (!ended && !(::stat(dir.file(out).c_str(), &st) == 0 && st.st_size > announced)) {
        ended = waitpid(pid, &ws, WNOHANG) == pid;
        sched_yield();
      }
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &ws, 0);
    }
    close(fd);
    ASSERT_EQ(seen, c.k) << what;
    // The images the file offers run from 1 without a gap; every image up
    // to the k-th reads back as in the whole run, and so does any later one
    // except a last one cut by the kill (unreadable, or not offered).
    const std::vector<rlong> images = images_in(dir.file(out));
    ASSERT_GE(images.size(), static_cast<std::size_t>(c.k)) << what;
    for (std::size_t i = 0; i < images.size(); ++i) {
      const rlong n = images[i];
      ASSERT_EQ(n, static_cast<rlong>(i + 1)) << what;
      const std::vector<float> got = pixels_of(dir.file(out), n);
      if (n > c.k && got.empty() && i + 1 == images.size()) break;
      EXPECT_EQ(got, pixels_of(dir.file("ref.ryl"), n)) << what << " image " << n;
    }
  }
  testing::internal::GetCapturedStderr();
}

// With one thread every image is written in the loop's own; with two an
// output image of 256 KiB is written behind the next one. Either way the
// failed image is announced and "Not written" follows at once (nothing of
// the next image in between), the status is the write's, and the file
// ends with the last whole image.
TEST(BandRunLoss, FileSizeLimitMidImageGivesTheWriteStatusAndKeepsEarlierImages) {
  struct Unset {
    ~Unset() { unsetenv("BANDTOOLS_THREADS"); }
  } unset;
  std::string log_of_one[2];  // stdout and stderr of the run with one thread
  for (const int side : {64, 256})
    for (const char *threads : {"1", "2"}) {
      const std::string what = std::to_string(side) + " x " + std::to_string(side) + ", " +
                               threads + " thread(s)";
      SCOPED_TRACE(what);
      setenv("BANDTOOLS_THREADS", threads, 1);
      TempDir dir;
      const std::string s_side = std::to_string(side);
      auto w = run_program("band_series", {dir.path(), "5", s_side, s_side});
      ASSERT_EQ(w.exit_code, 0) << w.err;
      auto whole = run_program("bandplus", series_words("ref.ryl", 5), "", dir.path());
      ASSERT_EQ(whole.exit_code, 0) << whole.err;
      // A block of 8192 header and side x side x 4 data bytes. The limit
      // falls inside the third image's array.
      const rlim_t block = 8192 + static_cast<rlim_t>(side) * static_cast<rlim_t>(side) * 4;
      const rlim_t limit = 2 * block + 8192 + 5000;
      const pid_t pid = start("bandplus", series_words("out.ryl", 5), dir.path(), limit);
      int ws = 0;
      waitpid(pid, &ws, 0);
      ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
      EXPECT_EQ(WEXITSTATUS(ws), ExternalErrorReport);
      const std::string err = testsupport::read_file(dir.file("stderr.txt"));
      EXPECT_NE(err.find("out.ryl"), std::string::npos) << err;
      EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;
      for (rlong n = 1; n <= 2; ++n)
        EXPECT_EQ(pixels_of(dir.file("out.ryl"), n), pixels_of(dir.file("ref.ryl"), n)) << n;
      // The log says which announced image did not reach the file.
      const std::string out = testsupport::read_file(dir.file("stdout.txt"));
      const std::size_t announced = out.find("Writing : out.ryl, Image : 3\n");
      ASSERT_NE(announced, std::string::npos) << out;
      EXPECT_EQ(out.find("Not written : out.ryl, Image : 3\n"), out.find('\n', announced) + 1)
          << out;
      EXPECT_EQ(out.find("Not written : out.ryl, Image : 2"), std::string::npos) << out;
      EXPECT_EQ(out.find("Image : 4"), std::string::npos) << out;
      // Two threads print what one prints (but for the run's time).
      const std::string timeless = out.substr(0, out.rfind(", "));
      std::string err_here = err;
      for (std::size_t at; (at = err_here.find(dir.path())) != std::string::npos;)
        err_here.replace(at, dir.path().size(), "<dir>");
      if (std::string(threads) == "1") {
        log_of_one[0] = timeless;
        log_of_one[1] = err_here;
      } else {
        EXPECT_EQ(timeless, log_of_one[0]);
        EXPECT_EQ(err_here, log_of_one[1]);
      }
      testing::internal::CaptureStderr();
      EXPECT_TRUE(pixels_of(dir.file("out.ryl"), 3).empty());
      testing::internal::GetCapturedStderr();
      // The cut image was taken off again: the file ends with a whole image.
      int e = 0, st = 0;
      const int s = ryl_open_data_file(dir.file("out.ryl").c_str(), "read", &e, &st);
      ASSERT_GE(s, 0);
      EXPECT_EQ(ryl_file_complete(s, &e, &st), 1);
      ryl_close_data_file(s, &e, &st);
      ryl_free_all();
    }
}

TEST(BandRunLoss, CompressedOutputIsWrittenAndProtectedLikeAPlainOne) {
  TempDir dir;
  auto w = run_program("band_series", {dir.path(), "4", "32", "32"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  auto plain = run_program("bandplus", series_words("ref.ryl", 4), "", dir.path());
  ASSERT_EQ(plain.exit_code, 0) << plain.err;
  auto packed = run_program("bandplus", series_words("out.ryl.gz", 4), "", dir.path());
  ASSERT_EQ(packed.exit_code, 0) << packed.err;
  for (rlong n = 1; n <= 4; ++n)
    EXPECT_EQ(pixels_of(dir.file("out.ryl.gz"), n), pixels_of(dir.file("ref.ryl"), n)) << n;
  const std::string before = testsupport::read_file(dir.file("out.ryl.gz"));
  auto again = run_program("bandplus", series_words("out.ryl.gz", 4), "", dir.path());
  EXPECT_EQ(again.exit_code, ImageProtected) << again.err;
  EXPECT_EQ(testsupport::read_file(dir.file("out.ryl.gz")), before);
}

TEST(BandRunLoss, OutputThatCannotBeCreatedFailsBeforeAnyInputIsRead) {
  Series s;
  testsupport::write_file(s.file("afile"), "not a folder");
  for (const char *out : {"nodir/out.ryl", "afile/out.ryl"}) {
    auto r = run_program("bandplus", series_words(out, 3), "", s.dir.path());
    EXPECT_EQ(r.exit_code, FileNameError) << out << "\n" << r.err;
    EXPECT_NE(r.err.find(out), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Reading image"), std::string::npos) << r.out;
  }
}

}  // namespace
