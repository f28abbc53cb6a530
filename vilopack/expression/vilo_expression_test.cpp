/*
 * Table-driven tests of the expression entry points. Each case feeds in a text and checks the
 * status, and checks the value only on Success. The cases cover the removal of blanks and
 * comments, the stop at ',', trailing text, errors the evaluator reports, and how exprstatus maps
 * statuses for integers.
 */
#include "vilopack/expression/vilo_expression.h"

#include <gtest/gtest.h>

#include "vilopack/error/vilo_error.h"

namespace {

TEST(DoubleExpr, CleansTheTextAndChecksWhatIsLeft) {
  struct Case {
    const char *text;
    double value;
    int status;
  } cases[] = {
      {"2*3", 6.0, Success},
      {"2 * 3 # six", 6.0, Success},  // comment and blanks removed
      {"1 2", 12.0, Success},         // blanks go before evaluation
      {"1,5", 1.0, Success},          // stops at a following item
      {"\t1.5_mm", 1.5e-3, Success},
      {"2*3)", 0.0, BadParenthesis},
      {"2x", 0.0, Failed},  // trailing text
      {"sqrt(-1)", 0.0, DomainError},
      {"1/0", 0.0, DivByZero},
      {"foo(1)", 0.0, UnknownFloatFunction},
      {"", 0.0, NoFloatNumber},
  };
  for (const auto &c : cases) {
    // The status starts at a value no status has, so a call that never writes *pstatus fails the
    // check.
    int status = 12345;
    double v = doubleexpr(c.text, &status);
    EXPECT_EQ(status, c.status) << c.text;
    // Values are compared only on Success, because the value is not to be used after a failure;
    // the 0.0 in the failing cases is never read.
    if (c.status == Success) { EXPECT_DOUBLE_EQ(v, c.value) << c.text; }
  }
}

TEST(FloatExpr, RoundsToSinglePrecision) {
  int status;
  // 0.1 is not exact in binary, so equality with 0.1f shows the double result is narrowed to
  // float.
  EXPECT_EQ(floatexpr("0.1", &status), 0.1f);
  EXPECT_EQ(status, Success);
}

TEST(LongExpr, IntegerGrammar) {
  struct Case {
    const char *text;
    rlong value;
    int status;
  } cases[] = {
      {"12", 12, Success},        {"7 / 2", 3, Success}, {"2147483647+1", INT32_MIN, Success},
      {"(round)2.5", 3, Success}, {"true", 1, Success},  {"5,7", 5, Success},
      {"2.5", 0, ScanError},      {"7%0", 0, DivByZero}, {"(round)3e9", 0, IntegerOverflow},
      {"1)", 0, BadParenthesis},
  };
  for (const auto &c : cases) {
    int status = 12345;
    rlong v = longexpr(c.text, &status);
    EXPECT_EQ(status, c.status) << c.text;
    if (c.status == Success) { EXPECT_EQ(v, c.value) << c.text; }
  }
}

TEST(LongExpr, NullTextIsEmpty) {
  int status = Success;
  longexpr(nullptr, &status);
  // Null text is treated as empty text; the integer evaluator reports it with the floating status,
  // which only exprstatus renames.
  EXPECT_EQ(status, NoFloatNumber);
}

// The status a run gives a number option's text: text left over means no
// number; an integer wants an integer.
TEST(ExprStatus, NumberOptionTextsAsARunEvaluatesThem) {
  struct Case {
    const char *text;
    int integer;
    int status;
  } cases[] = {
      {"2*pi()", 0, Success},          {"1.5_mm", 0, Success},
      {"-1", 0, Success},              {"abc", 0, NoFloatNumber},
      {"2x", 0, NoFloatNumber},        {"1_lightyears", 0, NoFloatNumber},
      {"2*(3", 0, BadParenthesis},     {"1/0", 0, DivByZero},
      {"8", 1, Success},               {"7 / 2", 1, Success},
      {"8.5", 1, ScanError},           {"", 1, NoIntegerNumber},
      {"8x", 1, ScanError},            {"8;", 1, NoIntegerNumber},
      {"(round)3e9", 1, IntegerOverflow},
  };
  // Covers both sides of the mapping: "2x" and "8;" leave text over and become the no-number
  // status, while "8x" and "8.5" fail inside the integer evaluator and keep ScanError.
  for (const auto &c : cases)
    EXPECT_EQ(exprstatus(c.text, c.integer), c.status) << c.text << " integer " << c.integer;
}

}  // namespace
