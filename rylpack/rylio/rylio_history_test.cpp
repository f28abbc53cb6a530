/*
 * Tests of the history blocks of rylio: named blocks that collect a program's arguments into one
 * line, and how that line passes through the History-N keys of headers. Arguments are added quoted
 * or unquoted, can be marked so trailing defaults drop out, and are cut at a fixed length. Other
 * tests check reading History keys from a file block or a named header, writing them to another,
 * freeing blocks by name or all at once, reporting failures through err and status, and the
 * printed listing.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"

namespace {

class HistoryTest : public testing::Test {
 protected:
  // Every test starts from empty tables, since blocks and headers created in one test would
  // otherwise be seen by the next.
  void TearDown() override { ryl_free_all(); }
};

// An argument is quoted when it is empty or holds a blank, parentheses, a star or brackets; "1.5"
// stays bare, and one already in quotes is kept as it is.
TEST_F(HistoryTest, ArgumentsAreQuotedWhereNeeded) {
  ASSERT_EQ(ryl_history_new("h"), 1);
  struct Case {
    const char *arg;
    const char *added;
  } cases[] = {
      {"a.ryl", "a.ryl"}, {"1.5", "1.5"},     {"x y", "\"x y\""}, {"", "\"\""},
      {"(1)", "\"(1)\""}, {"\"q\"", "\"q\""}, {"a*b", "\"a*b\""}, {"[Dummy]", "\"[Dummy]\""},
  };
  std::string expect;
  for (const auto &c : cases) {
    EXPECT_EQ(ryl_history_argv("h", c.arg), 1);
    if (!expect.empty()) expect += ' ';
    expect += c.added;
    EXPECT_EQ(ryl_history_argv_line("h"), expect) << c.arg;
  }
  // Adding to a block that was never created fails with 0 rather than creating it.
  EXPECT_EQ(ryl_history_argv("unknown", "x"), 0);
}

// The two "..." arguments are added after ryl_history_skip, and "in.ryl" after ryl_history_take.
TEST_F(HistoryTest, TrailingDefaultsAreDroppedFromTheShortForm) {
  ryl_history_new("h");
  ryl_history_take("h");
  ryl_history_argv("h", "in.ryl");
  ryl_history_skip("h");
  ryl_history_argv("h", "...");
  ryl_history_skip("h");
  ryl_history_argv("h", "...");
  // The copy is made before shortening, so "c" still holds all three arguments.
  ryl_history_copy("c", "h");
  ryl_history_argv_shorten("h");
  EXPECT_STREQ(ryl_history_argv_line("h"), "in.ryl");

  // A later argument that counts keeps the skipped ones before it.
  ryl_history_take("c");
  ryl_history_argv("c", "out.ryl");
  ryl_history_argv_shorten("c");
  // "out.ryl" follows the skipped "..." arguments, so shortening "c" keeps them: they are no
  // longer trailing.
  EXPECT_STREQ(ryl_history_argv_line("c"), "in.ryl ... ... out.ryl");
}

// Two words of 1500 characters and a blank make 3001 characters, which are cut to 2048.
TEST_F(HistoryTest, ArgumentLineIsCutAt2048Characters) {
  ryl_history_new("h");
  std::string word(1500, 'w');
  ryl_history_argv("h", word.c_str());
  ryl_history_argv("h", word.c_str());
  EXPECT_EQ(std::string(ryl_history_argv_line("h")).size(), 2048u);
}

TEST_F(HistoryTest, LinesPassFromInputToOutputHeader) {
  testsupport::TempDir dir;
  int err, status;
  std::string in = dir.file("in.ryl"), out = dir.file("out.ryl");
  int s = ryl_open_data_file(in.c_str(), "new", &err, &status);
  ryl_write_header_string(s, 1, 1, "History-1", "first run", &err, &status);
  ryl_write_header_string(s, 1, 1, "History-2", "second run", &err, &status);
  ryl_write_header_string(s, 2, 1, "Title", "no history", &err, &status);
  ryl_close_data_file(s, &err, &status);

  ryl_history_new("i0");
  ryl_history_argv("i0", "bandplus");
  ryl_history_argv("i0", "in.ryl");
  s = ryl_open_data_file(in.c_str(), "read", &err, &status);
  // Block 1 holds History-1 and History-2, so the next free key is History-3.
  EXPECT_EQ(ryl_read_header_history(s, 1, 1, "i0", &err, &status), 1);
  EXPECT_EQ(status, status_success);
  EXPECT_STREQ(ryl_history_current_key("i0"), "History-3");
  int o = ryl_open_data_file(out.c_str(), "new", &err, &status);
  // The output header gets the copied History-1 and History-2 plus the argument line under
  // History-3.
  EXPECT_EQ(ryl_write_header_history(o, 1, 1, "i0", &err, &status), 1);
  EXPECT_EQ(status, status_success);
  ryl_close_data_file(o, &err, &status);

  // Block 2 has no History keys, so reading it starts the count again at History-1.
  EXPECT_EQ(ryl_read_header_history(s, 2, 1, "i0", &err, &status), 1);
  EXPECT_STREQ(ryl_history_current_key("i0"), "History-1");
  ryl_close_data_file(s, &err, &status);

  o = ryl_open_data_file(out.c_str(), "read", &err, &status);
  const char *v = nullptr;
  ryl_read_header_string(o, 1, 1, "History-1", &v, &err, &status);
  EXPECT_STREQ(v, "first run");
  ryl_read_header_string(o, 1, 1, "History-3", &v, &err, &status);
  EXPECT_STREQ(v, "bandplus in.ryl");
  ryl_close_data_file(o, &err, &status);
}

TEST_F(HistoryTest, NamedHeadersHoldHistoryToo) {
  int err, status;
  ryl_new_header("copy");
  ryl_add_header_element("copy", "History-1", "made", &err, &status);
  ryl_history_new("i0");
  ryl_history_argv("i0", "prog");
  // The named header holds History-1, so the argument line goes under History-2.
  EXPECT_EQ(ryl_history_read_header("copy", "i0", &err, &status), 1);
  EXPECT_STREQ(ryl_history_current_key("i0"), "History-2");
  ryl_new_header("out");
  EXPECT_EQ(ryl_history_write_header("out", "i0", &err, &status), 1);
  const char *v = nullptr;
  EXPECT_EQ(ryl_search_header_element("out", "History-2", &v, &err, &status), 1);
  EXPECT_STREQ(v, "prog");
  EXPECT_EQ(ryl_search_header_element("out", "History-1", &v, &err, &status), 1);
  EXPECT_STREQ(v, "made");
}

TEST_F(HistoryTest, ArgumentsWithoutQuotesAreTakenAsTheyAre) {
  ASSERT_EQ(ryl_history_new("h"), 1);
  struct Case {
    const char *name, *arg, *added;
  } cases[] = {
      {"plain", "a.ryl", "a.ryl"}, {"blank inside", "x y", "x y"}, {"parentheses", "(1)", "(1)"},
      {"empty", "", ""},           {"null", nullptr, ""},          {"star", "a*b", "a*b"},
  };
  std::string expect;
  for (const auto &c : cases) {
    // A null argument adds nothing but still counts as an argument.
    EXPECT_EQ(ryl_history_argv_noquotes("h", c.arg), 1) << c.name;
    // A blank separates every argument from the line before it.
    if (!expect.empty()) expect += ' ';
    expect += c.added;
    EXPECT_EQ(ryl_history_argv_line("h"), expect) << c.name;
  }
  EXPECT_EQ(ryl_history_argv_noquotes("unknown", "x"), 0);
}

TEST_F(HistoryTest, FreeingBlocks) {
  for (const char *k : {"a", "b", "c"}) ASSERT_EQ(ryl_history_new(k), 1);
  EXPECT_EQ(ryl_history_free("B"), 1);  // names compare without case
  EXPECT_EQ(ryl_history_argv_line("b"), nullptr);
  EXPECT_EQ(ryl_history_argv("b", "x"), 0);
  EXPECT_EQ(ryl_history_free("b"), 0);  // twice: already gone
  EXPECT_NE(ryl_history_argv_line("a"), nullptr);
  // A fresh block that read no header has History-1 as its current key.
  EXPECT_STREQ(ryl_history_current_key("c"), "History-1");
  // A null name frees every block and reports 1 even when none is left.
  EXPECT_EQ(ryl_history_free(nullptr), 1);  // all
  EXPECT_EQ(ryl_history_free(nullptr), 1);
  EXPECT_EQ(ryl_history_argv_line("a"), nullptr);
  EXPECT_EQ(ryl_history_current_key("c"), nullptr);
}

TEST_F(HistoryTest, FailedWriteIsReportedThroughTheStatus) {
  ryl_history_new("h");
  ryl_history_argv("h", "prog");
  // Both values start at -7, so the checks show that the call wrote them.
  int err = -7, status = -7;
  // Stream 25 does not exist: the argument line cannot be written.
  EXPECT_EQ(ryl_write_header_history(25, 1, 1, "h", &err, &status), 1);
  EXPECT_EQ(err, InvalidStream);
  EXPECT_EQ(status, status_error);
  // An unknown history block is the one case with result 0.
  EXPECT_EQ(ryl_write_header_history(25, 1, 1, "none", &err, &status), 0);
  EXPECT_EQ(status, status_error);
}

TEST_F(HistoryTest, ListingAndDebugLines) {
  int err, status;
  ryl_new_header("in");
  ryl_add_header_element("in", "History-1", "first run", &err, &status);
  ryl_history_new("h");
  ryl_history_read_header("in", "h", &err, &status);
  ryl_history_argv("h", "prog");
  ryl_history_new("other");
  char *text = nullptr;
  std::size_t len = 0;
  // open_memstream collects the listing in memory; text and len are valid only after the stream is
  // closed.
  FILE *out = open_memstream(&text, &len);
  ryl_history_print(out, "h", 0, 0);
  // The last argument set to 1 adds one detail line after the same listing; block "other" is never
  // printed.
  ryl_history_print(out, "h", 0, 1);
  std::fclose(out);
  const std::string listing(text, len);
  std::free(text);
  const std::string plain =
      "History block \"h\" (current key History-2)\n"
      "  History-1 = first run\n"
      "  _argv_key = prog\n";
  EXPECT_EQ(listing, plain + plain + "    required = 1, shortlen = 4, size = 2049\n");

  // With debug on, creating a block reports its beginning and end.
  testing::internal::CaptureStdout();
  hist_debug(1);
  ryl_history_new("d");
  hist_debug(0);
  // With debug off again, creating "e" adds nothing to the captured output.
  ryl_history_new("e");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n ryl_history_new BEGIN\n\n ryl_history_new END\n");
}

}  // namespace
