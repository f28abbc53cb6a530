/*
 * Checks the filename routines against tables of texts and expected results, and against real
 * files in a scratch directory. EnvVar sets or clears a variable for one test and then puts the
 * old state back, so the $NAME cases do not depend on the environment the tests run in. str turns
 * a null result into "<null>", so failures and texts share one expected column. The file tests
 * build expectations from realpath and check that the working directory stays the same, and the
 * last test forks and reaps a child to get a process number that is gone.
 */
#include "rylpack/filename/filename.h"

#include "tests/scratch_dir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets an environment variable for the life of the object.
class EnvVar {
 public:
  // Records whether the variable existed and what it held, so the destructor can restore it or
  // remove it; a null value unsets it for the test.
  EnvVar(const char *name, const char *value) : name_(name) {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvVar() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
  }

 private:
  std::string name_, old_;
  bool had_ = false;
};

std::string str(const char *p) { return p ? p : "<null>"; }

// The expected result for '~', read apart from home_of; empty when the user database has no entry.
std::string my_home() {
  passwd *pw = getpwuid(getuid());
  return pw && pw->pw_dir ? pw->pw_dir : "";
}

// ASSERT_NE in a void helper returns only from the helper; the test that called it goes on.
void touch(const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  std::fclose(f);
}

}  // namespace

// Item 4 of a text with three commas, and item 1 of a text with none, are null; items between or
// after adjacent commas exist but are empty.
TEST(FilenameParameter, ItemsAfterCommas) {
  struct Case {
    const char *text;
    int parno;
    const char *expect;
  } cases[] = {
      {"img.ryl,1,10,2", 0, "img.ryl"},
      {"img.ryl,1,10,2", 1, "1"},
      {"img.ryl,1,10,2", 2, "10"},
      {"img.ryl,1,10,2", 3, "2"},
      {"img.ryl,1,10,2", 4, "<null>"},
      {"img.ryl,1,10,2", -1, "1,10,2"},
      {"img.ryl,,5", 1, ""},
      {"img.ryl,,5", 2, "5"},
      {"img.ryl,", 1, ""},
      {"img.ryl", 0, "img.ryl"},
      {"img.ryl", 1, "<null>"},
      {"img.ryl", -1, "<null>"},
      {"img.ryl,1", -2, "<null>"},
      // Commas before the last ']' belong to a bracketed header key.
      {"a[Title,2].ryl,3,4", 0, "a[Title,2].ryl"},
      {"a[Title,2].ryl,3,4", 1, "3"},
      {"a[Title,2].ryl,3,4", -1, "3,4"},
  };
  for (const auto &c : cases) {
    char buf[64];
    EXPECT_EQ(str(filename_parameter(buf, sizeof buf, c.text, c.parno)), c.expect)
        << c.text << " item " << c.parno;
  }
  // 4 bytes hold 3 characters and the terminator, so item 0 "abcdef" comes back as "abc".
  char small[4];
  EXPECT_EQ(str(filename_parameter(small, sizeof small, "abcdef,1", 0)), "abc");
  EXPECT_EQ(filename_parameter(small, sizeof small, nullptr, 0), nullptr);
}

TEST(FilenameEnv, SubstitutesVariablesHomesAndBraces) {
  // RYLTEST_UNSET is cleared explicitly, so the null case cannot pass or fail because of the
  // caller's environment.
  EnvVar data("RYLTEST_DATA", "/d/data");
  EnvVar unset("RYLTEST_UNSET", nullptr);
  const std::string home = my_home();
  struct Case {
    const char *text;
    std::string expect;
  } cases[] = {
      {"$RYLTEST_DATA/a.ryl", "/d/data/a.ryl"},
      {"${RYLTEST_DATA}x/a.ryl", "/d/datax/a.ryl"},
      {"$RYLTEST_DATA$RYLTEST_DATA", "/d/data/d/data"},
      {"$RYLTEST_DATA,1,10", "/d/data,1,10"},
      {"$RYLTEST_UNSET/a.ryl", "<null>"},
      {"${RYLTEST_DATA/a", "<null>"},
      {"cost$/a", "cost$/a"},
      {"${}", "$"},
      {"~/a.ryl", home + "/a.ryl"},
      {"a~b.ryl", "a~b.ryl"},
      {"~nosuchuser_rylpack/a", "<null>"},
      {"{abc}def", "abcdef"},
      {"x{a{b}c}y", "xa{b}cy"},
      {"x{ab/c}", "<null>"},
      {"x{ab", "<null>"},
      {"x}y", "<null>"},
  };
  for (const auto &c : cases) {
    char buf[256];
    EXPECT_EQ(str(env_subst(buf, sizeof buf, c.text)), c.expect) << c.text;
  }
  // ~root is checked only where a root entry exists; the expected value reads the same user
  // database.
  if (getpwnam("root")) {
    char buf[256];
    EXPECT_EQ(str(env_subst(buf, sizeof buf, "~root/x")),
              std::string(getpwnam("root")->pw_dir) + "/x");
  }
}

// A 100000-character value is cut by subst to 4095 and then by the 32-byte buffer to 31. A
// 20000-character variable name is cut to 4094 characters and names an unset variable. The long
// user name, cut the same way, loses its "/x" and names no user. A plain 10000-character text
// comes back as exactly 4095.
TEST(FilenameEnv, LongNamesAndValuesAreBounded) {
  std::string big(100000, 'v');
  EnvVar var("RYLTEST_BIG", big.c_str());
  char buf[32];
  std::string r = str(env_subst(buf, sizeof buf, "$RYLTEST_BIG/x"));
  EXPECT_EQ(r, std::string(31, 'v'));
  std::string longvar = "$" + std::string(20000, 'N');
  EXPECT_EQ(env_subst(buf, sizeof buf, longvar.c_str()), nullptr);
  std::string longuser = "~" + std::string(20000, 'u') + "/x";
  EXPECT_EQ(env_subst(buf, sizeof buf, longuser.c_str()), nullptr);
  char full[8192];
  std::string longtext(10000, 'a');
  EXPECT_EQ(std::strlen(env_subst(full, sizeof full, longtext.c_str())), 4095u);
}

// body and extension do no substitution, so "$X/a.Z" works with X unset; a dot in a directory
// ("run.1/img", "/d.x/a") is never an extension.
TEST(FilenameParts, PathNameBodyExtensionBase) {
  EnvVar data("RYLTEST_DATA", "/d/data");
  struct Case {
    char *(*fn)(char *, std::size_t, const char *);
    const char *name, *text, *expect;
  } cases[] = {
      {filename_unix, "unix", "a\\b\\c.ryl,1,2", "a/b/c.ryl"},
      {filename_unix, "unix", "$RYLTEST_DATA/c.ryl,1", "/d/data/c.ryl"},
      {filename_path, "path", "a.ryl", "./"},
      {filename_path, "path", "/d/a.ryl", "/d/"},
      {filename_path, "path", "$RYLTEST_DATA/a.ryl", "/d/data/"},
      {filename_terminate_path, "terminate", "", "./"},
      {filename_terminate_path, "terminate", "/d", "/d/"},
      {filename_terminate_path, "terminate", "/d/", "/d/"},
      {filename_name, "name", "/d/a.ryl,1,3", "a.ryl"},
      {filename_name, "name", "a.ryl", "a.ryl"},
      {filename_body, "body", "a.ryl.gz", "a.ryl"},
      {filename_body, "body", "/d/a.ryl,1", "/d/a"},
      {filename_body, "body", "noext", "noext"},
      {filename_body, "body", "run.1/img", "run.1/img"},
      {filename_extension, "extension", "a.ryl.gz", ".gz"},
      {filename_extension, "extension", "noext", ""},
      {filename_extension, "extension", "run.1/img", ""},
      {filename_extension, "extension", "$X/a.Z", ".Z"},
      {filename_base, "base", "/d/a.ryl.gz,1", "a.ryl"},
      {filename_base, "base", "/d.x/a", "a"},
  };
  for (const auto &c : cases) {
    char buf[128];
    EXPECT_EQ(str(c.fn(buf, sizeof buf, c.text)), c.expect) << c.name << " of " << c.text;
  }
  EXPECT_EQ(filename_has_path("a/b"), 1);
  EXPECT_EQ(filename_has_path("ab"), 0);
  EXPECT_EQ(filename_has_pattern("img%%.ryl"), 1);
  EXPECT_EQ(filename_has_pattern("img.ryl"), 0);
  EXPECT_EQ(filename_has_pattern(nullptr), 0);
  EXPECT_STREQ(filename_version(), "filename : V1.15 Tessmor 2015-11-26");
}

// -2147483647 - 1 avoids a literal outside int range; in twelve places its digits fill
// "002147483648", and the sign then turns the first place into '-'.
TEST(FilenamePattern, NumbersFillThePercentRun) {
  struct Case {
    const char *pattern;
    rlong number;
    const char *expect;
  } cases[] = {
      {"img%%%%.ryl", 17, "img0017.ryl"},
      {"img%%%%.ryl", 123456, "img3456.ryl"},
      {"img%%%%.ryl", -5, "img-005.ryl"},
      {"img%%%%.ryl", 0, "img0000.ryl"},
      {"img.ryl", 5, "img.ryl"},
      {"a%b%c", 12, "a1b2c"},
      {"%", 7, "7"},
      {"%%%%%%%%%%%%", -2147483647 - 1, "-02147483648"},
  };
  for (const auto &c : cases) {
    char buf[64];
    EXPECT_EQ(str(filename_pattern(buf, sizeof buf, c.pattern, c.number)), c.expect)
        << c.pattern << " " << c.number;
  }
  char small[5];
  EXPECT_EQ(str(filename_pattern(small, sizeof small, "i%%%%%.ryl", 42)), "i042")
      << "the pattern is cut to fit first, then filled";
}

TEST(FilenameFiles, FullNamesExistenceAndComparison) {
  // filename_full resolves links, so the expected names are built from the realpath of the scratch
  // directory rather than its given path.
  testsupport::TempDir dir;
  ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
  touch(dir.file("sub/a.ryl"));
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  const std::string base = real;
  // The working directory is saved to prove that resolving never changes it; it also gives the
  // expected full name of "rel.ryl".
  char cwd_before[4096];
  ASSERT_NE(getcwd(cwd_before, sizeof cwd_before), nullptr);

  char buf[4096];
  EXPECT_EQ(str(filename_full(buf, sizeof buf, (dir.path() + "/sub/../sub/a.ryl,1,2").c_str())),
            base + "/sub/a.ryl");
  EXPECT_EQ(str(filename_full(buf, sizeof buf, (dir.path() + "/sub/new.ryl").c_str())),
            base + "/sub/new.ryl")
      << "the file itself need not exist";
  // A missing directory fails, and so does a directory part that is a regular file.
  EXPECT_EQ(filename_full(buf, sizeof buf, (dir.path() + "/nodir/a.ryl").c_str()), nullptr);
  EXPECT_EQ(filename_full(buf, sizeof buf, (dir.path() + "/sub/a.ryl/x").c_str()), nullptr);
  EXPECT_EQ(str(filename_full(buf, sizeof buf, "/dev/null")), "/dev/null");
  EXPECT_EQ(str(filename_full(buf, sizeof buf, "/x.ryl")), "/x.ryl");
  EXPECT_EQ(str(filename_full(buf, sizeof buf, "rel.ryl")), std::string(cwd_before) + "/rel.ryl");
  char cwd_after[4096];
  ASSERT_NE(getcwd(cwd_after, sizeof cwd_after), nullptr);
  EXPECT_STREQ(cwd_before, cwd_after);

  EXPECT_EQ(filename_exists((dir.path() + "/sub/a.ryl").c_str()), 1);
  EXPECT_EQ(filename_exists((dir.path() + "/sub/A.ryl").c_str()), 0);
  EXPECT_EQ(filename_exists((dir.path() + "/sub/a.ry").c_str()), 0);
  EXPECT_EQ(filename_exists((dir.path() + "/nodir/a.ryl").c_str()), 0);
  // "sub" is listed by its parent, so a directory counts as existing.
  EXPECT_EQ(filename_exists((dir.path() + "/sub").c_str()), 1);

  EXPECT_EQ(filename_compare((dir.path() + "/sub/a.ryl").c_str(),
                             (dir.path() + "/sub/../sub/a.ryl,1").c_str()),
            0);
  EXPECT_NE(
      filename_compare((dir.path() + "/sub/a.ryl").c_str(), (dir.path() + "/sub/b.ryl").c_str()),
      0);
  // RYLTEST_UNSET_X is taken to be unset; both names fail to resolve and compare as empty.
  EXPECT_EQ(filename_compare((dir.path() + "/nodir/a").c_str(), "$RYLTEST_UNSET_X"), 0)
      << "two unresolvable names both count as empty";
}

// A file named after a process is kept unless that process is provably
// gone: made on this host, by a process that no longer runs (a reaped
// child), owned by this user.
TEST(Filename, LeftoverKeptUnlessItsProcessIsGoneOnThisHost) {
  char host[256];
  ASSERT_NE(filename_host(host, sizeof host), nullptr);
  EXPECT_GT(std::strlen(host), 0u);
  // A child that exits at once and has been reaped leaves a process number that is gone, unless
  // the system hands it out again.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  const unsigned me = geteuid();
  EXPECT_EQ(filename_leftover_kept(child, host, me), nullptr);
  EXPECT_STREQ(filename_leftover_kept(getpid(), host, me),
               "its process still runs (or its number was taken again)");
  EXPECT_STREQ(filename_leftover_kept(0, host, me),
               "its process still runs (or its number was taken again)");
  EXPECT_STREQ(filename_leftover_kept(child, "another-host", me), "it was made on another host");
  // me + 1 keeps host and process valid, so only the owner check can give a reason.
  EXPECT_STREQ(filename_leftover_kept(child, host, me + 1), "it belongs to another user");
}
