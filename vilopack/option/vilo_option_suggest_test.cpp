// What the report of a rejected option word adds: the closest options for a
// word that names none, the accepted words of a word option.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rylpack/ipol/ipol.h"
#include "rylpack/rylio/rylio.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/option/vilo_option.h"
#include "vilopack/parameter/vilo_parameter.h"

namespace {

using testsupport::Parse;

// Parses the words for a program with three image blocks and the two
// options of the band programs, and returns the note of the error record
// ("" for none).
struct Noted {
  int status;
  std::string note;
  std::string message;
};

Noted parse_noted(const std::vector<std::string> &words) {
  ViloError_init();
  auto p = std::make_unique<Parse>(words, 3);
  option_define(IO_tpflexp, "row1", "0.0", &p->cb);
  option_define(IO_tpflexp, "row2", "0.0", &p->cb);
  p->parse();
  const ViloErrBlk e = ViloErrorRecord();
  Noted r{p->status, e.Note ? e.Note : "", e.Message ? e.Message : ""};
  ryl_free_all();
  Ipolmin(0.5f);
  return r;
}

TEST(UnknownOptionNote, NamesTheClosestOptionsWithTheSignTyped) {
  struct Case {
    std::vector<std::string> words;
    int status;
    const char *note;  // "" for none
  } cases[] = {
      // transposed letters of a program-defined option
      {{"-rwo1", "5"}, NoOption, "-rwo1: unknown option; did you mean -row1?"},
      // transposed letters of a short command option, the '+' kept
      {{"+vra"}, NoOption, "+vra: unknown option; did you mean +var?"},
      // a letter missing: both options are one step away
      {{"-row", "5"}, NoOption, "-row: unknown option; did you mean -row1 or -row2?"},
      // a wrong letter
      {{"-tupe", "float"}, NoOption, "-tupe: unknown option; did you mean -type?"},
      // a doubled or mixed sign
      {{"--row1", "5"}, NoOption, "--row1: unknown option; did you mean -row1?"},
      {{"+-var"}, NoOption, "+-var: unknown option; did you mean +var?"},
      // an image option with a typo, its block kept
      {{"-i1fca", "2"}, NoOption, "-i1fca: unknown option; did you mean -i1fac?"},
      {{"-odmu", "-1"}, NoOption, "-odmu: unknown option; did you mean -odum?"},
      // an image option without its block: every block is one step away
      {{"-fac", "2"}, NoOption, "-fac: unknown option; did you mean -ofac, -i1fac or -i2fac?"},
      {{"-ifac", "2"}, ScanError, "-ifac: unknown option; did you mean -ofac, -i1fac or -i2fac?"},
      // a block the program does not have
      {{"-i3fac", "2"}, NoOption, "-i3fac: unknown option; did you mean -i1fac or -i2fac?"},
      // the usual spellings
      {{"-hepl"}, NoOption, "-hepl: unknown option; did you mean --help?"},
      {{"-version"}, NoOption, "-version: unknown option; did you mean --version?"},
      // nothing close: no suggestion
      {{"-xyz"}, NoOption, ""},
      {{"-factor", "2"}, NoOption, ""},
      {{"-x"}, NoOption, ""},  // one letter is no typo of "-h" or "-p"
      {{"-o"}, ScanError, ""},
  };
  for (const auto &c : cases) {
    const Noted r = parse_noted(c.words);
    EXPECT_EQ(r.status, c.status) << c.words[0];
    EXPECT_EQ(r.note, c.note) << c.words[0];
    // The message line of the report stays the words around the failure.
    EXPECT_EQ(r.message, "    /usr/bin/prog " + c.words[0] + " ... ") << c.words[0];
  }
}

TEST(UnknownOptionNote, NeedsTheTablesAndAnOptionWord) {
  auto p = std::make_unique<Parse>(std::vector<std::string>{"in.ryl"}, 3);
  EXPECT_EQ(UnknownOptionNote("+vra", &p->cb), "+vra: unknown option; did you mean +var?");
  EXPECT_EQ(UnknownOptionNote("-rwo1", &p->cb), "") << "a program that did not define -row1";
  EXPECT_EQ(UnknownOptionNote("rwo1", &p->cb), "") << "no sign, no option";
  EXPECT_EQ(UnknownOptionNote("-", &p->cb), "");
  EXPECT_EQ(UnknownOptionNote(("+var" + std::string(100000, 'r')).c_str(), &p->cb), "")
      << "a huge word is close to no option";
  EXPECT_EQ(UnknownOptionNote(nullptr, &p->cb), "");
  p->cb.co.clear();
  p->cb.io.clear();
  EXPECT_EQ(UnknownOptionNote("+vra", &p->cb), "") << "tables released";
}

// The accepted words between "accepts: " and " (case ignored)".
std::vector<std::string> accepted_words(const std::string &note) {
  std::vector<std::string> words;
  const std::size_t from = note.find("accepts: ");
  const std::size_t to = note.rfind(" (case ignored)");
  if (from == std::string::npos || to == std::string::npos) return words;
  std::string list = note.substr(from + 9, to - from - 9);
  for (std::size_t pos = 0;;) {
    const std::size_t comma = list.find(", ", pos);
    words.push_back(list.substr(pos, comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 2;
  }
  return words;
}

TEST(WordListNote, ARejectedWordIsAnsweredWithTheWordsTheOptionAccepts) {
  const std::string types =
      "UnsignedByte, SignedByte, UnsignedShort, SignedShort, UnsignedInteger, SignedInteger, "
      "FloatValue, DoubleValue (case ignored)";
  const std::string systems = "array, image, center, region, real, normal, tangens, vilo (case ignored)";
  const std::string modes = "n+fp, n+ip, n, o+fp, o+ip, o, a+ip, a+fp, a (case ignored)";
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string note;
  } cases[] = {
      {{"-type", "float32"}, ScanError,
       "-type: \"float32\" is not a data type; -type accepts: " + types},
      {{"-type"}, ScanEmpty, "-type: a word is missing; -type accepts: " + types},
      {{"+cmpr", "zip"}, ScanError,
       "+cmpr: \"zip\" is not a compression; +cmpr accepts: None, GzipCompression, ZCompression "
       "(case ignored)"},
      {{"-rsys", "norm"}, ScanError,
       "-rsys: \"norm\" is not a reference system; -rsys accepts: " + systems},
      {{"-usys", "polar"}, ScanError,
       "-usys: \"polar\" is not a reference system; -usys accepts: " + systems},
      {{"-omod", "new"}, ScanError, "-omod: \"new\" is not an open mode; -omod accepts: " + modes},
      {{"+i2mod", "x"}, ScanError, "+i2mod: \"x\" is not an open mode; +i2mod accepts: " + modes},
      {{"-i1pro", "radial"}, ScanError,
       "-i1pro: \"radial\" is not a projection type; -i1pro accepts: Vilo, Waxs (case ignored)"},
      // the second word of two
      {{"-i2axis", "angle", "degree"}, ScanError,
       "-i2axis: \"degree\" is not an axis type; -i2axis accepts: Distance, Angle, Numerator "
       "(case ignored)"},
      // options whose words are numbers or texts have no list
      {{"-dvo", "1x"}, ScanError, ""},
      {{"-i1dim", "10", ""}, ScanError, ""},
  };
  for (const auto &c : cases) {
    const Noted r = parse_noted(c.words);
    EXPECT_EQ(r.status, c.status) << c.words[0];
    EXPECT_EQ(r.note, c.note) << c.words[0];
    // Every word the list names is one the option takes.
    if (!c.note.empty()) {
      EXPECT_GE(accepted_words(r.note).size(), 2u) << r.note;
    }
    for (const std::string &w : accepted_words(r.note)) {
      std::vector<std::string> given = {c.words[0], w};
      if (c.words[0] == "-i2axis") given.push_back(w);
      EXPECT_EQ(parse_noted(given).status, Success) << c.words[0] << " " << w;
    }
  }
}

TEST(UsualSpellings, HelpAndVersionStopTheParseAsAnsweredRequests) {
  struct Case {
    std::vector<std::string> words;
    int answered;
    const char *first_line;  // of standard output
  } cases[] = {
      {{"--help"}, 1, "Main    : prog V1.0"},
      {{"-type", "float", "--help", "in.ryl"}, 1, "Main    : prog V1.0"},
      {{"--version", "in.ryl"}, 1, "prog V1.0 (framework V2.478, data-file library E2.266_linux)"},
      {{"+h"}, 0, "Main    : prog V1.0"},
      {{"-h"}, 0, "Main    : prog V1.0"},
  };
  for (const auto &c : cases) {
    auto p = std::make_unique<Parse>(c.words, 3);
    p->parse();
    EXPECT_EQ(p->status, StoppedAfterHelp) << c.words[0];
    EXPECT_EQ(ViloAnsweredRequest(&p->cb, p->status), c.answered) << c.words.back();
    std::string out = p->out;
    if (!out.empty() && out[0] == '\n') out.erase(0, 1);
    EXPECT_EQ(out.substr(0, out.find('\n')), c.first_line) << c.words.back();
    // "--help" is the long help.
    if (c.first_line[0] == 'M' && c.answered) {
      EXPECT_NE(p->out.find("List of options"), std::string::npos);
    }
    ryl_free_all();
  }
  auto ok = std::make_unique<Parse>(std::vector<std::string>{"in.ryl"}, 3);
  ok->parse();
  EXPECT_EQ(ViloAnsweredRequest(&ok->cb, ok->status), 0) << "a parse that went on";
}

}  // namespace
