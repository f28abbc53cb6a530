// Positional arguments: command-line words, prompts, history and messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/option/vilo_option.h"

namespace {

using testsupport::Dialogue;

// Runs fn while googletest captures standard output and returns what it printed. Prompts, "...
// skipped" and debug lines all go to standard output, and the tests compare that text exactly.
template <class F>
std::string printed(F fn) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

std::string history() {
  const char *line = ryl_history_argv_line(ViloHistoryKey);
  return line ? line : "<none>";
}

// Shortens the recorded line in place before reading it, so call history() first when both forms
// are wanted. The tests expect trailing words that were missing or skipped and never answered to
// be dropped.
std::string short_history() {
  ryl_history_argv_shorten(ViloHistoryKey);
  return history();
}

// Each test starts with a fresh error record and history. TearDown frees what rylio allocated and
// clears the error record again, so one test's error cannot show up in the next.
class ArgvTest : public testing::Test {
 protected:
  void SetUp() override {
    ViloError_init();
    ryl_history_new(ViloHistoryKey);
  }
  void TearDown() override {
    ryl_free_all();
    ViloError_init();
  }
};

// ---- words on the command line, no prompting ---------------------------------

TEST_F(ArgvTest, LongFromWords) {
  // start and start_flag give the field before the call; flag -1 stands for a value an option set.
  // The default passed is 7. For "=" with 9/-1, the non-zero flag means no default is put, so 9
  // stays. For "..." with 9/-1 the flag stays -1, which is still non-zero, so "9" rather than
  // "..." is recorded.
  struct Case {
    const char *word;  // null: no word left
    rlong start;
    int start_flag;
    rlong value;
    int flag;
    const char *out, *hist;
  } cases[] = {
      {"5", 0, 0, 5, 1, "", "5"},
      {"2*3#six", 0, 0, 6, 1, "", "6"},
      {"=", 0, 0, 7, 1, "", "7"},   // keeps the default
      {"=", 9, -1, 9, 1, "", "9"},  // keeps what an option set
      {"...", 0, 0, 7, 0, "... skipped\n", "..."},
      {"...", 9, -1, 9, -1, "... skipped\n", "9"},  // flag stays as the option left it
      {nullptr, 0, 0, 7, 1, "", "7"},               // missing: the default counts as given
  };
  // A new history for each case, so history() shows only this call's word.
  for (const auto &c : cases) {
    ryl_history_new(ViloHistoryKey);
    // Prompting is off (second argument 0). With no word left, the index passes argc and the word
    // is marked as missing in the history, yet the default still counts as given.
    Dialogue d(c.word ? std::vector<std::string>{c.word} : std::vector<std::string>{}, 0);
    IO_long field{c.start, c.start_flag};
    std::string out = printed([&] { argv_long(&d.cb, "First image", &field, 7, &d.status); });
    const char *w = c.word ? c.word : "(none)";
    EXPECT_EQ(d.status, Success) << w;
    // The argument counter moves on by one even when the word is missing, kept or skipped.
    EXPECT_EQ(d.arg_no, 1) << w;
    EXPECT_EQ(field.V, c.value) << w;
    EXPECT_EQ(field.I, c.flag) << w;
    EXPECT_EQ(out, c.out) << w;
    EXPECT_EQ(history(), c.hist) << w;
  }
}

// "1x" fails to convert, so the routine returns at once with ScanError. It prints nothing, leaves
// the flag at 0, records no history word, and leaves the word as the error message.
TEST_F(ArgvTest, BadWordStopsWithItsStatusAndNamesTheWord) {
  Dialogue d({"1x"}, 0);
  IO_long field{3, 0};
  std::string out = printed([&] { argv_long(&d.cb, "First image", &field, 4, &d.status); });
  EXPECT_EQ(d.status, ScanError);
  EXPECT_EQ(field.I, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(history(), "");
  ViloErrBlk rec = ViloErrorRecord();
  ASSERT_TRUE(rec.ModuleName && rec.RoutineName && rec.Message);
  EXPECT_STREQ(rec.ModuleName, "ViloOption");
  EXPECT_STREQ(rec.RoutineName, "argv_long");
  EXPECT_STREQ(rec.Message, "1x");

  // "..5" is not the skip word "...", so it is converted and the conversion fails.
  Dialogue e({"..5"}, 0);
  IO_float f{0.0f, 0};
  printed([&] { argv_float(&e.cb, "Value", &f, 1.0f, &e.status); });
  EXPECT_EQ(e.status, NoFloatNumber);
  EXPECT_STREQ(ViloErrorRecord().RoutineName, "argv_float");
  EXPECT_STREQ(ViloErrorRecord().Message, "..5");
}

// One word per field, with prompting off, so nothing is asked. Text and expression fields take
// their words unchecked; the expression check runs only for answers typed at a terminal.
TEST_F(ArgvTest, EveryWordGivenAsksNothingAndRecordsEverything) {
  Dialogue d({"a.ryl", "b c", "5", "0.25", "[Dummy]+1", "2*4", "1"}, 0);
  IO_line name{"", 0}, title{"", 0};
  IO_long first{0, 0}, flag{0, 0};
  IO_float factor{0.0f, 0};
  IO_flexp dummy{"0.0", 0};
  IO_lvexp dim{"", 0};
  std::string out = printed([&] {
    argv_line(&d.cb, "Input", &name, "input.ryl", &d.status);
    ASSERT_EQ(d.status, Success);
    argv_line(&d.cb, "Title", &title, "", &d.status);
    ASSERT_EQ(d.status, Success);
    argv_long(&d.cb, "First", &first, 1, &d.status);
    ASSERT_EQ(d.status, Success);
    argv_float(&d.cb, "Factor", &factor, 1.0f, &d.status);
    ASSERT_EQ(d.status, Success);
    argv_flexp(&d.cb, "Dummy", &dummy, "", &d.status);
    ASSERT_EQ(d.status, Success);
    argv_lvexp(&d.cb, "Dim", &dim, "", &d.status);
    ASSERT_EQ(d.status, Success);
    argv_flag(&d.cb, "Flag", &flag, 0, &d.status);
    ASSERT_EQ(d.status, Success);
  });
  EXPECT_EQ(out, "");
  EXPECT_EQ(d.arg_no, 7);
  EXPECT_STREQ(name.V, "a.ryl");
  EXPECT_STREQ(title.V, "b c");
  EXPECT_EQ(first.V, 5);
  EXPECT_EQ(factor.V, 0.25f);
  EXPECT_STREQ(dummy.V, "[Dummy]+1");  // expressions stay texts
  EXPECT_STREQ(dim.V, "2*4");
  EXPECT_EQ(flag.V, 1);
  for (int i : {name.I, title.I, first.I, factor.I, dummy.I, dim.I, flag.I}) EXPECT_EQ(i, 1);
  // Brackets and stars are quoted in the history line.
  EXPECT_EQ(history(), "a.ryl \"b c\" 5 0.25 \"[Dummy]+1\" \"2*4\" 1");
}

TEST_F(ArgvTest, ExpressionFieldLeftEmptyGetsItsTextBack) {
  // "=" on the output dummy keeps the empty default, which finds the field
  // empty: the previous text comes back and the argument counts as skipped.
  Dialogue d({"=", "...", "="}, 0);
  // The dummy's kept text is "0.0". The empty default then empties the field, so restore puts
  // "0.0" back and clears iset. The factor is skipped by "..." after its default "1.0" was put.
  IO_flexp dummy{"0.0", 0};
  IO_flexp factor{"1.0", 0};
  IO_lvexp dim{"", 0};
  std::string out = printed([&] {
    argv_flexp(&d.cb, "Output dummy", &dummy, "", &d.status);
    EXPECT_EQ(d.status, Success);
    argv_flexp(&d.cb, "Multiplication factor", &factor, "1.0", &d.status);
    EXPECT_EQ(d.status, Success);
    argv_lvexp(&d.cb, "Output dimension 1", &dim, "", &d.status);
    EXPECT_EQ(d.status, Success);
  });
  EXPECT_STREQ(dummy.V, "0.0");
  EXPECT_EQ(dummy.I, 0);
  EXPECT_STREQ(factor.V, "1.0");
  EXPECT_EQ(factor.I, 0);
  EXPECT_STREQ(dim.V, "");
  EXPECT_EQ(dim.I, 0);
  // One skipped line each: two come from restore and one from "...".
  EXPECT_EQ(out, "... skipped\n... skipped\n... skipped\n");
  EXPECT_EQ(history(), "... ... ...");
}

// A word becomes 1 when the expression it gives is non-zero, otherwise 0; for example "2-2" gives
// 0.
TEST_F(ArgvTest, FlagWordsBecomeZeroOrOne) {
  struct Case {
    const char *word;
    int status;
    rlong value;
  } cases
      [] =
          {
              {"7", Success, 1},       {"0", Success, 0},     {"-1", Success, 1},
              {"yes", Success, 1},     {"false", Success, 0}, {"2-2", Success, 0},
              {"y", NoFloatNumber, 5},  // single letters are answers, not words
          };
  for (const auto &c : cases) {
    ryl_history_new(ViloHistoryKey);
    Dialogue d({c.word}, 0);
    // The field starts as 5 with flag -1, so no default overwrites it. A failed conversion leaves
    // 5 in place, as the "y" row expects.
    IO_long field{5, -1};
    printed([&] { argv_flag(&d.cb, "Flag", &field, 0, &d.status); });
    EXPECT_EQ(d.status, c.status) << c.word;
    EXPECT_EQ(field.V, c.value) << c.word;
  }
}

// ---- prompting ---------------------------------------------------------------

TEST_F(ArgvTest, PromptedLongAnswers) {
  // The default 3 appears in brackets in the prompt. A word given is converted before the
  // question, so "5" becomes the value offered. A "..." word is overridden once prompting sets
  // iset again, and the empty answer takes the default. A typed "..." is a skip: it is recorded as
  // "..." and drops out of the short form.
  struct Case {
    const char *word;  // null: no word
    const char *typed;
    int status;
    rlong value;
    int flag;
    const char *out, *hist, *short_hist;
  } cases[] = {
      {nullptr, "12\n", Success, 12, 1, "First [3] : ", "12", "12"},
      {nullptr, "12 # twelve\n", Success, 12, 1, "First [3] : ", "12", "12"},
      {nullptr, "\n", Success, 3, 1, "First [3] : ", "3", "3"},
      {nullptr, "", Success, 3, 1, "First [3] : ", "3", "3"},  // end of input
      {"5", "\n", Success, 5, 1, "First [5] : ", "5", "5"},    // the word is the default
      {"5", "8\n", Success, 8, 1, "First [5] : ", "8", "8"},
      {"...", "\n", Success, 3, 1, "First [3] : ", "3", "3"},  // the answer gives it again
      {nullptr, "...\n", Success, 3, 0, "First [3] : ... skipped\n", "...", ""},
      {nullptr, " ...\n", NoFloatNumber, 3, 0, "First [3] : ", "", ""},
      {nullptr, "$EOD\n", Abort, 3, 0, "First [3] : ", "", ""},
      {nullptr, "\\\\\n", Abort, 3, 0, "First [3] : ", "", ""},
  };
  for (const auto &c : cases) {
    ryl_history_new(ViloHistoryKey);
    // The answers come from a file, not a terminal, so a failed answer such as " ..." or "$EOD"
    // ends the call with its status and is not asked again.
    Dialogue d(c.word ? std::vector<std::string>{c.word} : std::vector<std::string>{}, 1, c.typed);
    IO_long field{0, 0};
    std::string out = printed([&] { argv_long(&d.cb, "First", &field, 3, &d.status); });
    const std::string label = std::string(c.word ? c.word : "(none)") + " / '" + c.typed + "'";
    EXPECT_EQ(d.status, c.status) << label;
    EXPECT_EQ(field.V, c.value) << label;
    EXPECT_EQ(field.I, c.flag) << label;
    EXPECT_EQ(out, c.out) << label;
    EXPECT_EQ(history(), c.hist) << label;
    EXPECT_EQ(short_history(), c.short_hist) << label;
  }
}

// A missing word that is not answered stays out of the short form of the
// history line; an answered one goes in.
TEST_F(ArgvTest, MissingWordsLeaveTheShortForm) {
  // Prompting is off and only the first word is given. The missing output name and first number
  // take their defaults with flag 1 and appear in the full line, but they are cut from the short
  // form.
  Dialogue d({"in.ryl"}, 0);
  IO_line name{"", 0}, out_name{"", 0};
  IO_long first{0, 0};
  printed([&] {
    argv_line(&d.cb, "Input", &name, "input.ryl", &d.status);
    argv_line(&d.cb, "Output", &out_name, "output.ryl", &d.status);
    argv_long(&d.cb, "First", &first, 1, &d.status);
  });
  EXPECT_EQ(out_name.I, 1);
  EXPECT_EQ(history(), "in.ryl output.ryl 1");
  EXPECT_EQ(short_history(), "in.ryl");

  // Now the missing output name is answered. The answer is marked as taken, so it stays in the
  // short form; the empty first answer keeps "in.ryl".
  ryl_history_new(ViloHistoryKey);
  Dialogue p({"in.ryl"}, 1, "\nout.ryl\n");
  printed([&] {
    argv_line(&p.cb, "Input", &name, "input.ryl", &p.status);
    argv_line(&p.cb, "Output", &out_name, "output.ryl", &p.status);
  });
  EXPECT_EQ(short_history(), "in.ryl out.ryl");
}

// For argv_line an empty answer ("$nul", "$NIX") is a value, recorded as a quoted empty word. For
// argv_flexp the empty field gets its kept "0.0" back and counts as skipped. A flag of -1 stops
// the default being put, so "opt" is offered and kept even through a "...".
TEST_F(ArgvTest, PromptedTexts) {
  struct Case {
    int expression;  // 0 argv_line, 1 argv_flexp
    const char *start;
    int start_flag;
    const char *typed;
    const char *value;
    int flag;
    const char *out, *hist;
  } cases[] = {
      {0, "", 0, "\n", "dflt", 1, "Name [dflt] : ", "dflt"},
      {0, "", 0, "$nul\n", "", 1, "Name [dflt] : ", "\"\""},
      {0, "", 0, "$NIX\n", "", 1, "Name [dflt] : ", "\"\""},
      {0, "", 0, "a  b # c\n", "a b", 1, "Name [dflt] : ", "\"a b\""},
      {0, "opt", -1, "\n", "opt", 1, "Name [opt] : ", "opt"},
      {1, "0.0", 0, "\n", "dflt", 1, "Name [dflt] : ", "dflt"},
      {1, "0.0", 0, "-1\n", "-1", 1, "Name [dflt] : ", "-1"},
      {1, "0.0", 0, "$nul\n", "0.0", 0, "Name [dflt] : ... skipped\n", "..."},
      // A skip leaves the default in the field with flag 0.
      {1, "0.0", 0, "...\n", "dflt", 0, "Name [dflt] : ... skipped\n", "..."},
      {0, "opt", -1, "...\n", "opt", -1, "Name [opt] : ... skipped\n", "opt"},
  };
  for (const auto &c : cases) {
    ryl_history_new(ViloHistoryKey);
    Dialogue d({}, 1, c.typed);
    std::string out;
    const char *value;
    int flag;
    IO_line line;
    IO_flexp flexp;
    if (c.expression) {
      std::strcpy(flexp.V, c.start);
      flexp.I = c.start_flag;
      out = printed([&] { argv_flexp(&d.cb, "Name", &flexp, "dflt", &d.status); });
      value = flexp.V;
      flag = flexp.I;
    } else {
      std::strcpy(line.V, c.start);
      line.I = c.start_flag;
      out = printed([&] { argv_line(&d.cb, "Name", &line, "dflt", &d.status); });
      value = line.V;
      flag = line.I;
    }
    EXPECT_EQ(d.status, Success) << c.typed;
    EXPECT_STREQ(value, c.value) << c.typed;
    EXPECT_EQ(flag, c.flag) << c.typed;
    EXPECT_EQ(out, c.out) << c.typed;
    EXPECT_EQ(history(), c.hist) << c.typed;
  }
}

// An expression question with an empty field offers no default; an empty
// answer (or the end of the input) then skips it instead of failing.
TEST_F(ArgvTest, EmptyExpressionQuestionIsSkipped) {
  // A blank line, the end of the input and a line holding only a comment all count as empty. The
  // default "" is put because the flag is 0, so the question has nothing to offer. The call ends
  // as a skip, and restore puts back the text kept before the default.
  for (const char *typed : {"\n", "", "  # nothing\n"}) {
    ryl_history_new(ViloHistoryKey);
    Dialogue d({}, 1, typed);
    IO_flexp dummy{"0.0", 0};
    IO_lvexp dim{"7", 0};
    std::string out = printed([&] {
      argv_flexp(&d.cb, "Output dummy, e.g. 0", &dummy, "", &d.status);
      EXPECT_EQ(d.status, Success);
      argv_lvexp(&d.cb, "Output dimension 1, e.g. 10", &dim, "", &d.status);
      EXPECT_EQ(d.status, Success);
    });
    EXPECT_STREQ(dummy.V, "0.0") << typed;
    EXPECT_EQ(dummy.I, 0);
    EXPECT_STREQ(dim.V, "7") << typed;
    EXPECT_EQ(dim.I, 0);
    EXPECT_EQ(out,
              "Output dummy, e.g. 0 : ... skipped\nOutput dimension 1, e.g. 10 : ... skipped\n")
        << typed;
    EXPECT_EQ(history(), "... ...");
  }
}

// "$Exit" ends the dialogue. The flag -1 kept the default out of the field, and the routine
// returns before setting the flag or writing history.
TEST_F(ArgvTest, PromptedAbortLeavesTheField) {
  Dialogue d({}, 1, "$Exit\n");
  IO_line name{"keep", -1};
  printed([&] { argv_line(&d.cb, "Name", &name, "dflt", &d.status); });
  EXPECT_EQ(d.status, Abort);
  EXPECT_STREQ(name.V, "keep");
  EXPECT_EQ(name.I, -1);
  EXPECT_EQ(history(), "");
}

// The offered text is "TRUE" or "FALSE", following the current value. After lowercasing and
// removing the comment, a one-character answer must be one of 0/n/f or 1/t/y, so "5" gives NoFlag
// although it is a number. Longer answers go through the expression reader: "2+3" gives 1, while
// "maybe" fails with its scan status.
TEST_F(ArgvTest, PromptedFlagAnswers) {
  struct Case {
    rlong start;
    const char *typed;
    int status;
    rlong value;
    const char *out;
  } cases[] = {
      {0, "y\n", Success, 1, "Flag [FALSE] : "},
      {0, "T\n", Success, 1, "Flag [FALSE] : "},
      {0, "1\n", Success, 1, "Flag [FALSE] : "},
      {1, "n\n", Success, 0, "Flag [TRUE] : "},
      {1, "F # no\n", Success, 0, "Flag [TRUE] : "},
      {1, "0\n", Success, 0, "Flag [TRUE] : "},
      {0, "\n", Success, 0, "Flag [FALSE] : "},
      {1, "\n", Success, 1, "Flag [TRUE] : "},
      {0, "TRUE\n", Success, 1, "Flag [FALSE] : "},
      {1, "No\n", Success, 0, "Flag [TRUE] : "},
      {0, "2+3\n", Success, 1, "Flag [FALSE] : "},
      {0, "x\n", NoFlag, 0, "Flag [FALSE] : "},
      {0, "5\n", NoFlag, 0, "Flag [FALSE] : "},
      {0, "maybe\n", ScanError, 0, "Flag [FALSE] : "},
  };
  for (const auto &c : cases) {
    ryl_history_new(ViloHistoryKey);
    Dialogue d({}, 1, c.typed);
    IO_long field{c.start, -1};
    std::string out = printed([&] { argv_flag(&d.cb, "Flag", &field, 0, &d.status); });
    EXPECT_EQ(d.status, c.status) << c.typed;
    EXPECT_EQ(field.V, c.value) << c.typed;
    EXPECT_EQ(out, c.out) << c.typed;
    // Only a successful answer leaves a history word to compare.
    if (c.status == Success) { EXPECT_EQ(history(), c.value ? "1" : "0") << c.typed; }
  }
}

// ---- coordinates and distances -----------------------------------------------

// User system: offset -10, pixel size 0.5; reference: offset 2, pixel size 4.
// User coordinate 4 is kept as 4 * (2 + 4/0.5 + 10) = 80 and shown back as 4.
TEST_F(ArgvTest, CoordinatesAreKeptInTheReferenceSystem) {
  // The reference system argument IO_Array is not used. IO_Center only names the user system in
  // the question's first line.
  Dialogue d({"4"}, 0);
  IO_float c{0.0f, 0};
  std::string quiet = printed([&] {
    argv_coord(&d.cb, IO_Array, 2.0f, 4.0f, IO_Center, -10.0f, 0.5f, "Row", &c, 0.0f, &d.status);
  });
  EXPECT_EQ(quiet, "");  // the system line belongs to the question
  EXPECT_EQ(d.status, Success);
  EXPECT_EQ(c.V, 80.0f);
  EXPECT_EQ(c.I, 1);
  EXPECT_EQ(history(), "4");

  // Prompted: the default is shown in user units, the answer converted back.
  ryl_history_new(ViloHistoryKey);
  // c still holds 80 with flag 1, so no default replaces it. It is offered as (80/4 - 2 - 10) *
  // 0.5 = 4, and the empty answer converts back to 80. e has flag 0 and gets the default 80,
  // offered as 4; the answer 6 gives 4 * (2 + 12 + 10) = 96.
  Dialogue p({}, 1, "\n6\n");
  IO_float e{0.0f, 0};
  std::string out = printed([&] {
    argv_coord(&p.cb, IO_Array, 2.0f, 4.0f, IO_Center, -10.0f, 0.5f, "Row 1", &c, 0.0f, &p.status);
    argv_coord(&p.cb, IO_Array, 2.0f, 4.0f, IO_Center, -10.0f, 0.5f, "Row 2", &e, 80.0f, &p.status);
  });
  EXPECT_EQ(c.V, 80.0f);  // the default offered was 4, taken back as 80
  EXPECT_EQ(e.V, 4.0f * (2.0f + 6.0f / 0.5f + 10.0f));
  EXPECT_EQ(out,
            "Input reference system is Center\nRow 1 [4] : "
            "Input reference system is Center\nRow 2 [4] : ");
  // The history keeps user units: 4 and 6, not 80 and 96.
  EXPECT_EQ(history(), "4 6");
}

TEST_F(ArgvTest, DistancesScaleByThePixelSizes) {
  // Words and prompting at once. The word "3" becomes 2 / 0.5 * 3 = 12 and is offered back as 0.5
  // / 2 * 12 = 3. "=" keeps the default 8, offered as 2. The offsets 7 and -3 play no part in
  // distances.
  Dialogue d({"3", "="}, 1, "\n1.5\n");
  IO_float a{0.0f, 0}, b{0.0f, 0};
  std::string out = printed([&] {
    argv_dist(&d.cb, IO_Array, 7.0f, 2.0f, IO_Real, -3.0f, 0.5f, "Width", &a, 0.0f, &d.status);
    argv_dist(&d.cb, IO_Array, 7.0f, 2.0f, IO_Real, -3.0f, 0.5f, "Height", &b, 8.0f, &d.status);
  });
  EXPECT_EQ(d.status, Success);
  EXPECT_EQ(a.V, 12.0f);  // 2 / 0.5 * 3, the empty answer keeps it
  EXPECT_EQ(b.V, 6.0f);   // 2 / 0.5 * 1.5
  EXPECT_EQ(out,
            "Input reference system is Real\nWidth [3] : "
            "Input reference system is Real\nHeight [2] : ");
  EXPECT_EQ(history(), "3 1.5");
}

// ---- file names --------------------------------------------------------------

TEST_F(ArgvTest, FileNameWithImageNumbers) {
  // Prompting is off. The whole word becomes the name, and the numbers are read from it only after
  // the positional steps succeed: First 3 and Last 7 with flag 1, Inc untouched. A name with no
  // numbers leaves First unset.
  Dialogue d({"in.ryl,3,7", "out.ryl"}, 0);
  std::string out = printed([&] {
    argv_filename(&d.cb, "Input sequence 1", d.ib, 1, "input.ryl", &d.status);
    EXPECT_EQ(d.status, Success);
    argv_filename(&d.cb, "Output sequence", d.ib, 0, "output.ryl", &d.status);
    EXPECT_EQ(d.status, Success);
  });
  EXPECT_EQ(out, "");
  EXPECT_STREQ(d.ib[1].Name.V, "in.ryl,3,7");
  EXPECT_EQ(d.ib[1].Name.I, 1);
  EXPECT_EQ(d.ib[1].First.V, 3);
  EXPECT_EQ(d.ib[1].First.I, 1);
  EXPECT_EQ(d.ib[1].Last.V, 7);
  EXPECT_EQ(d.ib[1].Last.I, 1);
  EXPECT_EQ(d.ib[1].Inc.I, 0);
  EXPECT_STREQ(d.ib[0].Name.V, "out.ryl");
  EXPECT_EQ(d.ib[0].First.I, 0);
  EXPECT_EQ(history(), "in.ryl,3,7 out.ryl");
}

TEST_F(ArgvTest, FileNameAnsweredOrSkipped) {
  // The word "..." still leads to a question, whose empty answer takes "input.ryl". The second
  // default is the first name, and "$nul" empties it with flag 1 because a file name is a line
  // field.
  Dialogue d({"..."}, 1, "\n$nul\n");
  std::string out = printed([&] {
    argv_filename(&d.cb, "Input sequence 1", d.ib, 1, "input.ryl", &d.status);
    argv_filename(&d.cb, "Input sequence 2", d.ib, 2, d.ib[1].Name.V, &d.status);
  });
  EXPECT_EQ(d.status, Success);
  EXPECT_STREQ(d.ib[1].Name.V, "input.ryl");
  EXPECT_STREQ(d.ib[2].Name.V, "");
  EXPECT_EQ(d.ib[2].Name.I, 1);
  EXPECT_EQ(out, "Input sequence 1 [input.ryl] : Input sequence 2 [input.ryl] : ");
}

TEST_F(ArgvTest, BadNumberAfterFileName) {
  // The name is copied unchecked; the failure comes from reading the numbers after the positional
  // steps. The routine name set at their start stays in the error record.
  Dialogue d({"in.ryl,x"}, 0);
  printed([&] { argv_filename(&d.cb, "Input sequence 1", d.ib, 1, "input.ryl", &d.status); });
  EXPECT_EQ(d.status, NoFloatNumber);
  EXPECT_STREQ(ViloErrorRecord().RoutineName, "argv_filename");
}

// A positional file name with a number beyond 32 bits after it went into an
// unchecked, undefined conversion; it is refused with the number as message.
TEST_F(ArgvTest, UncheckedCastOfAnOutOfRangeFileNumber) {
  // 7444444444 is more than 4294967295, the largest unsigned 32-bit value.
  Dialogue d({"in.ryl,7444444444"}, 0);
  printed([&] { argv_filename(&d.cb, "Input sequence 1", d.ib, 1, "input.ryl", &d.status); });
  EXPECT_EQ(d.status, IntegerOverflow);
  EXPECT_STREQ(ViloErrorRecord().RoutineName, "argv_filename");
  EXPECT_STREQ(ViloErrorRecord().Message, "7444444444");
  EXPECT_EQ(d.ib[1].First.V, 1);  // the default stays
}

// ---- answers typed at a terminal ---------------------------------------------

// A dialogue whose answers come from a pseudo-terminal, as when a person
// types them: the answers are typed ahead into the terminal, which hands
// them over line by line; the terminal's end-of-file character (Ctrl-D) at
// the start of a line ends the input. Nothing is echoed.
struct TerminalDialogue : Dialogue {
  // Master end of the pseudo-terminal, -1 while none is open; the answers are written to it.
  int master = -1;
  // Slave end opened as a stdio stream; isatty holds for it, so its answers count as typed at a
  // terminal.
  FILE *terminal = nullptr;

  TerminalDialogue(const std::string &typed, bool at_terminal) : Dialogue({}, 1, typed) {
    if (!at_terminal) return;  // the answers stay in the temporary file
    // O_NOCTTY keeps the test process from gaining this terminal as its controlling terminal.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    // Any failure leaves terminal null, which the test loop turns into a failed assertion when a
    // terminal was wanted.
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    termios t{};
    tcgetattr(slave, &t);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &t);
    terminal = fdopen(slave, "r");
    cb.infile = terminal;
    // All answers are written before the first question; the slave then hands them over one line
    // per read.
    const std::size_t written = static_cast<std::size_t>(write(master, typed.data(), typed.size()));
    EXPECT_EQ(written, typed.size());
  }
  // Closing the stream closes the slave descriptor; the master is closed separately.
  ~TerminalDialogue() {
    if (terminal) std::fclose(terminal);
    if (master >= 0) close(master);
  }
};

// Moves on by one character after each match, so overlapping matches count. Used to count prompts
// printed and notices of a question put again.
std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Refuses every name with "missing" in it, as a file that is not there.
void refuse_missing(CmdBlk *, ImgBlk ib[], int blkno, int *pstatus) {
  *pstatus = std::strstr(ib[blkno].Name.V, "missing") ? FileNotFound : Success;
  // Only a refusal sets a message, and ask_again then reports it.
  if (*pstatus) SetViloErrorMessage("No file of that name");
}

// The start of the notice ask_again prints to standard error, without the part about $EOD.
const char *const kAskedAgain = "The answer was not taken: answer the same question again";

TEST_F(ArgvTest, FailedAnswerAtATerminalIsAskedAgainFromAFileNot) {
  // A field of each kind; `ask` puts its question and returns the field as
  // text, `prompt` is the question as printed.
  struct Case {
    const char *what;
    bool at_terminal;
    const char *typed;  // "\x04" at the start of a line: end of input
    int status;
    const char *value;
    const char *hist;       // the history line: only the answer taken
    std::size_t questions;  // times the question was put
    const char *prompt;
    std::function<std::string(Dialogue &)> ask;
  };
  // Each lambda builds its own field with a known default, so the returned text shows what stayed
  // after a failure.
  const auto number = [](Dialogue &d) {
    IO_long f{0, 0};
    argv_long(&d.cb, "First", &f, 3, &d.status);
    return std::to_string(f.V);
  };
  const auto flag = [](Dialogue &d) {
    IO_long f{0, 0};
    argv_flag(&d.cb, "Flag", &f, 0, &d.status);
    return std::to_string(f.V);
  };
  const auto factor = [](Dialogue &d) {
    IO_flexp f{"1.0", 0};
    argv_flexp(&d.cb, "Factor", &f, "1.0", &d.status);
    return std::string(f.V);
  };
  const auto dimension = [](Dialogue &d) {
    IO_lvexp f{"", 0};
    argv_lvexp(&d.cb, "Dimension", &f, "", &d.status);
    return std::string(f.V);
  };
  const auto name = [](Dialogue &d) {
    argv_filename(&d.cb, "Input", d.ib, 1, "input.ryl", &d.status);
    return std::string(d.ib[1].Name.V) + " first " + std::to_string(d.ib[1].First.V) + "/" +
           std::to_string(d.ib[1].First.I);
  };
  const auto checked = [](Dialogue &d) {
    argv_filename_check(&d.cb, "Input", d.ib, 1, "missing.ryl", refuse_missing, &d.status);
    return std::string(d.ib[1].Name.V) + " first " + std::to_string(d.ib[1].First.V) + "/" +
           std::to_string(d.ib[1].First.I);
  };
  // At a terminal a failed answer is reported, undone and asked again; from a file the first
  // failure ends the call. For "abc\n\x04", the second question meets the end of input and takes
  // the offered 3. The factor's conversion lets "abc" through, and only the terminal check refuses
  // it. A header key in brackets is not evaluated. An empty dimension offers nothing, so its
  // prompt has no brackets. A refused file name is undone together with its numbers, back to First
  // 1/0.
  const Case cases[] = {
      {"not a number", true, "abc\n7\n", Success, "7", "7", 2, "First [3] : ", number},
      {"not a number, from a file", false, "abc\n7\n", ScanError, "3", "", 1, "First [3] : ",
       number},
      {"bad expression, then $EOD", true, "2*(3\n$EOD\n", Abort, "3", "", 2, "First [3] : ",
       number},
      {"not a number, then the end of the input", true, "abc\n\x04", Success, "3", "3", 2,
       "First [3] : ", number},
      {"words not in the list", true, "x\nmaybe\ny\n", Success, "1", "1", 3, "Flag [FALSE] : ",
       flag},
      {"factor no number, same default", true, "abc\n\n", Success, "1.0", "1.0", 2,
       "Factor [1.0] : ", factor},
      {"factor no number, from a file", false, "abc\n\n", Success, "abc", "abc", 1,
       "Factor [1.0] : ", factor},
      {"factor with a header key waits", true, "[Dummy]+1\n", Success, "[Dummy]+1",
       "\"[Dummy]+1\"", 1, "Factor [1.0] : ", factor},
      {"factor with an unknown unit", true, "1_lightyears\n2_mm\n", Success, "2_mm", "2_mm", 2,
       "Factor [1.0] : ", factor},
      {"dimension no integer", true, "2.5\n3\n", Success, "3", "3", 2, "Dimension : ", dimension},
      {"number after a file name", true, "in.ryl,x\nin.ryl,2\n", Success, "in.ryl,2 first 2/1",
       "in.ryl,2", 2, "Input [input.ryl] : ", name},
      {"number after a file name, from a file", false, "in.ryl,x\nin.ryl,2\n", NoFloatNumber,
       "in.ryl,x first 1/1", "in.ryl,x", 1, "Input [input.ryl] : ", name},
      {"refused file, numbers of the refused one undone", true, "missing.ryl,5\nthere.ryl\n",
       Success, "there.ryl first 1/0", "there.ryl", 2, "Input [missing.ryl] : ", checked},
      {"refused file, from a file: not checked", false, "missing.ryl,5\nthere.ryl\n", Success,
       "missing.ryl,5 first 5/1", "missing.ryl,5", 1, "Input [missing.ryl] : ", checked},
      {"refused default at the end of the input", true, "\x04", FileNotFound,
       "missing.ryl first 1/0", "", 1, "Input [missing.ryl] : ", checked},
  };
  for (const Case &c : cases) {
    ryl_history_new(ViloHistoryKey);
    // A fresh pseudo-terminal for each case, or the plain input file when the case is not at a
    // terminal.
    TerminalDialogue d(c.typed, c.at_terminal);
    ASSERT_TRUE(!c.at_terminal || d.terminal) << "no pseudo-terminal";
    // First starts at 1 with flag 0, so numbers left in the block by a refused answer show up in
    // the value.
    d.ib[1].First = {1, 0};
    std::string value;
    // Re-ask notices and reports go to standard error and prompts to standard output, so the two
    // are captured apart.
    testing::internal::CaptureStderr();
    const std::string out = printed([&] { value = c.ask(d); });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(d.status, c.status) << c.what << "\n" << err;
    EXPECT_EQ(value, c.value) << c.what;
    EXPECT_EQ(occurrences(out, c.prompt), c.questions) << c.what << "\n" << out;
    // Every question but the last was announced as put again.
    EXPECT_EQ(occurrences(err, kAskedAgain), c.questions - 1) << c.what << "\n" << err;
    EXPECT_EQ(history(), c.hist) << c.what;
  }
}

// ---- debug lines -------------------------------------------------------------

TEST_F(ArgvTest, DebugLinesNameTheRoutineAndTheValue) {
  // Four words, so argc is 5. With TestBit set, each call prints its routine and counter, then its
  // value. The skipped flexp ends with flag 0, so it gets no value line.
  Dialogue d({"5", "0.5", "x.ryl", "..."}, 0);
  d.cb.TestBit = 1;
  IO_long n{0, 0};
  IO_float f{0.0f, 0};
  IO_line l{"", 0};
  IO_flexp e{"1.0", 0};
  std::string out = printed([&] {
    argv_long(&d.cb, "N", &n, 0, &d.status);
    argv_float(&d.cb, "F", &f, 0.0f, &d.status);
    argv_line(&d.cb, "L", &l, "", &d.status);
    argv_flexp(&d.cb, "E", &e, "1.0", &d.status);
  });
  EXPECT_EQ(out,
            " argv_long: argc = 5, arg_no = 1\nValue = 5\n"
            " argv_float: argc = 5, arg_no = 2\nValue = 0.5\n"
            " argv_line: argc = 5, arg_no = 3\nValue = x.ryl\n"
            " argv_flexp: argc = 5, arg_no = 4\n... skipped\n");
}

// ---- start and end -----------------------------------------------------------

TEST_F(ArgvTest, StartDecidesOnPromptingUnlessTheOptionWasGiven) {
  // Prompting turns on when argc < narg + arg_no + 1, that is, when fewer than narg words remain.
  // With 3 words (argc 4), arg_no 2 and narg 1: 4 < 4 is false, so no prompt. With arg_no 3 it is
  // true. A non-zero option flag leaves the value as the option set it.
  struct Case {
    int words;
    int arg_no;
    int narg;
    int opt_flag;
    rlong opt_value;
    rlong prompt;
  } cases[] = {
      {0, 0, 1, 0, 1, 1},                       // nothing after the options: ask
      {1, 0, 1, 0, 1, 0},                       // one word: take it, do not ask
      {3, 2, 1, 0, 1, 0}, {3, 3, 1, 0, 0, 1},   // every word consumed by options
      {2, 0, 3, 0, 1, 1},                       // fewer than narg words
      {3, 0, 3, 0, 1, 0}, {0, 0, 1, -1, 0, 0},  // "-p" given: stays off
      {4, 0, 1, 1, 1, 1},                       // "+p" given: stays on
  };
  for (const auto &c : cases) {
    // Every word is "w"; only their number matters here.
    std::vector<std::string> words(static_cast<std::size_t>(c.words), "w");
    Dialogue d(words, 1);
    d.arg_no = c.arg_no;
    d.cb.Prompt = {c.opt_value, c.opt_flag};
    argv_start(&d.cb, c.narg);
    EXPECT_EQ(d.cb.Prompt.V, c.prompt)
        << c.words << " words, arg_no " << c.arg_no << ", narg " << c.narg;
    EXPECT_EQ(d.cb.Prompt.I, c.opt_flag);
  }
}

// The counter is 1 and moves to 2, which is still below argc 4, so the warning and usage lines are
// printed. The counter then jumps to argc.
TEST_F(ArgvTest, EndWarnsAboutSurplusWords) {
  Dialogue d({"a", "b", "c"}, 0);
  d.arg_no = 1;
  std::string out = printed([&] { argv_end(&d.cb); });
  EXPECT_EQ(out, "WARNING : prog : Too many arguments\nUsage: prog <in> <out>\n");
  EXPECT_EQ(d.arg_no, 4);

  Dialogue e({"a", "b"}, 0);
  // 2 moves to 3, which equals argc, so nothing is printed.
  e.arg_no = 2;
  out = printed([&] { argv_end(&e.cb); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(e.arg_no, 3);
}

}  // namespace
