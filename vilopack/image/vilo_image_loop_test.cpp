/*
 * Tests that ImageLoop runs over two input series and one output in scratch directories. The
 * per-image function is sum_input1: it logs each call in the globals g_calls and g_fail_at and
 * adds input 1's pixels into the output. write_series makes the inputs, in which image k holds k
 * everywhere, and images_of reads back pixel 0 of each output image. A Loop parses its options,
 * points cb.ib at ib and resets both globals, so g_fail_at must be set after constructing it and
 * before run, which captures stdout around ImageLoop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rylpack/parallel/parallel.h"
#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"

namespace {

using testsupport::TempDir;

// Images first..last of 3 x 2 floats; image k holds k in every pixel.
void write_series(const std::string &path, rlong first, rlong last) {
  // err and status are shared by every call below; only status is checked, after each image and
  // after closing.
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0) << path;
  for (rlong k = first; k <= last; ++k) {
    // Six floats match dim[1] x dim[2] = 3 x 2, the two extents sum_input1 multiplies.
    std::vector<float> data(6, static_cast<float>(k));
    const rlong dim[] = {2, 3, 2};
    // Dummy is -1 and every value k is at least 1, so no input pixel ever counts as a dummy.
    ryl_write_header_float(s, k, 1, "Dummy", -1.0f, &err, &status);
    ryl_write_data(s, k, 1, dim, data.data(), MFloat, &err, &status);
    ASSERT_EQ(status, 0);
  }
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0);
}

// The image numbers and pixel 0 of every image of a file's chain 1.
std::map<rlong, float> images_of(const std::string &path) {
  std::map<rlong, float> images;
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  // An unopenable file yields an empty map, which differs from every expected result in the tests.
  if (s < 0 || status) return images;
  // lo 0 and hi -1 leave the loop empty if the search sets no range.
  rlong lo = 0, hi = -1;
  ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status);
  for (rlong k = lo; k <= hi && !status; ++k) {
    // A number in the range without an image is skipped and status cleared, so a gap does not end
    // the scan.
    if (ryl_test_header(s, k, 1, &err, &status) != 1) {
      status = 0;
      continue;
    }
    rlong *dim = nullptr;
    std::size_t size = 0;
    void *data = nullptr;
    ryl_read_data(s, k, 1, &dim, &size, &data, MFloat, &err, &status);
    // Pixel 0 stands for the whole image because the inputs are uniform and sum_input1 treats
    // every pixel alike.
    if (!status && data) images[k] = static_cast<const float *>(data)[0];
  }
  ryl_close_data_file(s, &err, &status);
  return images;
}

// What the test function saw, call by call.
struct Call {
  std::vector<rlong> num;
  bool first, last;
  rlong cycles;
};
// Globals, because ImageLoop takes a plain function pointer with no user data to carry a log.
std::vector<Call> g_calls;
int g_fail_at = 0;  // the call that fails, 0 for none

// Adds input 1's pixel values into the output; fails at call g_fail_at.
void sum_input1(CmdBlk *pcb, rlong num[], ImgHeadBlk ihb[], int *pstatus) {
  *pstatus = Success;
  // The call is logged before the failure check, so the failing call also appears in g_calls.
  g_calls.push_back({std::vector<rlong>(num, num + pcb->ImgBlkLen), ImageIsFirst(pcb, 1, ihb) == 1,
                     ImageIsLast(pcb, 1, ihb) == 1, pcb->Cycles});
  if (static_cast<int>(g_calls.size()) == g_fail_at) {
    *pstatus = Failed;
    return;
  }
  ImgHeadBlk &out = ihb[0];
  const ImgHeadBlk &in = ihb[1];
  // With input 1's block not set, the output is left as it is.
  if (!in.I) return;
  for (rlong i = 0; i < out.Dim[1] * out.Dim[2]; ++i) {
    // A dummy output pixel takes the input value and a valid one adds it. With -add 3 over ten
    // images, outputs 1, 4 and 7 hold 1+2+3=6, 4+5+6=15 and 7+8+9=24, and output 10 holds 10
    // alone.
    if (out.Data[i] == out.Dummy.V)
      out.Data[i] = in.Data[i];
    else
      out.Data[i] += in.Data[i];
  }
}

// A run of ImageLoop over files in a scratch directory.
struct Loop : testsupport::Parse {
  // -99 is neither Success nor Failed, so a run that never sets the status fails every check.
  int lstatus = -99;
  std::string out_text;

  explicit Loop(std::vector<std::string> options) : Parse(std::move(options)) {
    parse();
    EXPECT_EQ(status, Success) << out;
    // cb must know the image blocks before ImageLoop runs; parse fills ib but does not link it.
    cb.ib = ib;
    g_calls.clear();
    g_fail_at = 0;
  }
  // allneeded defaults to 1; the read-ahead test passes 0.
  void run(int allneeded = 1) {
    testing::internal::CaptureStdout();
    ImageLoop(&cb, ib, sum_input1, nullptr, nullptr, allneeded, &lstatus);
    out_text = testing::internal::GetCapturedStdout();
  }
  std::vector<rlong> input1_numbers() const {
    std::vector<rlong> v;
    // num[1] is input 1's image number, since block 0 is the output.
    for (const Call &c : g_calls) v.push_back(c.num[1]);
    return v;
  }
};

// Both inputs use mode "o" and the output "n"; tests append options after these.
std::vector<std::string> names(const TempDir &d, const std::string &in1, const std::string &in2,
                               const std::string &out) {
  return {"-i1nam", d.file(in1), "-i2nam", d.file(in2), "-onam", d.file(out),
          "-i1mod", "o",         "-i2mod", "o",         "-omod", "n"};
}

// a is taken by value, so appending never changes the caller's list.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ViloImageLoop, OutputsFollowInputOne) {
  struct Case {
    const char *what;
    rlong in1_last, in2_last;
    std::vector<std::string> options;
    std::vector<rlong> calls;               // input 1's image per call
    std::map<rlong, float> written;         // output image -> pixel 0
    std::vector<rlong> input2;              // input 2's image per call
  };
  // Input 2 without range options stays at input 1's first image; with
  // its own last number it steps with input 1.
  const Case cases[] = {
      {"one output per image", 4, 4, {}, {1, 2, 3, 4}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}},
       {1, 1, 1, 1}},
      {"output increment 0 accumulates", 4, 4, {"-oinc", "0"}, {1, 2, 3, 4}, {{1, 10}},
       {1, 1, 1, 1}},
      {"add 3 of ten", 10, 10, {"-add", "3"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
       {{1, 6}, {4, 15}, {7, 24}, {10, 10}}, std::vector<rlong>(10, 1)},
      {"counting down", 4, 4, {"-i1inc", "-1"}, {4, 3, 2, 1}, {{4, 4}, {3, 3}, {2, 2}, {1, 1}},
       {4, 4, 4, 4}},
      {"last beyond the images present", 5, 5, {"-i1lst", "8"}, {1, 2, 3, 4, 5},
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, {1, 1, 1, 1, 1}},
      {"input 2 with its first only stays there", 3, 5, {"-i2fst", "5"}, {1, 2, 3},
       {{1, 1}, {2, 2}, {3, 3}}, {5, 5, 5}},
      {"input 2 with its last steps along", 4, 4, {"-i2lst", "4"}, {1, 2, 3, 4},
       {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, {1, 2, 3, 4}},
      {"input 2 missing later: nothing written for it", 4, 2, {"-i2lst", "4"}, {1, 2},
       {{1, 1}, {2, 2}}, {1, 2}},
  };
  for (const Case &c : cases) {
    // Each case gets a fresh directory, so no output image is left over from the previous case.
    TempDir d;
    // Both series start at image 1; only their last numbers differ by case.
    write_series(d.file("a.ryl"), 1, c.in1_last);
    write_series(d.file("b.ryl"), 1, c.in2_last);
    Loop l(names(d, "a.ryl", "b.ryl", "out.ryl") + c.options);
    l.run();
    ASSERT_EQ(l.lstatus, Success) << c.what << "\n" << l.out_text;
    EXPECT_EQ(l.input1_numbers(), c.calls) << c.what;
    std::vector<rlong> in2;
    // num[2] is input 2's image number in that call.
    for (const Call &call : g_calls) in2.push_back(call.num[2]);
    EXPECT_EQ(in2, c.input2) << c.what;
    EXPECT_EQ(images_of(d.file("out.ryl")), c.written) << c.what;
  }
}

TEST(ViloImageLoop, FirstLastAndCycles) {
  TempDir d;
  write_series(d.file("a.ryl"), 1, 3);
  write_series(d.file("b.ryl"), 1, 3);
  {
    Loop l(names(d, "a.ryl", "b.ryl", "out.ryl"));
    l.run();
    ASSERT_EQ(l.lstatus, Success) << l.out_text;
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_TRUE(g_calls[0].first);
    EXPECT_FALSE(g_calls[1].first);
    EXPECT_FALSE(g_calls[1].last);
    EXPECT_TRUE(g_calls[2].last);
    EXPECT_EQ(g_calls[0].cycles, 1);
    // The report for image 3 shows the last image was written under the output's full name.
    EXPECT_NE(l.out_text.find("Writing : " + d.file("out.ryl") + ", Image : 3\n"), std::string::npos)
        << l.out_text;
  }
  {
    Loop l(names(d, "a.ryl", "b.ryl", "sum.ryl") + std::vector<std::string>{"-oinc", "0"});
    l.run();
    ASSERT_EQ(l.lstatus, Success);
    // With output increment 0 all three cycles feed one output image, so Cycles is 3 from the
    // first call on.
    EXPECT_EQ(g_calls[0].cycles, 3);  // three cycles go into the one output image
  }
}

TEST(ViloImageLoop, SingleToMultiAndMultiToSingle) {
  {
    TempDir d;
    write_series(d.file("a.ryl"), 1, 3);
    write_series(d.file("b.ryl"), 1, 3);
    // The output name expands per image into out01.ryl to out03.ryl, each holding only image 1
    // with input k's values.
    Loop l(names(d, "a.ryl", "b.ryl", "out%%.ryl"));
    l.run();
    ASSERT_EQ(l.lstatus, Success) << l.out_text;
    EXPECT_EQ(Single2Multi(), 1);
    for (int k = 1; k <= 3; ++k) {
      const std::string file = d.file("out0" + std::to_string(k) + ".ryl");
      EXPECT_EQ(images_of(file), (std::map<rlong, float>{{1, static_cast<float>(k)}})) << file;
    }
  }
  {
    TempDir d;
    for (int k = 1; k <= 2; ++k) {
      write_series(d.file("a0" + std::to_string(k) + ".ryl"), 1, 1);
      write_series(d.file("b0" + std::to_string(k) + ".ryl"), 1, 1);
    }
    // Each input names a numbered series with ",1,2"; each file's image 1 holds 1, so out.ryl gets
    // images 1 and 2, both with value 1.
    Loop l({"-i1nam", d.file("a%%.ryl") + ",1,2", "-i2nam", d.file("b%%.ryl") + ",1,2", "-onam",
            d.file("out.ryl"), "-i1mod", "o", "-i2mod", "o", "-omod", "n"});
    l.run();
    ASSERT_EQ(l.lstatus, Success) << l.out_text;
    EXPECT_EQ(Multi2Single(), 1);
    EXPECT_EQ(images_of(d.file("out.ryl")), (std::map<rlong, float>{{1, 1}, {2, 1}}));
  }
}

TEST(ViloImageLoop, ErrorLeftCompressedOutputUnwrittenAndLostEarlierImages) {
  TempDir d;
  write_series(d.file("a.ryl"), 1, 4);
  write_series(d.file("b.ryl"), 1, 4);
  Loop l(names(d, "a.ryl", "b.ryl", "out.ryl.gz"));
  // Set after the constructor, which resets it: the third call fails, so only outputs 1 and 2 are
  // expected in the compressed file.
  g_fail_at = 3;
  l.run();
  EXPECT_EQ(l.lstatus, Failed);
  // The error is recorded under the routine name the per-image function runs as.
  EXPECT_STREQ(ViloErrorRecord().RoutineName, "Function");
  EXPECT_EQ(images_of(d.file("out.ryl.gz")), (std::map<rlong, float>{{1, 1}, {2, 2}}));
}

TEST(ViloImageLoop, RerunIntoTheSameOutputIsRefusedAndKeepsIt) {
  TempDir d;
  write_series(d.file("a.ryl"), 1, 2);
  write_series(d.file("b.ryl"), 1, 2);
  const std::vector<std::string> options = {
      "-i1nam", d.file("a.ryl"), "-i2nam", d.file("b.ryl"), "-onam", d.file("out.ryl"),
      "-i1mod", "o",             "-i2mod", "o",             "-omod", "a+ip"};
  {
    Loop l(options);
    l.run();
    ASSERT_EQ(l.lstatus, Success);
  }
  // The second run must return ImageProtected and leave these bytes unchanged.
  const std::string before = testsupport::read_file(d.file("out.ryl"));
  Loop again(options);
  again.run();
  EXPECT_EQ(again.lstatus, ImageProtected);
  EXPECT_EQ(testsupport::read_file(d.file("out.ryl")), before);
}

// A file of images 1..5 of 3 x 2 floats (image k holds k), changed by the
// case: the image loop must write the same files and say the same with its
// inputs' next images read ahead as without.
TEST(ViloImageLoop, ReadAheadChangesNothingButTheTime) {
  using Prepare = std::function<void(const std::string &path)>;
  const Prepare series = [](const std::string &path) { write_series(path, 1, 5); };
  // Images of 16 x 16 stored compressed: never read ahead.
  const Prepare compressed = [](const std::string &path) {
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
    ASSERT_GE(s, 0);
    // Compression is a process-wide setting and is reset after writing, so later files are written
    // uncompressed.
    ryl_set_datacompression(GzipCompression);
    for (rlong k = 1; k <= 5; ++k) {
      const rlong dim[] = {2, 16, 16};
      std::vector<float> data(256, static_cast<float>(k));
      ryl_write_data(s, k, 1, dim, data.data(), MFloat, &err, &status);
    }
    ryl_set_datacompression(0);
    ryl_close_data_file(s, &err, &status);
    ASSERT_EQ(status, 0);
  };
  // Image 3 is 4 x 2: the array read ahead for it has the wrong size.
  const Prepare third_larger = [](const std::string &path) {
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
    ASSERT_GE(s, 0);
    for (rlong k = 1; k <= 5; ++k) {
      // Only image 3 is 4 x 2; the others stay 3 x 2, so input 1 changes size mid-series.
      const rlong dim[] = {2, k == 3 ? 4 : 3, 2};
      std::vector<float> data(static_cast<std::size_t>(dim[1] * dim[2]), static_cast<float>(k));
      ryl_write_data(s, k, 1, dim, data.data(), MFloat, &err, &status);
    }
    ryl_close_data_file(s, &err, &status);
    ASSERT_EQ(status, 0);
  };
  // Image 3's size does not parse: it is there but unreadable.
  const Prepare third_unreadable = [](const std::string &path) {
    write_series(path, 1, 5);
    std::string bytes = testsupport::read_file(path);
    std::size_t at = std::string::npos;
    // at starts at npos, so at + 1 wraps to 0 and the first search begins at the file's start; the
    // third match is taken as image 3's.
    for (int k = 1; k <= 3; ++k) at = bytes.find("Dim_1 = 3 ;", at + 1);
    ASSERT_NE(at, std::string::npos);
    // Offset 8 is the digit after "Dim_1 = ", replaced by a non-digit.
    bytes[at + 8] = 'x';
    testsupport::write_file(path, bytes);
  };
  // The file ends inside image 4's array, as a stopped writer leaves it.
  const Prepare cut_in_fourth = [](const std::string &path) {
    write_series(path, 1, 5);
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    // Truncating 12 bytes before image 5's block cuts the file inside image 4's array.
    const long long fifth = ryl_block_position(s, 5, 1, &err, &status);
    ryl_close_data_file(s, &err, &status);
    ASSERT_GT(fifth, 12);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(fifth - 12)), 0);
  };
  struct Case {
    const char *what;
    Prepare input1;
    std::vector<std::string> options;
    // With one thread no read-ahead may start at all; only the two-thread count is checked against
    // this.
    long long taken;     // read aheads taken with two threads
    const char *report;  // in what the run prints, so that the case shows its fault
  };
  const Case cases[] = {
      {"input 1 steps, input 2 stays", series, {}, 4, "Image : 5 done"},
      {"both inputs step: input 1 read ahead", series, {"-i2lst", "5"}, 4, "b.ryl, Image : 5 done"},
      {"input 1 compressed: input 2 read ahead",
       compressed,
       {"-i2lst", "5"},
       4,
       "b.ryl, Image : 5 done"},
      {"an image of another size", third_larger, {}, 2, "Image : 5 done"},
      {"an unreadable image", third_unreadable, {}, 2, "Image : 3 unreadable"},
      {"a cut input", cut_in_fourth, {}, 2, "cut off in block 4.Image.Psd"},
  };
  struct Run {
    int status;
    std::string out, err, written;
    long long started, taken;
  };
  // A damaged input is reported once per file in a process: each run has
  // its own folder, which the texts compared name as "DIR".
  auto in_dir = [](std::string text, const std::string &dir) {
    // Each run's directory differs, so its path is replaced before texts from both runs are
    // compared.
    for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at))
      text.replace(at, dir.size(), "DIR");
    return text;
  };
  for (const Case &c : cases) {
    auto run = [&](int threads) {
      TempDir d;
      c.input1(d.file("a.ryl"));
      write_series(d.file("b.ryl"), 1, 5);
      // The thread count is process-wide and is reset to 0 once the run ends.
      parallel_set_threads(threads);
      // The read-ahead counts are cumulative in the process, so each run uses only its own
      // difference.
      const RylReadAheadCounts before = ryl_read_ahead_counts();
      Loop l(names(d, "a.ryl", "b.ryl", "out.ryl") +
             std::vector<std::string>{"-i1mod", "o+fp", "-i2mod", "o+fp"} + c.options);
      testing::internal::CaptureStderr();
      // Stderr is captured as well, since damaged inputs are reported there.
      l.run(0);
      Run r{l.lstatus,
            in_dir(l.out_text, d.path()),
            in_dir(testing::internal::GetCapturedStderr(), d.path()),
            in_dir(testsupport::read_file(d.file("out.ryl")), d.path()),
            ryl_read_ahead_counts().Started - before.Started,
            ryl_read_ahead_counts().Taken - before.Taken};
      parallel_set_threads(0);
      return r;
    };
    // Runs with one and two threads must agree in status, stdout, stderr and output bytes; only
    // the read-ahead counts may differ.
    const Run one = run(1);
    const Run two = run(2);
    EXPECT_EQ(one.started, 0) << c.what;
    EXPECT_EQ(two.taken, c.taken) << c.what;
    EXPECT_EQ(two.status, one.status) << c.what;
    EXPECT_EQ(two.out, one.out) << c.what;
    EXPECT_EQ(two.err, one.err) << c.what;
    // The report text proves the prepared fault was actually met, not silently avoided.
    EXPECT_NE((one.out + one.err).find(c.report), std::string::npos) << c.what << "\n" << one.out;
    EXPECT_FALSE(one.written.empty()) << c.what;
    EXPECT_EQ(two.written, one.written) << c.what;
  }
}

}  // namespace
