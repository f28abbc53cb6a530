// What every program of the project does with the usual spellings --help
// and --version, and what a user sees after a mistyped option or a word an
// option does not take.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/run_tool.h"
#include "vilopack/error/vilo_error.h"

namespace {

using testsupport::run_program;

// Each program must answer --version with exactly the expected one-line text on standard output
// and --help with output that starts as expected, both with exit status 0 and nothing on standard
// error.
TEST(ProgramUsage, HelpAndVersionAnswerWithStatusZeroInEveryProgram) {
  // Built from ryl_libversion() at run time, so the expected line follows whatever library is
  // linked. The trailing ")" closes the parenthesis that each program's own part opens.
  const std::string libraries = std::string("data-file library ") + ryl_libversion() + ")\n";
  struct Case {
    const char *program;
    std::string version;     // the whole of standard output for --version
    std::string help_start;  // how standard output begins for --help
  } cases[] = {
      {"bandplus", "bandplus V4.63 2012-01-31, Tessmor (framework V2.478, " + libraries,
       "\nMain    : bandplus V4.63 2012-01-31, Tessmor\nUsage   : "},
      {"bandminus", "bandminus V4.63 2012-01-31, Tessmor (framework V2.478, " + libraries,
       "\nMain    : bandminus V4.63 2012-01-31, Tessmor\nUsage   : "},
      {"rylinfo", "rylinfo 1.0 (" + libraries, "usage: rylinfo "},
      {"rylpng", "rylpng 1.0 (" + libraries, "usage: rylpng "},
      {"rylcat", "rylcat 1.0 (" + libraries, "usage: rylcat "},
  };
  for (const auto &c : cases) {
    const auto version = run_program(c.program, {"--version"});
    EXPECT_EQ(version.exit_code, 0) << c.program;
    EXPECT_EQ(version.out, c.version) << c.program;
    EXPECT_EQ(version.err, "") << c.program;
    const auto help = run_program(c.program, {"--help"});
    EXPECT_EQ(help.exit_code, 0) << c.program;
    // rfind(prefix, 0) only tries position 0, so it returns 0 exactly when the output begins with
    // help_start. Any other result, npos included, fails.
    EXPECT_EQ(help.out.rfind(c.help_start, 0), 0u) << c.program << ": " << help.out;
    EXPECT_EQ(help.err, "") << c.program;
  }
}

TEST(ProgramUsage, HelpOfTheBandProgramsIsTheLongHelpAndMayFollowOtherOptions) {
  for (const char *program : {"bandplus", "bandminus"}) {
    // "+h" prints the same text but stops with its own status and report.
    const auto plus_h = run_program(program, {"+h"});
    EXPECT_EQ(plus_h.exit_code, StoppedAfterHelp);
    EXPECT_EQ(plus_h.err, "\nStatus = 40 -- StoppedAfterHelp\n");
    // --help after an option with its value and before a file name still gives just the help and
    // status 0. The option reader must therefore honour it wherever it appears.
    const auto help = run_program(program, {"-type", "float", "--help", "in.ryl"});
    EXPECT_EQ(help.exit_code, 0) << program;
    // Equality with the "+h" output makes --help print the long help, the text that holds "List of
    // options".
    EXPECT_EQ(help.out, plus_h.out) << program;
    EXPECT_NE(help.out.find("List of options"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
}

// Every case runs bandminus. Standard error must open with the ReadOptions report header and
// contain the expected tail somewhere after it.
TEST(ProgramUsage, MistakesInOptionsEndWithTheReportAndALineThatSaysWhatWouldBeRight) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string lines;  // the message line's tail, the note and the status line
  } cases[] = {
      {{"-rwo1", "5", "a.ryl"}, NoOption,
       " -rwo1 ... \n-rwo1: unknown option; did you mean -row1?\n"
       "Status = 6 -- NoOption: Unknown option\n"},
      {{"+vra", "a.ryl"}, NoOption,
       " +vra ... \n+vra: unknown option; did you mean +var?\n"
       "Status = 6 -- NoOption: Unknown option\n"},
      {{"-i1fca", "2", "a.ryl"}, NoOption,
       " -i1fca ... \n-i1fca: unknown option; did you mean -i1fac?\n"
       "Status = 6 -- NoOption: Unknown option\n"},
      {{"-xyz", "a.ryl"}, NoOption, " -xyz ... \nStatus = 6 -- NoOption: Unknown option\n"},
      {{"-type", "int", "a.ryl"}, ScanError,
       "    -type int ... \n-type: \"int\" is not a data type; -type accepts: UnsignedByte, "
       "SignedByte, UnsignedShort, SignedShort, UnsignedInteger, SignedInteger, FloatValue, "
       "DoubleValue (case ignored)\nStatus = 3 -- ScanError: Input conversion error\n"},
      {{"-omod", "new", "a.ryl"}, ScanError,
       "    -omod new ... \n-omod: \"new\" is not an open mode; -omod accepts: n+fp, n+ip, n, "
       "o+fp, o+ip, o, a+ip, a+fp, a (case ignored)\n"
       "Status = 3 -- ScanError: Input conversion error\n"},
  };
  for (const auto &c : cases) {
    const auto r = run_program("bandminus", c.args);
    // The first argument labels a failing case, since it is the word in error.
    EXPECT_EQ(r.exit_code, c.code) << c.args[0];
    EXPECT_EQ(r.err.rfind("\nMODULE   : ViloOption\nROUTINE  : ReadOptions\n", 0), 0u) << r.err;
    // This searches rather than compares whole texts, so the start of the message line is not
    // pinned. The "-xyz" case expects no suggestion: its message line runs straight into the
    // status line.
    EXPECT_NE(r.err.find(c.lines), std::string::npos) << r.err;
  }
}

}  // namespace
