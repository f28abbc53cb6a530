/*
 * Unit tests for the header layer: key comparison in three sort modes, continuation keys of the
 * form Base~N, encoding and decoding of values with backslash escapes and quotes, line breaking,
 * the sorted symbol list, and reading and writing header text between the start and end markers.
 * Helpers in the anonymous namespace make scratch streams with tmpfile, write a list as a header
 * the way the block writer does, and read keys and joined string values back. Round-trip tests
 * write with put_symbol, rewind, then parse with check_start followed by get_symbol_list, which is
 * the order the reader needs.
 */
#include "rylpack/rylio/rylio_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace rylio;

namespace {

// Reduces a comparison result to -1, 0 or 1, so expectations don't depend on the size of the value
// compare_keys returns.
int sign(int v) { return (v > 0) - (v < 0); }

struct FileCloser {
  // Deleter for the File alias, so every scratch stream is closed when it goes out of scope.
  void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A scratch stream holding `text`, positioned at its start.
File stream_with(const std::string &text) {
  // tmpfile opens the stream for update, which lets the text be written and then read back after
  // the rewind.
  File f(std::tmpfile());
  std::fwrite(text.data(), 1, text.size(), f.get());
  std::rewind(f.get());
  return f;
}

std::string contents(FILE *f) {
  std::string s;
  // Rewinds first, so the whole stream is read no matter where the caller left it, and the
  // position afterwards is the end of the data.
  std::rewind(f);
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Writes the list as a header in list order, as the block writer will.
std::string write_header(SymbolList *list, FILE *f) {
  std::fputs(header_begin, f);
  // pos is the byte offset in the stream, starting after the three characters of header_begin, so
  // put_symbol can record KeyPos and ValPos as offsets into the returned text.
  std::int64_t pos = 3;
  for (SElement *e = list->head(); e; e = e->Next) {
    // put_symbol stores in step the name of the step that failed; the test with /dev/full expects
    // "line".
    const char *step = nullptr;
    EXPECT_EQ(put_symbol(f, e, &pos, &step), 0) << e->Key;
  }
  std::fputs(header_end, f);
  std::fflush(f);
  return contents(f);
}

std::vector<std::string> keys_of(const SymbolList &list) {
  std::vector<std::string> k;
  for (SElement *e = list.head(); e; e = e->Next) k.push_back(e->Key);
  return k;
}

std::string value_of(SymbolList *list, const char *key) {
  SElement *e = nullptr;
  // search_string returns nonzero when the key is absent; when present, e->String holds the value
  // joined over all continuation pieces.
  if (search_string(list, key, &e)) return "<absent>";
  return e->String;
}

// Line breaks CR LF and lone CR come back as LF.
std::string normalised_breaks(const std::string &s) {
  std::string o;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      o += '\n';
      // Skips the LF of a CR LF pair so the pair yields a single LF.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      o += s[i];
    }
  }
  return o;
}

}  // namespace

// Mode 1 ignores case and blanks, puts reserved RYL_ keys first and orders Base~N continuations by
// number right after their base; mode 0 is case sensitive; mode 2 compares the keys as signed
// integers, so "2" is less than "10" there but greater in mode 1.
TEST(RylioKeys, CompareKeysInEachMode) {
  struct Case {
    const char *a, *b;
    int mode, expect;
  } cases[] = {
      {"Dim_1", "DIM_1", 1, 0},     {"Dim_1", "Dim _1", 1, 0},
      {"Dim_1", "DIM_1", 0, 1},     {"Dim_1", "Dim_2", 1, -1},
      {"Zeta", "RYL_X", 1, 1},      {"ryl_a", "Alpha", 1, -1},
      {"RYL_B", "ryl_a", 1, 1},     {"Title", "Title~1", 1, -1},
      {"Title~2", "Title~1", 1, 1}, {"Title~10", "Title~9", 1, 1},
      {"Title~1", "TitleA", 1, -1}, {"Title~x", "Title~1", 1, 1},
      {"Title~x", "Title~x", 1, 0}, {"Title~1", "TITLE~01", 1, 0},
      {"2", "10", 2, -1},           {"2", "10", 1, 1},
      {"007", "7", 2, 0},           {"-2", "-1", 2, -1},
      {"-1", "0", 2, -1},           {"+5", "5", 2, 0},
      {"000", "0", 2, 0},           {"100", "99", 2, 1},
      {"-10", "-9", 2, -1},         {"12345678901234567890", "2", 2, 1},
  };
  for (const auto &c : cases) {
    // Each case is checked in both directions to prove the comparison is antisymmetric.
    EXPECT_EQ(sign(compare_keys(c.a, c.b, c.mode)), c.expect)
        << c.a << " vs " << c.b << " mode " << c.mode;
    EXPECT_EQ(sign(compare_keys(c.b, c.a, c.mode)), -c.expect)
        << c.b << " vs " << c.a << " mode " << c.mode;
  }
}

// Keys that differ only after the 64th character compare equal, which matches the 64-character
// limit insert_symbol puts on keys.
TEST(RylioKeys, OnlyTheFirst64CharactersCount) {
  std::string a(64, 'A'), b(64, 'A');
  a += "x";
  b += "y";
  EXPECT_EQ(compare_keys(a.c_str(), b.c_str(), 1), 0);
  // A difference inside the first 64 characters is seen again.
  a[63] = 'B';
  EXPECT_NE(compare_keys(a.c_str(), b.c_str(), 1), 0);
}

TEST(RylioKeysDeathTest, UnknownSortModeEndsTheProcess) {
  // A mode of 3 is not one of 0, 1 or 2, and compare_keys ends the whole process with exit status
  // 255, so this can only run as a death test.
  EXPECT_EXIT(compare_keys("a", "b", 3), testing::ExitedWithCode(255), "");
}

TEST(RylioKeys, ContinuationDepthAndKey) {
  struct Case {
    const char *key;
    rlong depth;
  } depths[] = {
      {"Title", 0},     {"Title~1", 1},
      {"Title~12", 12}, {"Title~007", 7},
      {"Title~0", -1},  {"Title~", -1},
      {"Title~1x", -1}, {"Title~-1", -1},
      {"Ti~tle", -1},   {"Title~99999999999", -1},
      {"", 0},
  };
  // continuation_depth gives 0 for a key without a tilde (the empty key too), N for Base~N with a
  // positive decimal N (leading zeros allowed), and -1 for ~0, an empty or non-digit suffix, a
  // sign, a tilde inside the base or a number too large.
  for (const auto &c : depths) EXPECT_EQ(continuation_depth(c.key), c.depth) << c.key;

  // 65 bytes hold the longest allowed key of 64 characters plus its terminator.
  char buf[65];
  // The base is trimmed before ~N is appended; depth 0 returns the base unchanged, even one that
  // contains a tilde, but such a base takes no continuation.
  EXPECT_STREQ(continuation_key(buf, sizeof buf, " Title ", 3), "Title~3");
  EXPECT_STREQ(continuation_key(buf, sizeof buf, "Title", 0), "Title");
  EXPECT_STREQ(continuation_key(buf, sizeof buf, "Ti~tle", 0), "Ti~tle");
  EXPECT_EQ(continuation_key(buf, sizeof buf, "Ti~tle", 1), nullptr);
  std::string k62(62, 'k'), k63(63, 'k');
  // 62 characters plus "~1" make 64 and fit; 63 plus "~1" or 62 plus "~10" make 65, and the
  // function returns nullptr.
  EXPECT_STREQ(continuation_key(buf, sizeof buf, k62.c_str(), 1), (k62 + "~1").c_str());
  EXPECT_EQ(continuation_key(buf, sizeof buf, k63.c_str(), 1), nullptr);
  EXPECT_EQ(continuation_key(buf, sizeof buf, k62.c_str(), 10), nullptr);
}

TEST(RylioKeys, PrefixAndTrim) {
  // The last argument 1 compares case sensitively and 0 ignores case; an empty or null prefix
  // never matches.
  EXPECT_TRUE(is_prefix("RYL_DataBlockID", "RYL_", 1));
  EXPECT_TRUE(is_prefix("ryl_x", "RYL_", 0));
  EXPECT_FALSE(is_prefix("ryl_x", "RYL_", 1));
  EXPECT_FALSE(is_prefix("RYL", "RYL_", 0));
  EXPECT_FALSE(is_prefix("anything", "", 0));
  EXPECT_FALSE(is_prefix("anything", nullptr, 0));
  char buf[8];
  // strtrm strips blanks, tabs, CR and LF from both ends, and keeps at most buflen-1 characters,
  // so buflen 4 gives "abc".
  EXPECT_STREQ(strtrm(buf, sizeof buf, " \t ab c \r\n"), "ab c");
  EXPECT_STREQ(strtrm(buf, sizeof buf, "   "), "");
  EXPECT_STREQ(strtrm(buf, 4, "  abcdef "), "abc");
}

// str2val turns ; { } and backslash into \: \( \) and \\, turns LF, CR LF and a lone CR into \l
// followed by CR LF, and wraps the value in double quotes when it is empty, has a leading or
// trailing blank, or starts with a quote; tabs and quotes inside pass unchanged.
TEST(RylioValues, EncodeOnePiece) {
  struct Case {
    const char *raw, *encoded;
  } cases[] = {
      {"plain", "plain"},     {"a;b{c}d\\e", "a\\:b\\(c\\)d\\\\e"},
      {"x\ny", "x\\l\r\ny"},  {"x\r\ny", "x\\l\r\ny"},
      {"x\ry", "x\\l\r\ny"},  {"", "\"\""},
      {" lead", "\" lead\""}, {"trail\t", "\"trail\t\""},
      {"\"q\"", "\"\"q\"\""}, {"in\"side", "in\"side"},
      {"tab\tin", "tab\tin"},
  };
  for (const auto &c : cases) {
    char buf[64];
    const char *next = nullptr;
    EXPECT_STREQ(str2val(buf, sizeof buf, c.raw, &next), c.encoded) << c.raw;
    // next points past the raw characters consumed; a piece that fits leaves it at the terminator.
    EXPECT_EQ(*next, '\0') << c.raw;
  }
}

TEST(RylioValues, EncodingStopsAtThePieceSizeWithoutSplittingAnEscape) {
  // buflen 10 leaves 7 encoded characters; an escape is never cut in two
  // and the result always fits.
  struct Case {
    const char *raw;
    const char *encoded;
    // consumed is the count of raw characters taken, so the caller can go on encoding from next.
    std::size_t consumed;
  } cases[] = {
      {"abcdefghij", "abcdefg", 7},
      {"abcdef;gh", "abcdef", 6},
      {"abcde;gh", "abcde\\:", 6},
      {"abcdef ", "\"abcdef \"", 7},  // a trailing blank needs the quotes
  };
  for (const auto &c : cases) {
    char buf[10];
    // Filling with 'Z' makes any missing terminator visible as junk in the compared string.
    std::memset(buf, 'Z', sizeof buf);
    const char *next = nullptr;
    const char *enc = str2val(buf, sizeof buf, c.raw, &next);
    // The returned pointer need not be buf itself, so the check adds its offset to its length to
    // prove the result ends inside buf.
    EXPECT_LT(std::strlen(enc) + (enc - buf), sizeof buf) << c.raw;
    // "abcdef;gh" stops at 6 because \: would need 8 places out of 7, while "abcde;gh" takes the
    // ';' since 5 plus 2 is exactly 7.
    EXPECT_EQ(static_cast<std::size_t>(next - c.raw), c.consumed) << c.raw;
    EXPECT_STREQ(enc, c.encoded) << c.raw;
  }
}

// val2str trims blanks outside quotes, drops the enclosing quotes, decodes \s \t \f \v \n \r and
// \l (to LF), joins a line ending in a backslash with the next, drops bare CR LF and a final lone
// backslash, and keeps a blank escaped as \s while the blanks after it are trimmed.
TEST(RylioValues, DecodeOneValue) {
  struct Case {
    const char *value, *decoded;
  } cases[] = {
      {"plain", "plain"},
      {"  spaced out  ", "spaced out"},
      {"\" lead\"", " lead"},
      {"\"\"", ""},
      {"a\\:b\\(c\\)d\\\\e", "a;b{c}d\\e"},
      {"\\s\\t\\f\\v\\n\\r\\l", " \t\f\v\n\r\n"},
      {"end\\s", "end "},
      {"end\\s  ", "end "},
      {"con\\\r\ntinued", "continued"},
      {"con\\\ntinued", "continued"},
      {"x\\\"", "x"},
      {"\"\"q\"\"", "\"q\""},
      {"a\r\nb", "ab"},
      {"dangling\\", "dangling"},
  };
  for (const auto &c : cases) {
    char buf[64];
    EXPECT_STREQ(val2str(buf, sizeof buf, c.value), c.decoded) << c.value;
  }
  char small[4];
  // The decoded text is cut to buflen-1 characters.
  EXPECT_STREQ(val2str(small, sizeof small, "abcdef"), "abc");
}

// breakval splits an encoded value into lines that end in a backslash and CR LF, each no longer
// than the width, and decoding the broken text must give the same string as decoding the unbroken
// one.
TEST(RylioValues, BreakIntoLinesOfAtMostTheWidth) {
  const std::string text =
      "The quick brown fox jumps over the lazy dog and keeps on running "
      "across\\:the field until the sun sets behind\\(hills\\) far away";
  for (rulong width : {5u, 8u, 12u, 20u, 33u}) {
    char buf[1024];
    breakval(buf, sizeof buf, text.c_str(), width, width);
    std::string out(buf);
    std::size_t start = 0, lines = 0;
    for (;;) {
      std::size_t end = out.find("\r\n", start);
      std::string line = out.substr(start, end == std::string::npos ? end : end - start);
      if (end != std::string::npos) {
        EXPECT_LE(line.size(), width) << "width " << width << " line " << line;
        // Each line that goes on ends in the continuation backslash.
        EXPECT_EQ(line.back(), '\\') << "width " << width;
        // An escape pair is never split by the continuation.
        EXPECT_FALSE(line.size() >= 2 && line[line.size() - 2] == '\\')
            << "width " << width << " line " << line;
      }
      ++lines;
      if (end == std::string::npos) break;
      start = end + 2;
    }
    // The text is long enough to need breaking at every width tried.
    EXPECT_GT(lines, 1u) << width;
    char back[1024], orig[1024];
    EXPECT_STREQ(val2str(back, sizeof back, buf), val2str(orig, sizeof orig, text.c_str()))
        << "width " << width;
  }
  char buf[64];
  // A width of 0 breaks nothing and removes line breaks already present: the CR LF after \l goes,
  // and a backslash-CR-LF continuation joins the halves.
  EXPECT_STREQ(breakval(buf, sizeof buf, "a\\l\r\nb", 0, 0), "a\\lb");
  EXPECT_STREQ(breakval(buf, sizeof buf, "ab\\\r\ncd", 0, 0), "abcd");
  // Words move to the next line at the last blank.
  EXPECT_STREQ(breakval(buf, sizeof buf, "aa bb cc", 7, 7), "aa bb \\\r\ncc");
  // A single remaining character stays on the line.
  EXPECT_STREQ(breakval(buf, sizeof buf, "abcde", 5, 5), "abcde");
  // Four characters plus the backslash fill width 5, leaving two for the next line, while "abcde"
  // fits wholly on one line.
  EXPECT_STREQ(breakval(buf, sizeof buf, "abcdef", 5, 5), "abcd\\\r\nef");
  // A buffer of 5 keeps 4 characters plus the terminator.
  EXPECT_STREQ(breakval(buf, 5, "abcdefgh", 0, 0), "abcd");
}

// Keys equal in mode 1 share one element: the first spelling of the key stays, the newest value
// replaces the old one, and ValLen follows the value.
TEST(RylioSymbols, KeysEqualWithoutCaseOrBlanksShareOneElement) {
  SymbolList list;
  SElement *e = nullptr;
  ASSERT_EQ(insert_symbol(&list, "Dim_1", "10", &e), 0);
  ASSERT_EQ(insert_symbol(&list, "DIM_1", "20", &e), 0);
  ASSERT_EQ(insert_symbol(&list, "Dim _1", "30", &e), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(e->Key, "Dim_1");
  EXPECT_EQ(e->Value, "30");
  EXPECT_EQ(e->ValLen, 2u);
  ASSERT_EQ(search_symbol(&list, "dim_1", &e), 0);
  EXPECT_EQ(e->Value, "30");
  EXPECT_EQ(search_symbol(&list, "Dim_2", &e), -1);
  // A failed search returns -1 and clears the element pointer.
  EXPECT_EQ(e, nullptr);
}

TEST(RylioSymbols, ListIsSortedWithReservedKeysFirst) {
  SymbolList list;
  for (const char *k : {"Title", "Dim_2", "RYL_BinarySize", "byteorder", "Dim_1", "Title~1", "Size",
                        "ryl_Abc", "Title~2", "Image"})
    ASSERT_EQ(insert_symbol(&list, k, "v", nullptr), 0) << k;
  // Reserved keys come first regardless of case, then the rest case-insensitively, with each
  // continuation right after its base.
  std::vector<std::string> expect = {"ryl_Abc", "RYL_BinarySize", "byteorder", "Dim_1",
                                     "Dim_2",   "Image",          "Size",      "Title",
                                     "Title~1", "Title~2"};
  EXPECT_EQ(keys_of(list), expect);

  // Root insertion puts the key at the head, replacing an equal key.
  ASSERT_EQ(insert_symbol_root(&list, "RYL_DataBlockID", "1.Image.Psd", nullptr), 0);
  // Root insertion also replaces an equal key already in the list, so the count grows only for
  // RYL_DataBlockID: 10 plus 1 is 11.
  ASSERT_EQ(insert_symbol_root(&list, "RYL_BinarySize", "512", nullptr), 0);
  EXPECT_EQ(keys_of(list)[0], "RYL_BinarySize");
  EXPECT_EQ(keys_of(list)[1], "RYL_DataBlockID");
  EXPECT_EQ(list.size(), 11u);
  // An equal key behind an out-of-order head is still found and replaced.
  ASSERT_EQ(insert_symbol(&list, "RYL_DataBlockID", "2.Image.Psd", nullptr), 0);
  EXPECT_EQ(list.size(), 11u);

  SElement *next = nullptr;
  // remove_symbol hands back the element that followed the removed one, and returns 0 with next
  // set to null when the key is absent.
  ASSERT_EQ(remove_symbol(&list, "DIM_1", &next), 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Key, "Dim_2");
  EXPECT_EQ(remove_symbol(&list, "Absent", &next), 0);
  EXPECT_EQ(next, nullptr);
  EXPECT_EQ(list.size(), 10u);
  // Freeing leaves an empty list with no head.
  EXPECT_EQ(free_symbol_list(&list), 0);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(list.head(), nullptr);
}

// Any insertion resets the key order cursor to 0 and the head, whatever it held before.
TEST(RylioSymbols, EveryChangeResetsTheKeyOrderCursor) {
  SymbolList list;
  insert_symbol(&list, "B", "1", nullptr);
  insert_symbol(&list, "A", "1", nullptr);
  list.KeyOrderNo = 5;
  list.KeyOrderNextSymbol = nullptr;
  insert_symbol(&list, "C", "1", nullptr);
  EXPECT_EQ(list.KeyOrderNo, 0);
  EXPECT_EQ(list.KeyOrderNextSymbol, list.head());
}

TEST(RylioSymbols, LongKeysAreCutTo64Characters) {
  SymbolList list;
  std::string k(70, 'K');
  testing::internal::CaptureStderr();
  ASSERT_EQ(insert_symbol(&list, k.c_str(), "v", nullptr), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Cutting a key is not an error; it is reported as a warning on stderr giving the old length and
  // the limit.
  EXPECT_NE(err.find("WARNING: The length 70 of"), std::string::npos) << err;
  EXPECT_NE(err.find("exceeds 64"), std::string::npos) << err;
  EXPECT_EQ(list.head()->Key, std::string(64, 'K'));
  EXPECT_EQ(list.head()->KeyLen, 64u);
}

// insert_string spreads a long value over Base, Base~1, Base~2 ..., each piece at most 1023
// characters, and search_string joins them back.
TEST(RylioStrings, LongValueSpreadsOverContinuationKeys) {
  SymbolList list;
  std::string v(3000, 'a');
  // Varying every seventh character makes pieces joined out of order or with a gap fail the
  // comparison.
  for (std::size_t i = 0; i < v.size(); i += 7) v[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(insert_string(&list, "Title", v.c_str(), 0, nullptr), 0);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"Title", "Title~1", "Title~2"}));
  for (SElement *e = list.head(); e; e = e->Next) EXPECT_LE(e->Value.size(), 1023u);
  EXPECT_EQ(value_of(&list, "Title"), v);

  // A shorter value removes the continuation keys it no longer needs,
  // but not the keys of another base.
  insert_symbol(&list, "TitleX~1", "orphan", nullptr);
  ASSERT_EQ(insert_string(&list, "Title", "short", 0, nullptr), 0);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"Title", "TitleX~1"}));
  EXPECT_EQ(value_of(&list, "Title"), "short");

  ASSERT_EQ(insert_string(&list, "Title", v.c_str(), 0, nullptr), 0);
  // remove_string finds the base in mode 1 and removes it with all its continuations.
  ASSERT_EQ(remove_string(&list, "title"), 0);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"TitleX~1"}));
}

TEST(RylioStrings, ValueLengthsAroundThePieceSize) {
  for (std::size_t len :
       {0u, 1u, 1019u, 1020u, 1021u, 1022u, 1023u, 1024u, 1025u, 2042u, 2043u, 4096u}) {
    SymbolList list;
    std::string v(len, 'v');
    ASSERT_EQ(insert_string(&list, "Key", v.c_str(), 0, nullptr), 0) << len;
    std::size_t pieces = list.size();
    // Each piece carries up to 1021 raw characters, so the count rounds len/1021 up, with one
    // element even for the empty value: 1022 gives 2042/1021 = 2, 2042 gives 3062/1021 = 2 and
    // 2043 gives 3063/1021 = 3.
    EXPECT_EQ(pieces, len == 0 ? 1u : (len + 1020) / 1021) << len;
    EXPECT_EQ(value_of(&list, "Key"), v) << len;
  }
}

// Random values drawn from characters that need escapes or quotes must survive the list and a
// header file; the fixed seed makes each run draw the same values.
TEST(RylioStrings, EscapedCharactersRoundTripThroughAHeaderFile) {
  std::mt19937 rng(12345);
  const char alphabet[] = "ab ;{}\\\"\t\r\n~=#xyz";
  for (int round = 0; round < 40; ++round) {
    std::string v;
    std::size_t len = rng() % 2600;
    for (std::size_t i = 0; i < len; ++i) v += alphabet[rng() % (sizeof alphabet - 1)];
    for (rulong width : {0u, 20u, 80u}) {
      SymbolList list;
      ASSERT_EQ(insert_string(&list, "Comment", v.c_str(), width, nullptr), 0);
      // Breaks come back as LF because \l decodes to LF, hence the comparison with
      // normalised_breaks.
      EXPECT_EQ(value_of(&list, "Comment"), normalised_breaks(v)) << round;
      for (SElement *e = list.head(); e; e = e->Next) {
        EXPECT_LE(e->Value.size(), 1023u);
        // No piece may contain a raw ; { or }, which the reader takes as structure of the header
        // text.
        EXPECT_EQ(e->Value.find_first_of(";{}"), std::string::npos);
      }
      File f(std::tmpfile());
      std::string text = write_header(&list, f.get());
      std::rewind(f.get());
      SymbolList back;
      ASSERT_EQ(check_start(f.get()), 0);
      // With 1 the reader takes every key; with 0 it stops before the first ordinary key, as
      // ReservedLevelStopsAtTheFirstOrdinaryKey shows.
      ASSERT_EQ(get_symbol_list(&back, f.get(), 1), 0) << text;
      EXPECT_EQ(keys_of(back), keys_of(list));
      EXPECT_EQ(value_of(&back, "Comment"), normalised_breaks(v))
          << "round " << round << " width " << width;
    }
  }
}

TEST(RylioStrings, LinesOfABrokenValueKeepTheWidth) {
  SymbolList list;
  std::string v;
  for (int i = 0; i < 60; ++i) v += "word" + std::to_string(i) + " ";
  ASSERT_EQ(insert_string(&list, "Comment", v.c_str(), 20, nullptr), 0);
  File f(std::tmpfile());
  std::string text = write_header(&list, f.get());
  // 3 skips the characters of header_begin so the scan starts at the first key.
  std::size_t start = 3;
  int continued = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\\') {
      EXPECT_LE(line.size(), 20u) << line;
      ++continued;
    }
    start = end + 2;
  }
  EXPECT_GT(continued, 10);
  std::rewind(f.get());
  SymbolList back;
  ASSERT_EQ(check_start(f.get()), 0);
  ASSERT_EQ(get_symbol_list(&back, f.get(), 1), 0);
  EXPECT_EQ(value_of(&back, "Comment"), value_of(&list, "Comment"));
  // The value ends in a blank, which survives only because the encoder quoted it.
  EXPECT_EQ(value_of(&back, "Comment"), v) << "the trailing blank is quoted";
}

// A key holding a tilde takes a short value, but not one needing continuations; a refused value
// leaves the list unchanged.
TEST(RylioStrings, KeyWithTildeCannotTakeContinuations) {
  SymbolList list;
  EXPECT_EQ(insert_string(&list, "A~b", "short", 0, nullptr), 0);
  std::string v(2000, 'x');
  EXPECT_EQ(insert_string(&list, "A~b", v.c_str(), 0, nullptr), -1);
  EXPECT_EQ(value_of(&list, "A~b"), "short") << "a refused value leaves the list alone";
  std::string k64(64, 'k');
  // A 64-character key has no room left for "~1", so a long value under it is refused too.
  EXPECT_EQ(insert_string(&list, k64.c_str(), v.c_str(), 0, nullptr), -1);
}

TEST(RylioHeaderText, WriteThenReadHeadersAroundTheBlockSize) {
  // Header texts of 511, 512 and 513 bytes: one symbol "Key = value ;".
  for (std::size_t total : {511u, 512u, 513u}) {
    SymbolList list;
    // 17 bytes of framing: the 3 before the key, 6 for "Key = " (hence ValPos 9) and 8 after the
    // value for its terminator and the end marker.
    std::string v(total - 17, 'q');
    ASSERT_EQ(insert_symbol(&list, "Key", v.c_str(), nullptr), 0);
    EXPECT_EQ(netto_header_length(&list), total);
    File f(std::tmpfile());
    std::string text = write_header(&list, f.get());
    ASSERT_EQ(text.size(), total);
    SElement *e = list.head();
    EXPECT_EQ(text.substr(e->KeyPos, 3), "Key");
    EXPECT_EQ(e->ValPos, 9);
    EXPECT_EQ(text.substr(e->ValPos, e->ValLen), v);
    std::rewind(f.get());
    SymbolList back;
    ASSERT_EQ(check_start(f.get()), 0);
    ASSERT_EQ(get_symbol_list(&back, f.get(), 1), 0);
    // After reading, the stream stands right after the end marker.
    EXPECT_EQ(std::ftell(f.get()), static_cast<long>(total)) << "stream after the end marker";
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.head()->Value, v);
    EXPECT_EQ(back.head()->KeyPos, 3);
    EXPECT_EQ(back.head()->ValPos, 9);
  }
}

// Lines starting with # are comments, a piece without '=' is skipped, blanks around keys and
// values are trimmed, a repeated key keeps its last value, a bare LF counts as a break, and
// reading stops after the end marker.
TEST(RylioHeaderText, ReaderSkipsCommentsAndLinesWithoutSeparator) {
  const std::string text =
      "\r\n{\r\n"
      "#comment = not a key ;\r\n"
      "Title = first ;\r\n"
      "junk text ;\r\n"
      "   Dim_1 =\r\n  5 ;\r\n"
      "Tab\tKey   = spaced  value  ;\r\n"
      "Title = second ;;\r\n"
      "Empty = ;\n"
      "\r\n}\n"
      "after";
  File f = stream_with(text);
  SymbolList list;
  ASSERT_EQ(check_start(f.get()), 0);
  ASSERT_EQ(get_symbol_list(&list, f.get(), 1), 0);
  EXPECT_EQ(keys_of(list), (std::vector<std::string>{"Dim_1", "Empty", "Tab Key  ", "Title"}));
  EXPECT_EQ(value_of(&list, "Title"), "second");
  EXPECT_EQ(value_of(&list, "Dim_1"), "5");
  // The key is found without blanks because mode 1 ignores them.
  EXPECT_EQ(value_of(&list, "TabKey"), "spaced  value");
  EXPECT_EQ(value_of(&list, "Empty"), "");
  SElement *e = nullptr;
  ASSERT_EQ(search_symbol(&list, "Dim_1", &e), 0);
  EXPECT_EQ(text.substr(e->KeyPos, 5), "Dim_1");
  EXPECT_EQ(text[e->ValPos], '5');
  char rest[8] = {};
  ASSERT_EQ(std::fread(rest, 1, 5, f.get()), 5u);
  EXPECT_STREQ(rest, "after");
}

// With level 0 only reserved keys, matched regardless of case, are read, and the stream is left at
// the start of the first ordinary key.
TEST(RylioHeaderText, ReservedLevelStopsAtTheFirstOrdinaryKey) {
  const std::string text =
      "{\r\nRYL_DataBlockID = 1.Image.Psd ;\r\nryl_binarysize = 512 ;\r\n"
      "Title = x ;\r\n\r\n}\n";
  File f = stream_with(text);
  SymbolList list;
  ASSERT_EQ(check_start(f.get()), 0);
  ASSERT_EQ(get_symbol_list(&list, f.get(), 0), 0);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(std::ftell(f.get()), static_cast<long>(text.find("Title")));
}

// check_start returns 0 when only line breaks precede '{', 1 for any other character before it
// (two CRs included), -1 on an empty stream and -2 for a NUL.
TEST(RylioHeaderText, StartAndEndMarkers) {
  struct Case {
    const char *text;
    int start;
  } starts[] = {
      {"{", 0}, {"\r\n{", 0}, {"\n{", 0}, {"", -1}, {"x{", 1}, {"\r\r{", 1},
  };
  for (const auto &c : starts) {
    File f = stream_with(c.text);
    EXPECT_EQ(check_start(f.get()), c.start) << c.text;
  }
  {
    // The explicit length is needed because a literal "\0" would make an empty string.
    File f = stream_with(std::string("\0", 1));
    EXPECT_EQ(check_start(f.get()), -2);
  }
  struct EndCase {
    std::string text;
    int end;
    int next;
  } ends[] = {
      {"}\n", 0, EOF}, {"}\r\nX", 0, 'X'}, {"}x", 1, 'x'}, {"}\rx", 1, 'x'},
      {"x", 1, 'x'},   {"", -1, EOF},      {"}", -1, EOF},
  };
  // check_end returns 0 and consumes a '}' followed by LF or CR LF, returns 1 leaving the next
  // character unread otherwise, and -1 at end of stream.
  for (const auto &c : ends) {
    File f = stream_with(c.text);
    EXPECT_EQ(check_end(f.get()), c.end) << c.text;
    EXPECT_EQ(std::getc(f.get()), c.next) << c.text;
  }
}

// Each damaged text must make get_symbol_list return -1 and print a message containing the
// expected words; the empty message of the last case, a header with no end marker, matches any
// output.
TEST(RylioHeaderText, DamagedHeadersFailWithoutCrashing) {
  struct Case {
    std::string text;
    const char *message;
  } cases[] = {
      {"{\r\nKey = v ;\r\n}x", "end marker"},
      {"{\r\nKey = v ;\r\nNoSep", "separator '=' not found"},
      {"{\r\nKey = v ;\r\nBad }= x;", "separator '=' not found"},
      {"{\r\nKey = unterminated", "terminator ';' not found"},
      {std::string("{\r\nKey = a\0b ;", 13), "terminator ';' not found"},
      {"{\r\nKey = v ;\r\n", ""},
  };
  for (const auto &c : cases) {
    File f = stream_with(c.text);
    SymbolList list;
    ASSERT_EQ(check_start(f.get()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_symbol_list(&list, f.get(), 1), -1) << c.text;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.message), std::string::npos) << c.text << " gave " << err;
  }
}

// Reading from a file cuts keys to 64 characters and values to 2048 and goes on with the next
// symbol.
TEST(RylioHeaderText, LongValuesAndKeysInAFileAreCut) {
  std::string key(80, 'K');
  std::string text = "{\r\n" + key + " = " + std::string(3000, 'v') +
                     " ;\r\n"
                     "Next = 1 ;\r\n\r\n}\n";
  File f = stream_with(text);
  SymbolList list;
  ASSERT_EQ(check_start(f.get()), 0);
  ASSERT_EQ(get_symbol_list(&list, f.get(), 1), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.head()->Key, std::string(64, 'K'));
  EXPECT_EQ(list.head()->Value, std::string(2048, 'v'));
  EXPECT_EQ(value_of(&list, "Next"), "1");
}

TEST(RylioHeaderText, PutSymbolReportsAFailedWrite) {
  File f(std::fopen("/dev/full", "w"));
  if (!f) GTEST_SKIP() << "no /dev/full";
  // Without buffering the write fails inside put_symbol itself rather than at a later flush.
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  SymbolList list;
  SElement *e = nullptr;
  insert_symbol(&list, "Key", "Value", &e);
  std::int64_t pos = 0;
  const char *step = nullptr;
  EXPECT_EQ(put_symbol(f.get(), e, &pos, &step), -1);
  EXPECT_STREQ(step, "line");
}
