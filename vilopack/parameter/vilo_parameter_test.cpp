// Options a program declares for itself.
#include "vilopack/parameter/vilo_parameter.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"

namespace {

using testsupport::Blocks;

// Each declaration takes the next free slot of its type's range in co, from the range's first
// index; the name is stored lower case and cut to four characters, and the values go to the type's
// own array from index 0.
TEST(OptionDefine, SlotsFillFromTheLowEndOfTheirRange) {
  auto b = std::make_unique<Blocks>();
  option_define(IO_tpflexp, "row1", "0.0", &b->cb);
  option_define(IO_tpflexp, "Row2X", "1.5", &b->cb);
  // A plain integer default is evaluated when declared: "2*3" is stored as 6 in Num[0].
  option_define(IO_tplong, "nmax", "2*3", &b->cb);
  option_define(IO_tpflag, "fast", "1", &b->cb);
  option_define(IO_tpline, "note", "some text", &b->cb);
  EXPECT_STREQ(b->cb.co[NFlexpFst].code, "row1");
  EXPECT_STREQ(b->cb.co[NFlexpFst + 1].code, "row2");  // lower case, 4 characters
  EXPECT_EQ(b->cb.co[NFlexpFst + 1].npar, 1);
  EXPECT_STREQ(b->cb.Flexp[1].V, "1.5");
  EXPECT_EQ(b->cb.Flexp[1].I, 0);
  EXPECT_EQ(b->cb.Num[0].V, 6);
  EXPECT_EQ(b->cb.Flg[0].V, 1);
  EXPECT_EQ(b->cb.co[NFlgFst].npar, 1);
  EXPECT_STREQ(b->cb.Lin[0].V, "some text");
  EXPECT_EQ(option_type("row2", &b->cb), IO_tpflexp);
  EXPECT_EQ(option_type("nmax", &b->cb), IO_tplong);
  // A name that no slot declares has type 0.
  EXPECT_EQ(option_type("zzz", &b->cb), 0);
}

// Each bad declaration must end the process with exit code 255 and its message on standard error:
// duplicated or reserved names, a long default that is no integer, and the mode type.
TEST(OptionDefine, DeclarationErrorsEndTheProcess) {
  struct Case {
    int ptyp;
    const char *name;
    const char *defval;
    const char *message;
  } cases[] = {
      {IO_tpflexp, "row1x", "0", "ERROR: Option duplicated or reserved: -row1x"},
      {IO_tpflexp, "out", "0", "ERROR: Option duplicated or reserved: -out"},
      {IO_tpflexp, "i2x", "0", "ERROR: Option duplicated or reserved: -i2x"},
      {IO_tpflexp, "test", "0", "ERROR: Option duplicated or reserved: -test"},
      {IO_tplong, "nbad", "2.5", "ERROR: Option definition failed: nbad: 2.5"},
      {IO_tpmode, "mmm", "0", "ERROR: Option definition failed: mmm"},
  };
  for (const auto &c : cases) {
    auto b = std::make_unique<Blocks>();
    // row1 is declared first in every case, so "row1x", cut to four characters, collides with it.
    option_define(IO_tpflexp, "row1", "0.0", &b->cb);
    EXPECT_EXIT(option_define(c.ptyp, c.name, c.defval, &b->cb), testing::ExitedWithCode(255),
                c.message)
        << c.name;
  }
}

// For every type, filling all of its slots works, and one declaration more ends the process.
TEST(OptionDefine, EachTypeHasItsNumberOfSlots) {
  struct Case {
    int ptyp;
    int slots;
  } cases[] = {
      {IO_tpfloat, IO_MaxFloatOpt}, {IO_tpflexp, IO_MaxFlexpOpt}, {IO_tplong, IO_MaxIntOpt},
      {IO_tplvexp, IO_MaxLvexpOpt}, {IO_tpline, IO_MaxLineOpt},   {IO_tpflag, IO_MaxFlagOpt},
  };
  for (const auto &c : cases) {
    // A fresh block per type, so each type's slots start empty.
    auto b = std::make_unique<Blocks>();
    for (int i = 0; i < c.slots; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "x%d", i);
      option_define(c.ptyp, name, "0", &b->cb);
    }
    EXPECT_EXIT(option_define(c.ptyp, "more", "0", &b->cb), testing::ExitedWithCode(255),
                "ERROR: Option definition failed: more")
        << option_type2string(c.ptyp);
  }
}

TEST(OptionRead, ValuesByNameAndTheirErrors) {
  auto b = std::make_unique<Blocks>();
  option_define(IO_tpflexp, "row1", "2*1.5", &b->cb);
  option_define(IO_tpfloat, "fval", "0.5", &b->cb);
  option_define(IO_tplvexp, "lexp", "7/2", &b->cb);
  option_define(IO_tpline, "line", "x y", &b->cb);
  option_define(IO_tpflag, "flag", "0", &b->cb);
  int status;
  // The default text is evaluated; the flag says it was not given.
  IO_float f = option_float("row1", &b->cb, b->ib, nullptr, 1, &status);
  EXPECT_EQ(status, Success);
  EXPECT_EQ(f.V, 3.0f);
  EXPECT_EQ(f.I, 0);
  // Only the first 4 characters of the asked name count.
  EXPECT_EQ(option_float("row1xyz", &b->cb, b->ib, nullptr, 1, &status).V, 3.0f);
  EXPECT_EQ(option_float("fval", &b->cb, b->ib, nullptr, 1, &status).V, 0.5f);
  // The lvexp default "7/2" reads as the integer 3.
  EXPECT_EQ(option_long("lexp", &b->cb, b->ib, nullptr, 1, &status).V, 3);
  EXPECT_STREQ(option_line("line", &b->cb, b->ib, nullptr, 1, &status).V, "x y");
  EXPECT_EQ(option_flag("flag", &b->cb, &status).V, 0);

  // An unknown name gives NoOption, a slot of another reader's type gives OutOfRange, and a null
  // command block gives Failed.
  option_float("nope", &b->cb, b->ib, nullptr, 1, &status);
  EXPECT_EQ(status, NoOption);
  option_long("row1", &b->cb, b->ib, nullptr, 1, &status);
  EXPECT_EQ(status, OutOfRange);
  option_float("row1", nullptr, b->ib, nullptr, 1, &status);
  EXPECT_EQ(status, Failed);

  // Updating stores the text without evaluating it, so "1/0" is accepted here and fails only when
  // read, with the text as the error message.
  option_parameter_update("1/0", -1, "row1", &b->cb, &status);
  EXPECT_EQ(status, Success);
  option_float("row1", &b->cb, b->ib, nullptr, 1, &status);
  EXPECT_EQ(status, DivByZero);
  EXPECT_STREQ(ViloErrorRecord().Message, "1/0");

  // After option_flag_update(1, 1, ...), the slot reads back with value 1 and flag 1.
  option_flag_update(1, 1, "flag", &b->cb, &status);
  IO_long fl = option_flag("flag", &b->cb, &status);
  EXPECT_EQ(fl.V, 1);
  EXPECT_EQ(fl.I, 1);
}

// option_float and option_long read both kinds of slot the same way: a
// plain slot as stored, an expression slot evaluated, each with its flag,
// its debug line and the other reader's slots refused.
TEST(OptionRead, FloatAndLongReadBothKindsOfSlot) {
  auto b = std::make_unique<Blocks>();
  option_define(IO_tpfloat, "fval", "0.5", &b->cb);
  option_define(IO_tpflexp, "fexp", "2*1.5", &b->cb);
  option_define(IO_tplong, "lval", "7", &b->cb);
  option_define(IO_tplvexp, "lexp", "7/2", &b->cb);
  // A default of "1/0" is accepted at declaration because lvexp text is evaluated only when read.
  option_define(IO_tplvexp, "lbad", "1/0", &b->cb);
  int status = -99;
  // The -1 passed here comes back as fval's flag I, and the plain float slot then reads 2.5 as
  // stored.
  option_parameter_update("2.5", -1, "fval", &b->cb, &status);
  ASSERT_EQ(status, Success);
  // With TestBit set, every successful read prints its debug line, and an expression slot first
  // prints the keyvalue line of its evaluation.
  b->cb.TestBit = 1;
  enum Reader { Float, Long };
  struct Case {
    Reader reader;
    const char *name;
    int status;
    double value;
    int flag;
    const char *printed;  // debug lines; null after a failed evaluation
  } cases[] = {
      {Float, "fval", Success, 2.5, -1, "option_float: fval.I=-1, fval.V=2.5\n"},
      {Float, "fexp", Success, 3, 0,
       "floatkeyvalue: string=2*1.5, line=2*1.5, value=3\noption_float: fexp.I=0, fexp.V=3\n"},
      {Long, "lval", Success, 7, 0, "option_long: lval.I=0, lval.V=7\n"},
      {Long, "lexp", Success, 3, 0,
       "longkeyvalue: string=7/2, line=7/2, value=3\noption_long: lexp.I=0, lexp.V=3\n"},
      {Long, "lbad", DivByZero, 0, 0, nullptr},
      {Float, "lval", OutOfRange, 0, 0, ""},
      {Long, "fexp", OutOfRange, 0, 0, ""},
      {Long, "none", NoOption, 0, 0, ""},
  };
  for (const auto &c : cases) {
    // Status is reset before each read, so a reader that leaves it unset cannot pass as Success.
    status = -99;
    double value = 0;
    int flag = 0;
    testing::internal::CaptureStdout();
    if (c.reader == Float) {
      IO_float f = option_float(c.name, &b->cb, b->ib, nullptr, 1, &status);
      value = f.V;
      flag = f.I;
    } else {
      IO_long l = option_long(c.name, &b->cb, b->ib, nullptr, 1, &status);
      value = l.V;
      flag = l.I;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << c.name;
    if (!c.printed) {  // a failed evaluation: its value is not to be used
      EXPECT_STREQ(ViloErrorRecord().Message, "1/0") << c.name;
      continue;
    }
    EXPECT_EQ(value, c.value) << c.name;
    EXPECT_EQ(flag, c.flag) << c.name;
    // Refused reads print nothing, so their expected output is the empty string.
    EXPECT_EQ(out, c.printed) << c.name;
  }
}

// search_command_option gives NTest for "test" and 0 for "" or "#test"; CheckOptionDuplication
// gives 1 for "shft" and 0 for null or the undeclared "row9"; option_type2string gives "none" for
// IO_tppro and for 42.
TEST(OptionSearch, NamesAndTypes) {
  auto b = std::make_unique<Blocks>();
  EXPECT_EQ(search_command_option(&b->cb, "test"), NTest);
  EXPECT_EQ(search_command_option(&b->cb, ""), 0);
  EXPECT_EQ(search_command_option(&b->cb, "#test"), 0);
  EXPECT_EQ(CheckOptionDuplication(&b->cb, nullptr), 0);
  EXPECT_EQ(CheckOptionDuplication(&b->cb, "shft"), 1);
  EXPECT_EQ(CheckOptionDuplication(&b->cb, "row9"), 0);
  EXPECT_STREQ(option_type2string(IO_tplvexp), "lvexp");
  EXPECT_STREQ(option_type2string(IO_tppro), "none");
  EXPECT_STREQ(option_type2string(42), "none");
}

// DefFloatOption's number picks the slot inside the argument range, so "fa" lands at NArgFst + 2;
// the 0 given to DefFlgOption shows as npar 0.
TEST(FixedSlots, DeclarationsAndTheirErrors) {
  auto b = std::make_unique<Blocks>();
  DefFloatOption(&b->cb, "fa", 2);
  DefFlgOption(&b->cb, "fl", 0);
  EXPECT_STREQ(b->cb.co[NArgFst + 2].code, "fa");
  EXPECT_EQ(b->cb.co[NFlgFst].npar, 0);
  // Slot 10 for an integer option and a second use of "fa" both end the process; the empty pattern
  // accepts any message.
  EXPECT_EXIT(DefIntOption(&b->cb, "ni", 10), testing::ExitedWithCode(255), "");
  EXPECT_EXIT(DefLineOption(&b->cb, "fa", 1), testing::ExitedWithCode(255), "");
}

}  // namespace
