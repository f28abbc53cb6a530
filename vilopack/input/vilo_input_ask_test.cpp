// The question primitives: prompts, answer tokens and conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "vilopack/error/vilo_error.h"
#include "vilopack/expression/vilo_expression.h"
#include "vilopack/input/vilo_input.h"

namespace {

// Deleter that closes the stream when a File goes out of scope; the null check keeps an empty
// pointer, left when tmpfile fails, away from fclose.
struct FileCloser {
  void operator()(FILE *f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A stream that yields text, as the terminal would.
File answers(const std::string &text) {
  // A temporary file receives the text and is handed over as a readable stream; when tmpfile fails
  // the File is null, and every caller asserts on that before use.
  File f(std::tmpfile());
  if (f) {
    std::fwrite(text.data(), 1, text.size(), f.get());
    // Writing leaves the position at end of file, so without the rewind every question would meet
    // end of input at once.
    std::rewind(f.get());
  }
  return f;
}

// Runs fn with standard output captured and returns what it printed.
template <class F>
std::string printed(F fn) {
  // Capture and retrieval must pair up, so fn runs between them; the prompts land in the returned
  // string instead of the test log, and tests can compare them exactly.
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

class AskTest : public testing::Test {
 protected:
  // The error record is process-wide; resetting it before and after each test keeps a message set
  // by one test (FailedConversionNamesTheAnswer reads it) out of the next.
  void SetUp() override { ViloError_init(); }
  void TearDown() override { ViloError_init(); }
};

// Each case states which of the four checks fire on a raw, unedited answer: abort tokens compare
// only the first four characters with case ignored ("$EXIT please" aborts, " $eod" does not), a
// double backslash must lie within those four characters, \x04 aborts anywhere, "..." skips only
// when bare or followed by one newline, and a blank, comment-only or empty text asks for the
// default.
TEST_F(AskTest, ChecksOnRawAnswers) {
  struct Case {
    const char *text;
    int abort, skip, null, dflt;
  } cases[] = {
      {"$exi\n", 1, 0, 0, 0},
      {"$EXIT please\n", 1, 0, 0, 0},
      {"$Eod", 1, 0, 0, 0},
      {" $eod\n", 0, 0, 0, 0},  // only the first four characters count
      {"\\\\\n", 1, 0, 0, 0},
      {"ab\\\\\n", 1, 0, 0, 0},   // backslashes at characters 3 and 4
      {"abc\\\\\n", 0, 0, 0, 0},  // the second one is the fifth character
      {"a\x04", 1, 0, 0, 0},
      {"a long answer \x04", 1, 0, 0, 0},
      {"...", 0, 1, 0, 0},
      {"...\n", 0, 1, 0, 0},
      {"...\r\n", 0, 0, 0, 0},  // two control characters
      {" ...\n", 0, 0, 0, 0},
      {"... \n", 0, 0, 0, 0},
      {"....\n", 0, 0, 0, 0},
      {"$nul\n", 0, 0, 1, 0},
      {"$NIX rest\n", 0, 0, 1, 0},
      {" $nul\n", 0, 0, 0, 0},
      {"\n", 0, 0, 0, 1},
      {"  \t # only a comment\n", 0, 0, 0, 1},
      {"", 0, 0, 0, 1},
      {"x # comment\n", 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(AbortCheck(c.text), c.abort) << "abort '" << c.text << "'";
    EXPECT_EQ(SkipCheck(c.text), c.skip) << "skip '" << c.text << "'";
    EXPECT_EQ(NullCheck(c.text), c.null) << "null '" << c.text << "'";
    EXPECT_EQ(DefaultCheck(c.text), c.dflt) << "default '" << c.text << "'";
  }
  // A null answer asks for the default but fires none of the other three checks.
  EXPECT_EQ(AbortCheck(nullptr), 0);
  EXPECT_EQ(SkipCheck(nullptr), 0);
  EXPECT_EQ(NullCheck(nullptr), 0);
  EXPECT_EQ(DefaultCheck(nullptr), 1);
}

// The value buffer must still read "<kept>" whenever the status is not Success, so an abort, a
// skip or a missing default never overwrites it. Flag 0 with an empty answer gives NoDefault, a
// default of "..." itself skips, a null default gives the empty text, "$nul" gives it even with
// flag 0, and "x\\\\y" aborts because the checks see the raw line.
TEST_F(AskTest, GetLineTokensAndDefaults) {
  struct Case {
    const char *input;
    int flag;
    const char *def;
    int status;
    const char *value;  // expected value; "<kept>" when it must stay untouched
  } cases[] = {
      {"abc\n", 1, "def", Success, "abc"},
      {"  a \t  b   # comment\n", 1, "def", Success, "a b"},
      {"\n", 1, "def", Success, "def"},
      {"# just a comment\n", 1, "def", Success, "def"},
      {"\n", 0, "def", NoDefault, "<kept>"},
      {"", 1, "def", Success, "def"},  // end of input: empty answer
      {"", 0, "def", NoDefault, "<kept>"},
      {"\n", 1, "...", SkipInput, "<kept>"},  // a default that skips
      {"\n", 1, nullptr, Success, ""},
      {"$EoD\n", 1, "def", Abort, "<kept>"},
      {"$exi\n", 0, "def", Abort, "<kept>"},
      {"x\\\\y\n", 1, "def", Abort, "<kept>"},
      {"xyz\x04\n", 1, "def", Abort, "<kept>"},
      {"abc\\\\\n", 1, "def", Success, "abc\\\\"},
      {"...\n", 1, "def", SkipInput, "<kept>"},
      {"...", 1, "def", SkipInput, "<kept>"},
      {" ...\n", 1, "def", Success, "..."},
      {"... \n", 1, "def", Success, "..."},
      {"$nul\n", 1, "def", Success, ""},
      {"$NIX\n", 0, "def", Success, ""},
      {" $nul\n", 1, "def", Success, "$nul"},
      {"first\nsecond\n", 1, "def", Success, "first"},
  };
  for (const auto &c : cases) {
    File in = answers(c.input);
    ASSERT_TRUE(in);
    char value[BufLen] = "<kept>";
    // Starting at -99 makes a lambda that never assigned the status fail the comparison.
    int status = -99;
    // The prompt is captured only to keep it off the test log; this test does not look at it.
    printed([&] { status = GetLine(in.get(), value, c.flag, "Q", c.def); });
    EXPECT_EQ(status, c.status) << "'" << c.input << "'";
    EXPECT_STREQ(value, c.value) << "'" << c.input << "'";
  }
}

// With flag 1 the default appears in square brackets before " : "; with flag 0 only the question
// is printed.
TEST_F(AskTest, PromptShowsTheDefaultOnlyWithFlag) {
  struct Case {
    int flag;
    const char *out;
  } cases[] = {
      {1, "Input sequence 1 [in.ryl] : "},
      {0, "Input sequence 1 : "},
  };
  for (const auto &c : cases) {
    File in = answers("x\n");
    char value[BufLen];
    std::string out =
        printed([&] { GetLine(in.get(), value, c.flag, "Input sequence 1", "in.ryl"); });
    EXPECT_EQ(out, c.out);
  }
}

// The default may be the very buffer that receives the answer: the first, empty answer copies
// field onto itself and must leave "old.ryl", and the test requires the second prompt to show the
// old text before "new.ryl" replaces it.
TEST_F(AskTest, AnswerMayBeReadIntoItsDefault) {
  char field[BufLen] = "old.ryl";
  File in = answers("\nnew.ryl\n");
  std::string out = printed([&] {
    EXPECT_EQ(GetLine(in.get(), field, 1, "Name", field), Success);
    EXPECT_STREQ(field, "old.ryl");
    EXPECT_EQ(GetLine(in.get(), field, 1, "Name", field), Success);
  });
  EXPECT_STREQ(field, "new.ryl");
  EXPECT_EQ(out, "Name [old.ryl] : Name [old.ryl] : ");
}

// A line longer than the buffer is cut and its rest dropped: the rest must
// never come back as the next answer.
TEST_F(AskTest, LongLinesAreCutAndTheirRestDropped) {
  // Lengths around the buffer capacity and one far beyond it: the stored answer must be the first
  // min(len, InputLineLength) characters, and the next call must read "next", never the leftover
  // tail.
  for (std::size_t len : {1022u, 1023u, 1024u, 1025u, 3000u}) {
    std::string line(len, 'a');
    // A 'z' at the end would surface as the next answer if the dropped rest leaked through.
    line[len - 1] = 'z';
    File in = answers(line + "\nnext\n");
    char value[BufLen];
    printed([&] {
      ASSERT_EQ(GetLine(in.get(), value, 1, "Q", "d"), Success) << len;
      EXPECT_EQ(std::strlen(value), std::min<std::size_t>(len, InputLineLength)) << len;
      EXPECT_EQ(value[0], 'a');
      ASSERT_EQ(GetLine(in.get(), value, 1, "Q", "d"), Success) << len;
      EXPECT_STREQ(value, "next") << len;
    });
  }
}

// The \x04 sits in the part of the line that is dropped, yet GetLine must still return Abort and
// leave value untouched.
TEST_F(AskTest, EndOfTransmissionInTheDroppedRestStillAborts) {
  std::string line(2000, 'a');
  line[1500] = '\x04';
  File in = answers(line + "\n");
  char value[BufLen] = "<kept>";
  printed([&] { EXPECT_EQ(GetLine(in.get(), value, 1, "Q", "d"), Abort); });
  EXPECT_STREQ(value, "<kept>");
}

// GetString behaves as GetLine does into a std::string: the same statuses and prompt format,
// blanks collapsed ("a  b" gives "a b"), and value untouched unless the status is Success.
TEST_F(AskTest, GetStringReturnsTheText) {
  struct Case {
    const char *input;
    int flag;
    int status;
    const char *value;
  } cases[] = {
      {"a  b\n", 1, Success, "a b"},  {"\n", 1, Success, "dflt"},        {"$nul\n", 1, Success, ""},
      {"\n", 0, NoDefault, "<kept>"}, {"...\n", 1, SkipInput, "<kept>"},
  };
  for (const auto &c : cases) {
    File in = answers(c.input);
    std::string value = "<kept>";
    int status = -99;
    std::string out = printed([&] { status = GetString(in.get(), &value, c.flag, "S", "dflt"); });
    EXPECT_EQ(status, c.status) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    EXPECT_EQ(out, c.flag ? "S [dflt] : " : "S : ");
  }
}

// The answer is evaluated as an integer expression after its comment is cut (" 2 * 3 # six" gives
// 6). An empty line or end of input gives the default -3 only with flag 1, and every failure
// leaves 99 in place: an unclosed "(" gives BadParenthesis, trailing letters ScanError.
TEST_F(AskTest, GetLongConvertsIntegerExpressions) {
  struct Case {
    const char *input;
    int flag;
    int status;
    rlong value;
  } cases[] = {
      {"5\n", 1, Success, 5},        {" 2 * 3 # six\n", 1, Success, 6},
      {"-4\n", 1, Success, -4},      {"\n", 1, Success, -3},  // the default
      {"", 1, Success, -3},                                   // end of input
      {"\n", 0, NoDefault, 99},      {"...\n", 1, SkipInput, 99},
      {"$eod\n", 1, Abort, 99},      {"(1\n", 1, BadParenthesis, 99},
      {"12abc\n", 1, ScanError, 99},
  };
  for (const auto &c : cases) {
    File in = answers(c.input);
    rlong value = 99;
    int status = -99;
    std::string out = printed([&] { status = GetLong(in.get(), &value, c.flag, "First", -3); });
    EXPECT_EQ(status, c.status) << c.input;
    EXPECT_EQ(value, c.value) << c.input;
    EXPECT_EQ(out, c.flag ? "First [-3] : " : "First : ") << c.input;
  }
}

// "$nul" yields an empty text, which is no number, so GetLong returns NoFloatNumber and keeps the
// value.
TEST_F(AskTest, NullTokenIsNoNumber) {
  File in = answers("$nul\n");
  rlong value = 99;
  int status = Success;
  printed([&] { status = GetLong(in.get(), &value, 1, "N", 1); });
  EXPECT_EQ(status, NoFloatNumber);
  EXPECT_EQ(value, 99);
}

// The error record names the edited answer, with the comment cut and the blanks trimmed, so "  7
// apples # comment" is reported as "7 apples".
TEST_F(AskTest, FailedConversionNamesTheAnswer) {
  File in = answers("  7 apples # comment\n");
  float value = 0.0f;
  int status = Success;
  printed([&] { status = GetReal(in.get(), &value, 1, "Factor", 1.0f); });
  EXPECT_EQ(status, Failed);
  ASSERT_NE(ViloErrorRecord().Message, nullptr);
  EXPECT_STREQ(ViloErrorRecord().Message, "7 apples");
}

// Both floating routines read "1/3"; GetReal must equal the double result rounded once to float,
// while GetDouble keeps full double precision. The prompts show 0.1f as "0.1" and 2.5e-7 as
// "2.5e-07".
TEST_F(AskTest, FloatingPrimitivesRoundAndShowTheirDefault) {
  File in = answers("1/3\n1/3\n\n\n");
  float f = 0.0f;
  double d = 0.0;
  int i = 0;
  std::string out = printed([&] {
    EXPECT_EQ(GetReal(in.get(), &f, 1, "R", 0.1f), Success);
    EXPECT_EQ(GetDouble(in.get(), &d, 1, "D", 2.5e-7), Success);
    // GetInteger gets the third line, which is empty, so i takes the default -12; the fourth line
    // stays unread.
    EXPECT_EQ(GetInteger(in.get(), &i, 1, "I", -12), Success);
  });
  EXPECT_EQ(f, static_cast<float>(1.0 / 3.0));
  EXPECT_EQ(d, 1.0 / 3.0);
  EXPECT_EQ(i, -12);
  EXPECT_EQ(out, "R [0.1] : D [2.5e-07] : I [-12] : ");

  // A fresh stream checks that an empty answer gives GetDouble its default exactly, with no
  // rounding through float.
  File in2 = answers("\n");
  printed([&] { EXPECT_EQ(GetDouble(in2.get(), &d, 1, "D", 2.5e-7), Success); });
  EXPECT_EQ(d, 2.5e-7);
}

// "7 % 4" evaluates to 3; "1.5" is no integer expression, so the second call returns ScanError and
// the 3 from the first call stays.
TEST_F(AskTest, GetIntegerTakesIntegerExpressions) {
  File in = answers("7 % 4\n1.5\n");
  int value = 0;
  int first = -99, second = -99;
  printed([&] {
    first = GetInteger(in.get(), &value, 0, "I", 0);
    EXPECT_EQ(value, 3);
    second = GetInteger(in.get(), &value, 0, "I", 0);
  });
  EXPECT_EQ(first, Success);
  EXPECT_EQ(second, ScanError);
  EXPECT_EQ(value, 3);
}

}  // namespace
