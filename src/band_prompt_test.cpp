// The dialogue of a run without words: at a terminal a wrong answer is
// reported and the same question put again; from a pipe it ends the run
// with its status, as a script expects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/band_test_util.h"
#include "tests/run_terminal.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"
#include "vilopack/error/vilo_error.h"

namespace {

using bandtest::images_in;
using testsupport::run_program;
using testsupport::TempDir;
using testsupport::TerminalRun;

const char *const kAskedAgain =
    "The answer was not taken: answer the same question again, or type $EOD to end the "
    "dialogue.\n";

// Input 1 with images 1..3 and input 2 with image 1, 8 x 6 pixels.
struct Series {
  TempDir dir;
  Series() {
    auto r = run_program("band_series", {dir.path(), "3", "8", "6"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string folder() const { return std::filesystem::canonical(dir.path()).string(); }
};

struct Step {
  const char *prompt;
  const char *answer;
};

// Every question of bandplus without words, in order, with a good answer.
const std::vector<Step> kDialogue = {
    {"Input sequence 1 [input.ryl] : ", "input1.ryl"},
    {"Input sequence 2 [input1.ryl] : ", "input2.ryl"},
    {"Output sequence [output.ryl] : ", "out.ryl"},
    {"First image of input sequence 1 [1] : ", "1"},
    {"Last image of input sequence 1 [3] : ", "3"},
    {"Increment of input sequence 1 [1] : ", "1"},
    {"First image of input sequence 2 [1] : ", "1"},
    {"Output dummy, e.g. -1 : ", "-1"},
    {"Output dimension 1, e.g. 8 : ", "8"},
    {"Output dimension 2, e.g. 6 : ", "6"},
    {"Multiplication factor [1.0] : ", "1"},
    {"Addition constant [0.0] : ", "0"},
    {"Multiplication factor [1.0] : ", "2"},
    {"Addition constant [0.0] : ", "0"},
    {"Multiplication factor [1.0] : ", "1"},
    {"Addition constant [0.0] : ", "0"},
};

// A wrong answer at question `step`: the status it ends a piped run with,
// and what the report says at a terminal and from a pipe.
struct BadAnswer {
  const char *what;
  std::size_t step;
  const char *answer;
  int status;
  std::string terminal_message;  // "<folder>" stands for the run's folder
  std::string pipe_message;
};

const BadAnswer kBadAnswers[] = {
    {"not a number", 3, "abc", ScanError, "\nabc\n", "\nabc\n"},
    {"not an integer", 8, "8.5", ScanError, "\"8.5\" is not a number", "-odim (value 1): \"8.5\""},
    {"bad expression", 12, "2*(3", BadParenthesis, "\"2*(3\" is not a number", "-i2fac: \"2*(3\""},
    {"unknown unit", 7, "1_lightyears", NoFloatNumber, "\"1_lightyears\" is not a number",
     "-odum: \"1_lightyears\""},
    {"missing input file", 0, "nothere.ryl", FileNotFound,
     "No file nothere.ryl in the folder <folder>.", "\nnothere.ryl\n"},
    {"missing file of the second input", 1, "input3.ryl", FileNotFound,
     "No file input3.ryl in the folder <folder>.", "\ninput3.ryl\n"},
};

std::string with_folder(std::string text, const std::string &folder) {
  const std::string mark = "<folder>";
  const std::size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), folder);
  return text;
}

TEST(BandPrompt, WrongAnswerAtATerminalIsReportedAndTheSameQuestionAskedAgain) {
  for (const BadAnswer &c : kBadAnswers) {
    Series s;
    TerminalRun t("bandplus", {}, s.dir.path());
    for (std::size_t k = 0; k < kDialogue.size(); ++k) {
      const Step &step = kDialogue[k];
      ASSERT_TRUE(t.wait_for(step.prompt)) << c.what << ": " << step.prompt << "\n"
                                           << t.transcript();
      if (k == c.step) {
        t.type(c.answer);
        ASSERT_TRUE(t.wait_for(with_folder(c.terminal_message, s.folder()))) << c.what << "\n"
                                                                             << t.transcript();
        ASSERT_TRUE(t.wait_for("Status = " + std::to_string(c.status) + " -- ")) << c.what << "\n"
                                                                                 << t.transcript();
        // The same question, with the same default, right after the report.
        ASSERT_TRUE(t.wait_for(std::string(kAskedAgain) + step.prompt)) << c.what << "\n"
                                                                        << t.transcript();
      }
      t.type(step.answer);
    }
    EXPECT_EQ(t.finish(), 0) << c.what << "\n" << t.transcript();
    EXPECT_EQ(images_in(s.dir.file("out.ryl")), (std::vector<rlong>{1, 2, 3})) << c.what;
  }
}

TEST(BandPrompt, WrongAnswerFromAPipeEndsTheRunWithItsStatus) {
  for (const BadAnswer &c : kBadAnswers) {
    Series s;
    // The wrong answer, then the answers a terminal would have been given:
    // none of them may be taken for a second try.
    std::string typed;
    for (std::size_t k = 0; k < kDialogue.size(); ++k) {
      if (k == c.step) typed += std::string(c.answer) + "\n";
      typed += std::string(kDialogue[k].answer) + "\n";
    }
    auto r = run_program("bandplus", {}, typed, s.dir.path());
    EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(c.pipe_message), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.find(kAskedAgain), std::string::npos) << c.what << "\n" << r.err;
    EXPECT_FALSE(std::filesystem::exists(s.dir.file("out.ryl"))) << c.what;
  }
}

// Asking again never keeps a person who wants out: "$EOD" ends the
// dialogue, and the end of the input (Ctrl-D) takes the default once and
// ends with that answer's status instead of asking for ever.
TEST(BandPrompt, TerminalDialogueStillEndsOnEodAndAtTheEndOfTheInput) {
  {
    Series s;
    TerminalRun t("bandplus", {}, s.dir.path());
    ASSERT_TRUE(t.wait_for(kDialogue[0].prompt)) << t.transcript();
    t.type("nothere.ryl");
    ASSERT_TRUE(t.wait_for(std::string(kAskedAgain) + kDialogue[0].prompt)) << t.transcript();
    t.type("$EOD");
    EXPECT_EQ(t.finish(), Abort) << t.transcript();
  }
  {
    Series s;  // no input.ryl: the default of the first question is missing
    TerminalRun t("bandplus", {}, s.dir.path());
    ASSERT_TRUE(t.wait_for(kDialogue[0].prompt)) << t.transcript();
    t.type_end_of_file();
    EXPECT_EQ(t.finish(), FileNotFound) << t.transcript();
    EXPECT_EQ(t.transcript().find(kAskedAgain), std::string::npos) << t.transcript();
    EXPECT_NE(t.transcript().find("No file input.ryl in the folder " + s.folder() + "."),
              std::string::npos)
        << t.transcript();
  }
}

}  // namespace
