// The long help, which lists every module.
#include "vilopack/help/vilo_help.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/vilo_fixtures.h"
#include "vilopack/parameter/vilo_parameter.h"

namespace {

using testsupport::Blocks;

// Runs fn inside gtest's stdout capture and returns everything it printed, so help text can be
// checked as a string.
std::string captured(void (*fn)(const CmdBlk *), const CmdBlk *cb) {
  testing::internal::CaptureStdout();
  fn(cb);
  return testing::internal::GetCapturedStdout();
}

TEST(ShowHelp, ShortHelpIsTwoLines) {
  auto b = std::make_unique<Blocks>();
  b->cb.MainName = "prog";
  // Help.V keeps the fixture's default here, so only the version and usage lines are printed, and
  // the whole output is compared exactly.
  EXPECT_EQ(captured(ShowHelp, &b->cb), "\nMain    : prog V1.0\nUsage   : prog <in> <out>\n");
}

TEST(ShowHelp, LongHelpListsVersionsOptionsAndWords) {
  auto b = std::make_unique<Blocks>();
  // Two float-expression options are declared so the option list shows program options after the
  // built-in -test and -h.
  option_define(IO_tpflexp, "row1", "0.0", &b->cb);
  option_define(IO_tpflexp, "row2", "0.0", &b->cb);
  b->cb.Help.V = 1;
  std::string out = captured(ShowHelp, &b->cb);
  // Each fragment is searched for on its own, so order is checked within a fragment but not
  // between fragments. The fixture's three image blocks bring in the -i<n>, block-count and mode
  // parts.
  for (const char *part : {
           "\nViloDefinition V2.32 Tessmor 2015-10-13 (V2.478)\nreference : V2.34 Tessmor "
           "2011-05-14\nViloError V1.55 Tessmor 2015-10-03\nViloInput V4.41 Tessmor 2015-12-07\n"
           "ViloOption V6.78 Tessmor 2015-11-17\nViloImage V2.60 Tessmor 2016-01-11 (SDV = 2.40, "
           "GDV = 2.42)\nViloRoutine : V1.54 Tessmor 2016-04-01\nnumio : V1.42 Tessmor 2015-12-08\n"
           "rylio : V2.55 Tessmor 2016-03-30 (E2.266_linux)\nContact : ",
           "\nConversion of file data types to internal data types\n",
           "\nList of options [<num of parameters>,<type>] \n      -test [ 0, +]        -h [ 0, +]",
           "     -row1 [ 1, F]     -row2 [ 1, F]",
           "\n   -i<n>mod [ 1, M]",
           "\nNumber of image blocks            : 3\nMaximum number <n> of input blocks: 2\n"
           "Dummy file name                   : /dev/null\n",
           "Use -omod with one of the following modes : \n     n+fp,     n+ip,        n\n",
           "Predefined variables in expressions:\n        image values (input block N)",
           "The following keys in square brackets are replaced by parameters:\n"
           "    Header keys (case insensitive)\n",
       })
    EXPECT_NE(out.find(part), std::string::npos) << part;
}

TEST(ShowHelp, WithoutImageBlocksNoImageOptionsOrModes) {
  // Blocks(0) gives ImgBlkLen 0, so every image-dependent part is left out while the block-count
  // line still prints.
  auto b = std::make_unique<Blocks>(0);
  b->cb.Help.V = 1;
  std::string out = captured(ShowHelp, &b->cb);
  EXPECT_EQ(out.find("-omod"), std::string::npos);
  EXPECT_EQ(out.find("following modes"), std::string::npos);
  EXPECT_EQ(out.find("Dummy file name"), std::string::npos);
  EXPECT_NE(out.find("Number of image blocks            : 0"), std::string::npos);
}

}  // namespace
