// Runs stopped by a signal, leftovers of killed runs, and the closing
// summary line of every run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "src/band_test_util.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"
#include "vilopack/error/vilo_error.h"

namespace {

using bandtest::images_in;
using bandtest::pixels_of;
using bandtest::series_words;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::TempDir;




std::size_t count_of(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

std::string last_line(const std::string &text) {
  if (text.empty()) return "";
  const std::size_t end = text.back() == '\n' ? text.size() - 1 : text.size();
  const std::size_t start = text.rfind('\n', end - 1);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - (start + 1));
}

std::set<std::string> files_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

// A program run in dir whose standard output comes through a pipe, read
// line by line, and whose standard error goes to dir/stderr.txt. The pipe
// is made as small as the system allows: a program that runs ahead of the
// reader blocks once it is full, so that where it stands when a signal is
// sent depends on what was read, not on the machine's speed.
constexpr int kPipeSize = 4096;

class PipedRun {
 public:
  PipedRun(const std::string &name, const std::vector<std::string> &args, const std::string &dir,
           int ignored_signal = 0) {
    int fds[2];
    if (pipe(fds) != 0) return;
    if (fcntl(fds[1], F_SETPIPE_SZ, kPipeSize) < 0) {
      close(fds[0]);
      close(fds[1]);
      return;
    }
    testsupport::ProgramCommand command(name, args);
    const std::string err = dir + "/stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      if (chdir(dir.c_str()) != 0 || dup2(fds[1], STDOUT_FILENO) < 0 ||
          !std::freopen(err.c_str(), "w", stderr))
        _exit(127);
      // As from a terminal, whatever the test's own parent ignores (a job
      // in the background has SIGINT ignored).
      for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
      if (ignored_signal) signal(ignored_signal, SIG_IGN);
      command.exec();
      _exit(127);
    }
    close(fds[1]);
    in_ = fdopen(fds[0], "r");
  }
  ~PipedRun() {
    if (in_) std::fclose(in_);
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0 && in_; }
  pid_t pid() const { return pid_; }
  // Reads until the k-th line that starts with prefix; false at the end of
  // the output before it.
  bool read_until(const std::string &prefix, int k) {
    char line[4096];
    while (std::fgets(line, sizeof line, in_)) {
      out_ += line;
      if (std::strncmp(line, prefix.c_str(), prefix.size()) == 0 && --k == 0) return true;
    }
    return false;
  }
  // Reads the rest of the output and waits for the end: the wait status.
  int finish() {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in_)) > 0) out_.append(buf, n);
    int ws = 0;
    waitpid(pid_, &ws, 0);
    status_ = ws;
    return ws;
  }
  const std::string &out() const { return out_; }

 private:
  pid_t pid_ = -1;
  std::FILE *in_ = nullptr;
  std::string out_;
  int status_ = -1;
};

// The series of a stopped run holds far more images than a run can write
// ahead of its reader: each image prints more than 100 bytes, and the pipe
// (which the system may round up to a page) and the program's own buffer
// take only so much.
int series_length() {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  const int size = fcntl(fds[1], F_SETPIPE_SZ, kPipeSize);
  close(fds[0]);
  close(fds[1]);
  return size < 0 ? 0 : 2 * size / 100 + 100;
}

class StoppedRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    series_ = series_length();
    ASSERT_GT(series_, 0) << "no pipe of a chosen size";
    dir_ = new TempDir;
    auto w = run_program("band_series", {dir_->path(), std::to_string(series_), "16", "8"});
    ASSERT_EQ(w.exit_code, 0) << w.err;
    auto ref = run_program("bandplus", series_words("ref.ryl", series_), "", dir_->path());
    ASSERT_EQ(ref.exit_code, 0) << ref.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static TempDir *dir_;
  static int series_;
};
TempDir *StoppedRun::dir_ = nullptr;
int StoppedRun::series_ = 0;

TEST_F(StoppedRun, SignalBetweenImagesClosesTheOutputWithEveryImageWritten) {
  struct Case {
    int sig;
    const char *name;
    const char *out;
    int after;   // images announced before the signal is sent
    int second;  // a signal sent right after it, or 0
  } cases[] = {
      {SIGINT, "SIGINT", "int.ryl", 1, 0},
      {SIGINT, "SIGINT", "int.ryl.gz", 4, 0},
      {SIGTERM, "SIGTERM", "term.ryl", 7, 0},
      {SIGTERM, "SIGTERM", "term.rylgz", 2, 0},
      {SIGHUP, "SIGHUP", "hup.ryl.gz", 3, 0},
      // A second Ctrl-C (or a SIGTERM from a batch system) while the run
      // winds down changes neither the outcome nor the report.
      {SIGINT, "SIGINT", "twice.ryl.gz", 2, SIGINT},
      {SIGINT, "SIGINT", "then_term.ryl.gz", 5, SIGTERM},
  };
  const TempDir &dir = *dir_;
  std::set<std::string> expected = files_in(dir.path());
  expected.insert("stderr.txt");
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " into " + c.out);
    PipedRun run("bandplus", series_words(c.out, series_), dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Writing : ", c.after)) << run.out();
    kill(run.pid(), c.sig);
    if (c.second) kill(run.pid(), c.second);
    const int ws = run.finish();
    const std::string err = read_file(dir.file("stderr.txt"));
    // It ends by the signal after closing, so that a shell shows 128 + the
    // signal number and a loop in a script stops too.
    ASSERT_TRUE(WIFSIGNALED(ws)) << "exited with " << WEXITSTATUS(ws) << "\n" << err;
    EXPECT_EQ(WTERMSIG(ws), c.sig) << err;

    // Every image announced is in the file, bit for bit as in a whole run,
    // and no other.
    const auto written = static_cast<rlong>(count_of(run.out(), "Writing : "));
    EXPECT_GE(written, c.after);
    EXPECT_LT(written, series_) << "the run was not stopped";
    std::vector<rlong> want;
    for (rlong k = 1; k <= written; ++k) want.push_back(k);
    EXPECT_EQ(images_in(dir.file(c.out)), want);
    for (rlong k = 1; k <= written; ++k)
      ASSERT_EQ(pixels_of(dir.file(c.out), k), pixels_of(dir.file("ref.ryl"), k)) << k;

    const std::string n = std::to_string(written);
    EXPECT_NE(err.find(std::string(c.name) + " received: the run stops after the image in hand"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find(std::string("\nStopped by ") + c.name + ": " + c.out + " keeps the " + n +
                       " image(s) this run wrote, the last being image " + n +
                       "; a rerun from the next image completes the series\nStatus = " +
                       std::to_string(128 + c.sig) + " -- Stopped"),
              std::string::npos)
        << err;
    // Standard error ends with the hint naming the image a rerun starts from.
    const std::string next = std::to_string(written + 1);
    const std::string hint = std::string("\nhint: to complete the series, run the same command "
                                         "again into ") + c.out + " with image " + next +
                             " as the first image of input 1 (<i1fst> " + next + "); `rylinfo " +
                             c.out + "` lists the images it holds\n";
    EXPECT_TRUE(err.size() >= hint.size() && err.substr(err.size() - hint.size()) == hint) << err;
    EXPECT_EQ(err.find("MODULE"), std::string::npos) << err;
    EXPECT_EQ(count_of(err, " received: "), 1u) << err;
    EXPECT_EQ(last_line(run.out()).rfind("bandplus: images written " + n +
                                             ", skipped as missing 0, failed 0, output " + c.out +
                                             ", ",
                                         0),
              0u)
        << run.out();

    // Nothing but the output is new: no temporary file, no scratch copy.
    expected.insert(c.out);
    EXPECT_EQ(files_in(dir.path()), expected);
  }
}

TEST_F(StoppedRun, IgnoredHangupStaysIgnored) {
  // nohup starts a program with SIGHUP ignored: the run goes on to the end.
  const TempDir &dir = *dir_;
  PipedRun run("bandplus", series_words("nohup.ryl.gz", 20), dir.path(), SIGHUP);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.read_until("Writing : ", 2)) << run.out();
  kill(run.pid(), SIGHUP);
  const int ws = run.finish();
  const std::string err = read_file(dir.file("stderr.txt"));
  ASSERT_TRUE(WIFEXITED(ws)) << "ended by signal " << WTERMSIG(ws);
  EXPECT_EQ(WEXITSTATUS(ws), 0) << err;
  EXPECT_EQ(images_in(dir.file("nohup.ryl.gz")).size(), 20u);
}

// ------------------------------------------ leftovers of a killed compression

std::string this_host() {
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  return host;
}

// A process number that is no longer in use: a child that has ended and
// been waited for.
long gone_pid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return static_cast<long>(pid);
}

TEST(KilledCompression, NextRunNamesLeftoversAndRemovesOnlyThoseOfGoneProcesses) {
  TempDir dir;
  auto w = run_program("band_series", {dir.path(), "3", "8", "6"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  const std::string host = this_host();
  struct Case {
    std::string name;
    bool named, removed;
  } cases[] = {
      {"out.ryl.gz." + std::to_string(gone_pid()) + "@" + host + ".aB3dE9", true, true},
      // This test process runs: its file may be in use.
      {"out.ryl.gz." + std::to_string(static_cast<long>(getpid())) + "@" + host + ".Xy7Zw1", true,
       false},
      {"out.ryl.gz." + std::to_string(gone_pid()) + "@elsewhere.example.Qq1Rr2", true, false},
      // The bare mkstemp suffix of earlier versions: whose it is cannot be told.
      {"out.ryl.gz.Zz9Yy8", true, false},
      // Names of other files.
      {"out.ryl.gz.bak", false, false},
      {"out.ryl.gz.12@" + host + ".toolongsuffix", false, false},
      {"other.ryl.gz." + std::to_string(gone_pid()) + "@" + host + ".aB3dE9", false, false},
  };
  for (const auto &c : cases) testsupport::write_file(dir.file(c.name), "partly compressed");
  auto r = run_program("bandplus", series_words("out.ryl.gz", 3), "", dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(images_in(dir.file("out.ryl.gz")).size(), 3u);
  for (const auto &c : cases) {
    EXPECT_EQ(r.err.find(c.name) != std::string::npos, c.named) << c.name << "\n" << r.err;
    EXPECT_EQ(std::filesystem::exists(dir.file(c.name)), !c.removed) << c.name;
  }
  EXPECT_NE(r.err.find("WARNING: removed " + dir.file(cases[0].name) +
                       ", the temporary file of a run"),
            std::string::npos)
      << r.err;
}

// ------------------------------------------------------ the closing summary

TEST(ClosingSummary, EveryRunEndsWithOneLineOfCounts) {
  TempDir dir;
  auto w = run_program("band_series", {dir.path(), "3", "8", "6"});
  ASSERT_EQ(w.exit_code, 0) << w.err;
  const auto with = [](std::vector<std::string> options, const std::string &out) {
    for (const auto &word : series_words(out, 3)) options.push_back(word);
    return options;
  };
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string line;  // the last line of standard output, but for the time
  } cases[] = {
      {with({}, "a.ryl"), 0,
       "bandplus: images written 3, skipped as missing 0, failed 0, output a.ryl, "},
      // Input 2 runs along with input 1 but holds image 1 only.
      {with({"-i2inc", "1"}, "b.ryl"), 0,
       "bandplus: images written 1, skipped as missing 2, failed 0, output b.ryl, "},
      // Into an output that holds the images already: the first one fails.
      {with({}, "a.ryl"), ImageProtected,
       "bandplus: images written 0, skipped as missing 0, failed 1, output a.ryl, "},
      // A failing option ends the run before the output is named: none is
      // named, not the built-in default.
      {with({"-pmin", "1x"}, "c.ryl"), Failed & 0xff,
       "bandplus: images written 0, skipped as missing 0, failed 0, output -, "},
      {with({"-rwo1", "5"}, "c.ryl"), NoOption,
       "bandplus: images written 0, skipped as missing 0, failed 0, output -, "},
  };
  for (const auto &c : cases) {
    auto r = run_program("bandplus", c.args, "", dir.path());
    EXPECT_EQ(r.exit_code, c.code) << c.line << "\n" << r.err;
    const std::string last = last_line(r.out);
    EXPECT_EQ(last.rfind(c.line, 0), 0u) << last;
    EXPECT_EQ(last.substr(last.size() - 2), " s") << last;
    EXPECT_EQ(count_of(r.out, "bandplus: images written"), 1u) << r.out;
  }
}

}  // namespace

// Threads change nothing but the time. With two, the next input image is
// read ahead and each output image is written behind the next one (its
// messages held meanwhile). One thread and two write the same
// bytes and print the same log over a series with missing images, with
// images added up, with input 2 changing image by image, with variances and
// with a geometry that integrates input 1 over its pixels; and a run with
// two threads killed in the middle and resumed gives every image as a run
// with one thread does.
class Threads : public testing::Test {
 protected:
  void SetUp() override {
    // Images of 256 x 256 floats (256 KiB): large enough for an output
    // image to be written behind the next one with two threads.
    ASSERT_EQ(run_program("band_series", {dir.path(), "10", "256", "256"}).exit_code, 0);
    // gaps.ryl: input 1 without its images 4 and 7.
    int err = 0, status = 0;
    const int f = ryl_open_data_file(dir.file("gaps.ryl").c_str(), "new", &err, &status);
    ASSERT_GE(f, 0);
    const rlong dim[] = {2, 256, 256};
    for (rlong k = 1; k <= 10; ++k) {
      if (k == 4 || k == 7) continue;
      std::vector<float> v = pixels_of(dir.file("input1.ryl"), k);
      ASSERT_EQ(v.size(), 256u * 256u);
      ryl_write_header_float(f, k, 1, "Dummy", -1.0f, &err, &status);
      ryl_write_data(f, k, 1, dim, v.data(), MFloat, &err, &status);
      ASSERT_EQ(status, 0);
    }
    ryl_close_data_file(f, &err, &status);
    ASSERT_EQ(status, 0);
    for (const char *sub : {"t1", "t2"}) std::filesystem::create_directory(dir.file(sub));
  }
  void TearDown() override { unsetenv("BANDTOOLS_THREADS"); }

  // A run in dir/t<threads> with the given number of threads.
  testsupport::ProgramResult run_with(int threads, const std::vector<std::string> &words) {
    setenv("BANDTOOLS_THREADS", std::to_string(threads).c_str(), 1);
    return run_program("bandplus", words, "", dir.file("t" + std::to_string(threads)));
  }
  // Standard output without the run time at the end of its last line.
  static std::string timeless(const std::string &out) {
    const std::size_t comma = out.rfind(", ");
    return comma == std::string::npos ? out : out.substr(0, comma);
  }

  TempDir dir;
};

TEST_F(Threads, OneAndTwoWriteTheSameBytesAndTheSameLog) {
  const auto words = [](const char *in1, const char *in2, std::vector<std::string> options) {
    std::vector<std::string> w = std::move(options);
    for (const std::string &x : {std::string("../") + in1, std::string("../") + in2,
                                 std::string("out.ryl"), std::string("1"), std::string("10"),
                                 std::string("1"), std::string("1"), std::string("-1"),
                                 std::string("="), std::string("="), std::string("1"),
                                 std::string("0"), std::string("1"), std::string("0"),
                                 std::string("1"), std::string("0")})
      w.push_back(x);
    return w;
  };
  const struct {
    const char *what;
    std::vector<std::string> words;
  } cases[] = {
      {"missing images", words("gaps.ryl", "input2.ryl", {"-row1", "10", "-row2", "20"})},
      {"three images added up", words("gaps.ryl", "input2.ryl", {"-add", "3"})},
      {"input 2 following input 1", words("input1.ryl", "input1.ryl", {"-i2inc", "1"})},
      {"variances", words("gaps.ryl", "input2.ryl", {"+var"})},
      {"input 1 integrated", words("input1.ryl", "input2.ryl", {"-i1off", "0.5", "-0.25"})},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto one = run_with(1, c.words);
    auto two = run_with(2, c.words);
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(two.exit_code, one.exit_code) << two.err;
    EXPECT_EQ(two.err, one.err);
    EXPECT_EQ(timeless(two.out), timeless(one.out));
    const std::string bytes = read_file(dir.file("t1/out.ryl"));
    EXPECT_GT(bytes.size(), 256u * 256u * 4u);
    EXPECT_TRUE(read_file(dir.file("t2/out.ryl")) == bytes) << "the outputs differ";
    std::filesystem::remove(dir.file("t1/out.ryl"));
    std::filesystem::remove(dir.file("t2/out.ryl"));
  }
}

TEST_F(Threads, ARunKilledAndResumedWithTwoGivesTheImagesOfOne) {
  const int series = series_length();
  ASSERT_GT(series, 0);
  TempDir big;
  ASSERT_EQ(
      run_program("band_series", {big.path(), std::to_string(series), "256", "256"}).exit_code, 0);
  setenv("BANDTOOLS_THREADS", "1", 1);
  ASSERT_EQ(run_program("bandplus", series_words("one.ryl", series), "", big.path()).exit_code, 0);

  setenv("BANDTOOLS_THREADS", "2", 1);
  {
    PipedRun run("bandplus", series_words("two.ryl", series), big.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.read_until("Writing : ", 3)) << run.out();
    kill(run.pid(), SIGKILL);
    const int ws = run.finish();
    ASSERT_TRUE(WIFSIGNALED(ws));
  }
  const std::vector<rlong> kept = images_in(big.file("two.ryl"));
  ASSERT_GE(kept.size(), 3u);
  ASSERT_LT(kept.size(), static_cast<std::size_t>(series)) << "the run was not stopped";
  std::vector<std::string> again = series_words("two.ryl", series);
  again[3] = std::to_string(kept.back() + 1);  // <i1fst>
  auto resumed = run_program("bandplus", again, "", big.path());
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  std::vector<rlong> all;
  for (rlong k = 1; k <= series; ++k) all.push_back(k);
  ASSERT_EQ(images_in(big.file("two.ryl")), all);
  for (rlong k = 1; k <= series; ++k)
    ASSERT_EQ(pixels_of(big.file("two.ryl"), k), pixels_of(big.file("one.ryl"), k)) << k;
}
