/*
 * Exercises the named-header API end to end, from per-element counters and walk order to copying a
 * block through files and printing listings. The headers live in one process-wide list, so the
 * fixture resets shared state after every test. Several tests preset err and status to -7, so a
 * call that never writes them cannot pass.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"

namespace {

class NamedHeaderTest : public testing::Test {
 protected:
  // Runs after each test so that headers and the general-block setting do not carry into the next
  // test; ryl_general_block(0) undoes the 1 set by the copy test.
  void TearDown() override {
    ryl_free_all();
    ryl_general_block(0);
  }
};

TEST_F(NamedHeaderTest, StatisticsCountKeyAndValueChanges) {
  int err, status;
  ryl_new_header("i1");
  // Title gets the same text ten times, giving KeyUpdateCount 10 but ValueUpdateCount 1. Time gets
  // "0".."9", all different, giving ValueUpdateCount 10.
  for (int i = 0; i < 10; ++i) {
    ryl_add_header_element("i1", "Title", "same", &err, &status);
    ryl_add_header_element("i1", "Time", std::to_string(i).c_str(), &err, &status);
  }
  EXPECT_EQ(ryl_stat_header_element("i1", "Title", "KeyUpdateCount", &err, &status), 10u);
  EXPECT_EQ(ryl_stat_header_element("i1", "Title", "ValueUpdateCount", &err, &status), 1u);
  EXPECT_EQ(ryl_stat_header_element("i1", "Time", "ValueUpdateCount", &err, &status), 10u);
  EXPECT_EQ(ryl_stat_header_element("i1", "Title", "MaxValLen", &err, &status), 4u);
  // An element that does not exist gives 0, and the status checked next is still success.
  EXPECT_EQ(ryl_stat_header_element("i1", "Nothing", "MaxValLen", &err, &status), 0u);
  EXPECT_EQ(status, status_success);
  // "Invalid" sits at index 0 of the stat names, which the lookup never tries, so it is rejected.
  ryl_stat_header_element("i1", "Title", "Invalid", &err, &status);
  EXPECT_EQ(err, CouldNotFindStatParamKey);
  EXPECT_EQ(ryl_search_header_element("none", "Title", nullptr, &err, &status), 0);
  EXPECT_EQ(err, CouldNotFindHeaderKey);
}

TEST_F(NamedHeaderTest, WalkFollowsTheKeyOrder) {
  int err, status;
  ryl_new_header("h");
  // The keys are added out of order. The walk must still return them in ascending order and stop
  // when the key comes back null.
  for (const char *k : {"Zeta", "Title", "Dim_1", "ByteOrder"})
    ryl_add_header_element("h", k, "v", &err, &status);
  std::vector<std::string> keys;
  const char *k = nullptr, *v = nullptr;
  ryl_first_header_element("h", &k, &v, &err, &status);
  while (k) {
    keys.push_back(k);
    ryl_next_header_element("h", &k, &v, &err, &status);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ByteOrder", "Dim_1", "Title", "Zeta"}));
}

TEST_F(NamedHeaderTest, CopiesBlockOverGeneralAndSkipsReservedKeys) {
  testsupport::TempDir dir;
  ryl_general_block(1);
  int err, status;
  std::string in = dir.file("in.ryl"), out = dir.file("out.ryl");
  int s = ryl_open_data_file(in.c_str(), "new", &err, &status);
  ryl_write_header_string(s, 0, 0, "Dummy", "-1", &err, &status);
  ryl_write_header_string(s, 0, 0, "Title", "general", &err, &status);
  ryl_write_header_string(s, 1, 1, "Title", "block", &err, &status);
  ryl_close_data_file(s, &err, &status);

  s = ryl_open_data_file(in.c_str(), "read", &err, &status);
  ryl_new_header("i1");
  // Reading block 1 adds the general block's symbols first and then the block's own. Title
  // therefore ends as "block", Dummy, written only at 0,0, is still copied, and the reserved
  // identification key is not.
  EXPECT_EQ(ryl_read_header(s, 1, 1, "i1", &err, &status), 1);
  EXPECT_EQ(status, status_success);
  const char *v = nullptr;
  EXPECT_EQ(ryl_search_header_element("i1", "Title", &v, &err, &status), 1);
  EXPECT_STREQ(v, "block");
  EXPECT_EQ(ryl_search_header_element("i1", "Dummy", &v, &err, &status), 1);
  EXPECT_EQ(ryl_search_header_element("i1", "RYL_DataBlockID", &v, &err, &status), 0);
  // An absent block returns 0, unlike other read failures, with CouldNotFindHeader as the error.
  EXPECT_EQ(ryl_read_header(s, 5, 1, "i1", &err, &status), 0);
  EXPECT_EQ(err, CouldNotFindHeader);
  ryl_close_data_file(s, &err, &status);

  ryl_general_block(0);
  int o = ryl_open_data_file(out.c_str(), "new", &err, &status);
  EXPECT_EQ(ryl_write_header(o, 4, 1, "i1", &err, &status), 1);
  ryl_close_data_file(o, &err, &status);
  o = ryl_open_data_file(out.c_str(), "read", &err, &status);
  EXPECT_EQ(ryl_read_header_string(o, 4, 1, "Title", &v, &err, &status), 1);
  EXPECT_STREQ(v, "block");
  // The writer's own identification replaces the copied one.
  EXPECT_EQ(ryl_read_header_string(o, 4, 1, "Image", &v, &err, &status), 1);
  EXPECT_STREQ(v, "4");
  ryl_close_data_file(o, &err, &status);
}

// Every call that takes a header name reports CouldNotFindHeaderKey (status
// error, result 0) for a name that was never created or was freed.
TEST_F(NamedHeaderTest, UnknownNamesAreReportedByEveryCall) {
  // A freed name must behave exactly like one that was never created.
  ryl_new_header("freed");
  ASSERT_EQ(ryl_free_header("freed"), 1);
  struct Case {
    const char *name;
    // Each call is wrapped to return long, so the unsigned stat result fits the same table.
    std::function<long(const char *, int *, int *)> call;
  } cases[] = {
      {"ryl_write_header",
       [](const char *h, int *e, int *st) { return long{ryl_write_header(0, 1, 1, h, e, st)}; }},
      {"ryl_first_header_element",
       [](const char *h, int *e, int *st) {
         const char *k = nullptr, *v = nullptr;
         return long{ryl_first_header_element(h, &k, &v, e, st)};
       }},
      {"ryl_next_header_element",
       [](const char *h, int *e, int *st) {
         const char *k = nullptr, *v = nullptr;
         return long{ryl_next_header_element(h, &k, &v, e, st)};
       }},
      {"ryl_search_header_element",
       [](const char *h, int *e, int *st) {
         const char *v = nullptr;
         return long{ryl_search_header_element(h, "Title", &v, e, st)};
       }},
      {"ryl_add_header_element",
       [](const char *h, int *e, int *st) {
         return long{ryl_add_header_element(h, "Title", "x", e, st)};
       }},
      {"ryl_delete_header_element",
       [](const char *h, int *e, int *st) {
         return long{ryl_delete_header_element(h, "Title", e, st)};
       }},
      {"ryl_stat_header_element",
       [](const char *h, int *e, int *st) {
         return static_cast<long>(ryl_stat_header_element(h, "Title", "MaxValLen", e, st));
       }},
  };
  for (const char *name : {"never", "freed"})
    for (const Case &c : cases) {
      // Preset to -7, so a call that never writes err or status fails the checks below.
      int err = -7, status = -7;
      EXPECT_EQ(c.call(name, &err, &status), 0) << c.name << " " << name;
      EXPECT_EQ(err, CouldNotFindHeaderKey) << c.name << " " << name;
      EXPECT_EQ(status, status_error) << c.name << " " << name;
    }
  // Writing history lines returns 1 after a failed element; the failure is
  // in the error value and status.
  ryl_history_new("hist");
  ryl_history_argv("hist", "prog");
  int err = -7, status = -7;
  EXPECT_EQ(ryl_history_write_header("freed", "hist", &err, &status), 1);
  EXPECT_EQ(err, CouldNotFindHeaderKey);
  EXPECT_EQ(status, status_error);
}

TEST_F(NamedHeaderTest, DeletingElements) {
  struct Case {
    const char *name;
    const char *key;  // key to delete
    std::vector<std::string> left;
  } cases[] = {
      {"exact key", "Title", {"Dim_1", "Zeta"}},
      {"key compared without case and blanks", " title ", {"Dim_1", "Zeta"}},
      {"missing key is no error", "Absent", {"Dim_1", "Title", "Zeta"}},
      {"null key is no error", nullptr, {"Dim_1", "Title", "Zeta"}},
  };
  for (const Case &c : cases) {
    int err = -7, status = -7;
    // Calling ryl_new_header on the existing name empties it, so every case starts from the same
    // three keys.
    ryl_new_header("h");
    for (const char *k : {"Zeta", "Title", "Dim_1"})
      ryl_add_header_element("h", k, "v", &err, &status);
    // Delete returns 1 with success in every case, even for an absent or null key; the walk that
    // follows shows which keys remain.
    EXPECT_EQ(ryl_delete_header_element("h", c.key, &err, &status), 1) << c.name;
    EXPECT_EQ(err, RoutineSucceeded) << c.name;
    EXPECT_EQ(status, status_success) << c.name;
    std::vector<std::string> left;
    const char *k = nullptr, *v = nullptr;
    ryl_first_header_element("h", &k, &v, &err, &status);
    for (; k; ryl_next_header_element("h", &k, &v, &err, &status)) left.push_back(k);
    EXPECT_EQ(left, c.left) << c.name;
  }
}

TEST_F(NamedHeaderTest, NewEmptiesAndFreeIsSafeTwice) {
  int err = -7, status = -7;
  ASSERT_EQ(ryl_new_header("a"), 1);
  ASSERT_EQ(ryl_new_header("b"), 1);
  ryl_add_header_element("a", "Title", "x", &err, &status);
  // Creating an existing name again empties it.
  EXPECT_EQ(ryl_new_header("A"), 1);
  // Nothing is found in "a" because "A" named the same header and emptied it. The status stays
  // success since only the element is missing.
  EXPECT_EQ(ryl_search_header_element("a", "Title", nullptr, &err, &status), 0);
  EXPECT_EQ(status, status_success);
  EXPECT_EQ(ryl_new_header(nullptr), 0);

  EXPECT_EQ(ryl_free_header("a"), 1);
  EXPECT_EQ(ryl_free_header("a"), 0);  // already gone: nothing to do
  EXPECT_EQ(ryl_search_header_element("b", "Title", nullptr, &err, &status), 0);
  EXPECT_EQ(err, RoutineSucceeded);  // b is untouched
  // A null name frees every header, and doing it twice does no harm; afterwards even b is unknown.
  EXPECT_EQ(ryl_free_header(nullptr), 1);
  EXPECT_EQ(ryl_free_header(nullptr), 1);
  EXPECT_EQ(ryl_search_header_element("b", "Title", nullptr, &err, &status), 0);
  EXPECT_EQ(err, CouldNotFindHeaderKey);
}

TEST_F(NamedHeaderTest, AddingWithoutKeyOrValueIsRefused) {
  ryl_new_header("h");
  struct Case {
    const char *name, *key, *value;
  } cases[] = {{"no key", nullptr, "v"}, {"no value", "Title", nullptr}};
  for (const Case &c : cases) {
    int err = -7, status = -7;
    // insert_header_element refuses either null, and the add call reports that as
    // CouldNotInsertElement with an error status.
    EXPECT_EQ(ryl_add_header_element("h", c.key, c.value, &err, &status), 0) << c.name;
    EXPECT_EQ(err, CouldNotInsertElement) << c.name;
    EXPECT_EQ(status, status_error) << c.name;
  }
}

// Runs a listing into a string.
std::string listing(const std::function<void(FILE *)> &print) {
  char *text = nullptr;
  std::size_t len = 0;
  // open_memstream grows a malloc'd buffer. text and len are final only after fclose, and the
  // buffer is released with free.
  FILE *out = open_memstream(&text, &len);
  print(out);
  std::fclose(out);
  std::string s(text, len);
  std::free(text);
  return s;
}

TEST_F(NamedHeaderTest, ListingsShowValuesOrHowTheyChanged) {
  int err, status;
  ryl_new_header("h");
  ryl_add_header_element("h", "Title", "fixed", &err, &status);
  // Time is set twice with different values, so the plain stat listing hides it behind its longest
  // length, 3. Title, set once, still shows its value.
  ryl_add_header_element("h", "Time", "1", &err, &status);
  ryl_add_header_element("h", "Time", "100", &err, &status);
  ryl_new_header("other");
  // Elements print in ascending key order. "other" is left out because a name is given.
  EXPECT_EQ(listing([](FILE *f) { ryl_print_header(f, "h", 0, 0); }),
            "Header \"h\"\n   'Time' = '100'\n   'Title' = 'fixed'\n");
  EXPECT_EQ(listing([](FILE *f) { ryl_print_header_stat(f, "h", 0, 0); }),
            "Header \"h\"\n   'Time' = <value> (<=3 characters)\n   'Title' = 'fixed'\n");
  // The verbose listing shows lengths 1..3 for "1" then "100", and two sets that each changed the
  // value.
  EXPECT_EQ(listing([](FILE *f) { ryl_print_header_stat(f, "h", 0, 1); }),
            "Header \"h\"\n"
            "   'Time' = '100' (length 1..3, key set 2, value changed 2)\n"
            "   'Title' = 'fixed' (length 5..5, key set 1, value changed 1)\n");
  // A null name lists every header.
  const std::string all = listing([](FILE *f) { ryl_print_header(f, nullptr, 0, 0); });
  EXPECT_NE(all.find("Header \"h\""), std::string::npos) << all;
  EXPECT_NE(all.find("Header \"other\""), std::string::npos) << all;
}

}  // namespace
