/*
 * Tests WriteImage, NewImage and the single-key writers against files read back through the
 * data-file library alone. Output parses options, opens the output as block 0's stream, and frees
 * and closes in its destructor. Stored reads arrays, keys and image numbers from a written file.
 * Cases cover the dummy stamp, which header keys appear under defaults, passed headers and each
 * beam sign, and conditioning by factor and constant. Others cover protected and unwritten blocks
 * and data loss: a killed run, a full disk, an image too large to replace, truncated files and
 * memory use. Tests that change limits or signals, or that die, run in a forked child through
 * in_child.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Options of a program with an output and two inputs, the output file open
// as block 0's stream (as the opening layer would leave it) and the header
// block array.
struct Output : testsupport::Parse {
  std::string path;
  // Three header blocks: 0 is the output, the others serve as inputs or templates.
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  // num[0] is the image number that create gives the output; write_counting sets it.
  rlong num[3] = {1, 1, 1};
  // Holds -99 until a routine sets the status.
  int wstatus = -99;

  // Parses the options at once and opens the file as block 0's stream. The defaults make a new
  // file; tests that reopen an existing file pass old or any with a protecting open mode.
  Output(const std::string &file, std::vector<std::string> options, const char *mode = "new",
         rlong open_mode = IO_New)
      : Parse(std::move(options)), path(file) {
    parse();
    EXPECT_EQ(status, Success) << out;
    int err = 0, st = 0;
    ib[0].Stream = ryl_open_data_file(path.c_str(), mode, &err, &st);
    EXPECT_GE(ib[0].Stream, 0) << path;
    // The image routines go by this open mode: IO_DontReadWrite, IO_FileProtect and
    // IO_ImageProtect each get a test below.
    ib[0].StreamOpenMode = open_mode;
    std::snprintf(ib[0].FileName, sizeof ib[0].FileName, "%s", path.c_str());
  }
  // Image blocks are freed while the stream is still open.
  ~Output() {
    vilo_free_all_images(&cb, ihb.get());
    close();
  }
  // A second call finds the stream at -1 and closes nothing; a test closes early this way to make
  // an output with no open file.
  void close() {
    int err = 0, st = 0;
    if (ib[0].Stream >= 0) ryl_close_data_file(ib[0].Stream, &err, &st);
    EXPECT_EQ(st, 0);
    ib[0].Stream = -1;
  }
  ImgHeadBlk &out0() { return ihb[0]; }
  // Without a template or InitFunction, the output is made from the options alone.
  void create(const ImgHeadBlk *templ = nullptr, ViloImageFunction init = nullptr) {
    NewImage(&cb, ib, 0, num, ihb.get(), templ, init, &wstatus);
  }
  void write() { WriteImage(&cb, ib, 0, ihb.get(), &wstatus); }
  // Image n of d1 x d2 pixels n * 1000 + index, written; the dummy stays
  // undefined, so no pixel is marked.
  bool write_counting(rlong n) {
    num[0] = n;
    create();
    if (wstatus) return false;
    // Pixel i of image n holds n * 1000 + i (for example 2005 for pixel 5 of image 2), so every
    // image read back can be told from the others.
    for (rlong i = 0; i < out0().Dim[1] * out0().Dim[2]; ++i)
      out0().Data[i] = static_cast<float>(n * 1000 + i);
    write();
    // Freed after writing, so the next call makes the block anew.
    FreeImage(&cb, 0, ihb.get());
    return wstatus == Success;
  }
};

// The values write_counting stores, for comparing with what a file reads back.
std::vector<float> counting(rlong n, rlong pixels) {
  std::vector<float> v(static_cast<std::size_t>(pixels));
  for (rlong i = 0; i < pixels; ++i) v[i] = static_cast<float>(n * 1000 + i);
  return v;
}

// A written file opened for reading with the data-file library alone.
struct Stored {
  // Stays -1 when opening fails, which tests check with ASSERT_GE.
  int s = -1;
  explicit Stored(const std::string &path) {
    int err = 0, st = 0;
    s = ryl_open_data_file(path.c_str(), "read", &err, &st);
  }
  ~Stored() {
    int err = 0, st = 0;
    ryl_close_data_file(s, &err, &st);
  }
  // The array of image n in memory chain as floats, empty when it cannot
  // be read; its dimensions in *pdim.
  std::vector<float> floats(rlong n, rlong chain, std::vector<rlong> *pdim = nullptr) {
    rlong *dim = nullptr;
    void *data = nullptr;
    std::size_t size = 0;
    int err = 0, st = 0;
    // Any read failure or status gives an empty vector, which the tests take to mean an unreadable
    // image.
    if (!ryl_read_data(s, n, chain, &dim, &size, &data, MFloat, &err, &st) || st) return {};
    // dim[0] is the number of dimensions, so a 10 x 90 image yields {2, 10, 90}.
    if (pdim) pdim->assign(dim, dim + dim[0] + 1);
    const float *f = static_cast<const float *>(data);
    return std::vector<float>(f, f + ryl_dim_product(dim));
  }
  std::optional<std::string> key(rlong n, rlong chain, const char *name) {
    const char *value = nullptr;
    int err = 0, st = 0;
    // Returns nullopt when the key is absent, so expectations can name an absent key.
    if (!ryl_read_header_string(s, n, chain, name, &value, &err, &st) || st) return std::nullopt;
    return std::string(value);
  }
  std::vector<rlong> images() {
    int err = 0, st = 0;
    // The returned array starts with the count of block numbers that follow; a null result gives
    // an empty list.
    const rlong *b = ryl_block_numbers(s, 1, &err, &st);
    return b ? std::vector<rlong>(b + 1, b + 1 + b[0]) : std::vector<rlong>{};
  }
};

// Runs body in a forked child, so that resource limits, signals and a
// killed process stay out of the test program. The child reports through a
// pipe: an empty text when all went as expected. Returns the wait status.
int in_child(const std::function<std::string()> &body, std::string *report) {
  // Returns -1 when no pipe can be made; report collects whatever the child writes.
  int fds[2];
  if (pipe(fds) != 0) return -1;
  // Flushing before fork keeps buffered output from being written by both processes.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string r = body();
    // A failed pipe write exits with 3, unlike the 1 of a plain report.
    if (!r.empty() && write(fds[1], r.data(), r.size()) < 0) _exit(3);
    // _exit ends the child without running the test program's exit handlers or static destructors.
    _exit(r.empty() ? 0 : 1);
  }
  // Closing the parent's write end lets read see end of file once the child has exited.
  close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report->append(buffer, buffer + n);
  close(fds[0]);
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  return wait_status;
}

// With -odum -1 and +var, an output never filled holds the dummy everywhere except a stamp of
// dummy plus half the tolerance, -1 + 0.05, in both arrays.
TEST(ViloImageWrite, UntouchedOutputIsAllDummiesWithTheMarkAndVariancesMinusOne) {
  TempDir dir;
  {
    Output o(dir.file("out.ryl"), {"-odum", "-1", "-odim", "10", "90", "+var"});
    o.create();
    ASSERT_EQ(o.wstatus, Success);
    ASSERT_EQ(o.out0().I, 1);
    o.write();
    ASSERT_EQ(o.wstatus, Success);
  }
  Stored f(dir.file("out.ryl"));
  std::vector<rlong> dim;
  const std::vector<float> data = f.floats(1, 1, &dim);
  const std::vector<float> var = f.floats(1, -1);
  ASSERT_EQ(dim, (std::vector<rlong>{2, 10, 90}));
  // Dummy -1 and its tolerance 0.1 are those of the variances too: both
  // arrays carry the same stamp.
  EXPECT_EQ(data, var);
  int marked = 0;
  for (rlong r = 0; r < 90; ++r)
    for (rlong c = 0; c < 10; ++c) {
      // Row-major layout: pixel (c, r) lies at r * 10 + c.
      const float v = data[static_cast<std::size_t>(r * 10 + c)];
      if (v == -1.0f) continue;
      ++marked;
      EXPECT_EQ(v, -1.0f + 0.05f) << c << ", " << r;
      // The stamp stays within the first 8 columns and 80 rows.
      EXPECT_TRUE(c < 8 && r < 80) << c << ", " << r;
    }
  EXPECT_GT(marked, 50);
  // The variance block, chain -1, keeps a Dummy key of its own.
  EXPECT_EQ(f.key(1, 1, "Dummy"), "-1");
  EXPECT_EQ(f.key(1, -1, "Dummy"), "-1");
}

TEST(ViloImageWrite, MarkPlacementAndValue) {
  // The stamp of an image just large enough for the whole pattern.
  std::vector<float> full(8 * 80, 5.0f);
  // A reference stamp on an 8 x 80 image, the pattern's whole extent, with dummy 5 and tolerance
  // 0.5.
  mark_float_2d(full.data(), 8, 80, 5.0f, 0.5f);
  const auto stamped = [&](rlong c, rlong p) {
    return full[static_cast<std::size_t>(p * 8 + c)] != 5;
  };

  const struct {
    rlong d1, d2;
    float dummy, ddummy;
  } cases[] = {
      {8, 80, 5, 0.5f}, {20, 100, 5, 0.5f}, {3, 5, 5, 0.5f}, {12, 30, -1, 0.1f}, {1, 1, 1e7f, 100}};
  for (const auto &k : cases) {
    // An image shorter than 80 rows gets the pattern's last rows: with 5 rows, image row 0 shows
    // pattern row 75.
    const rlong rows = k.d2 < 80 ? k.d2 : 80;
    std::vector<float> a(static_cast<std::size_t>(k.d1 * k.d2), k.dummy);
    a[0] = 1234.0f;  // data under the pattern are never changed
    mark_float_2d(a.data(), k.d1, k.d2, k.dummy, k.ddummy);
    for (rlong r = 0; r < k.d2; ++r)
      for (rlong c = 0; c < k.d1; ++c) {
        const float v = a[static_cast<std::size_t>(r * k.d1 + c)];
        if (r == 0 && c == 0) {
          EXPECT_EQ(v, 1234.0f);
          continue;
        }
        // The end of the pattern lands in the last stamped row.
        const bool want = c < 8 && r < rows && stamped(c, 80 - rows + r);
        // A stamped pixel holds dummy + tolerance / 2 (for example 5 + 0.25 = 5.25), and the check
        // below shows it still counts as a dummy.
        EXPECT_EQ(v, want ? k.dummy + 0.5f * k.ddummy : k.dummy)
            << k.d1 << " x " << k.d2 << " at " << c << ", " << r;
        EXPECT_TRUE(DUMMY(v, k.dummy, k.ddummy));
      }
  }
  int marks = 0;
  for (rlong p = 0; p < 80; ++p)
    for (rlong c = 0; c < 8; ++c) marks += stamped(c, p);
  EXPECT_GT(marks, 100);

  // Without a defined dummy there is nothing to mark.
  std::vector<float> none(8 * 80, 0.0f);
  // Dummy 0 counts as no dummy, so the array stays all zeros.
  mark_float_2d(none.data(), 8, 80, 0.0f, 0.1f);
  EXPECT_EQ(none, std::vector<float>(8 * 80, 0.0f));
}

// Default values stay out of the header. With no options, ViloDataVersion, Dummy and Offset_1 are
// expected, while bin sizes, orientation, projection and axis types are absent.
TEST(ViloImageWrite, KeysLeftOutWhileTheyHoldTheirDefaults) {
  const std::optional<std::string> absent;
  const struct Case {
    std::vector<std::string> options;
    std::vector<std::pair<const char *, std::optional<std::string>>> keys;
  } cases[] = {
      {{},
       {{"ViloDataVersion", "2.40"},
        {"Dummy", "0"},
        {"Offset_1", "0"},
        {"BSize_1", absent},
        {"BSize_2", absent},
        {"RasterOrientation", absent},
        {"ProjectionType", absent},
        {"AxisType_1", absent},
        {"AxisType_2", absent}}},
      // One bin size that is not 1 brings both.
      {{"-obis", "2", "1"}, {{"BSize_1", "2"}, {"BSize_2", "1"}}},
      // Binning on the way out makes the bin sizes too.
      {{"-obin", "2", "1"}, {{"BSize_1", "2"}, {"BSize_2", "1"}}},
      {{"-oori", "2", "-opro", "waxs", "-oaxis", "angle", "distance"},
       {{"RasterOrientation", "2"},
        {"ProjectionType", "Waxs"},
        {"AxisType_1", "Angle"},
        {"AxisType_2", absent}}},
  };
  // Each case writes a 4 x 2 image in its own directory and checks only the keys it lists.
  for (const Case &k : cases) {
    TempDir dir;
    std::string text;
    for (const std::string &w : k.options) text += w + " ";
    {
      std::vector<std::string> options = {"-odim", "4", "2"};
      options.insert(options.end(), k.options.begin(), k.options.end());
      Output o(dir.file("out.ryl"), options);
      o.create();
      ASSERT_EQ(o.wstatus, Success) << text;
      o.write();
      ASSERT_EQ(o.wstatus, Success) << text;
    }
    Stored f(dir.file("out.ryl"));
    // The options text and key name label each failure.
    for (const auto &kv : k.keys) EXPECT_EQ(f.key(1, 1, kv.first), kv.second) << text << kv.first;
  }
}

// The input's header holds both geometry groups. With +pass its keys reach the output unless the
// sign of the beam option deletes their group.
TEST(ViloImageWrite, PassedHeaderAndTheBeamGroups) {
  // An input whose header holds both geometry groups and a key of its own.
  TempDir dir;
  const std::string in = dir.file("in.ryl");
  {
    int err = 0, st = 0;
    const int s = ryl_open_data_file(in.c_str(), "new", &err, &st);
    const std::pair<const char *, const char *> keys[] = {
        {"Comment", "from the input"}, {"Center_1", "5"},          {"Center_2", "6"},
        {"PSize_1", "1e-4"},           {"PSize_2", "1e-4"},        {"SampleDistance", "0.2"},
        {"BeamCenter_1", "5"},         {"BeamCenter_2", "6"},      {"BeamDistance", "0.2"},
        {"RasterOrientation", "2"},    {"ProjectionType", "Waxs"}, {"AxisType_1", "Angle"}};
    for (const auto &k : keys) ryl_write_header_string(s, 1, 1, k.first, k.second, &err, &st);
    std::vector<float> data(8, 1.0f);
    const rlong dim[] = {2, 4, 2};
    ryl_write_data(s, 1, 1, dim, data.data(), MFloat, &err, &st);
    ryl_close_data_file(s, &err, &st);
    ASSERT_EQ(st, 0);
  }
  const std::optional<std::string> absent;
  const struct Case {
    const char *beam;
    std::vector<std::pair<const char *, std::optional<std::string>>> keys;
  } cases[] = {
      // Without "beam" the passed beam keys go.
      {nullptr,
       {{"Comment", "from the input"},
        {"Center_1", "5"},
        {"SampleDistance", "0.2"},
        {"BeamCenter_1", absent},
        {"BeamCenter_2", absent},
        {"BeamDistance", absent}}},
      {"+beam", {{"Center_1", "5"}, {"BeamCenter_1", "5"}, {"BeamDistance", "0.2"}}},
      {"-beam",
       {{"Comment", "from the input"},
        {"Center_1", absent},
        {"Center_2", absent},
        {"SampleDistance", absent},
        {"BeamCenter_2", "6"}}},
  };
  for (const Case &k : cases) {
    // The output's values are the defaults, the passed header's are not.
    std::vector<std::string> options = {"+pass", "-oori",  "1",        "-opro",
                                        "vilo",  "-oaxis", "distance", "distance"};
    if (k.beam) options.push_back(k.beam);
    const std::string label = k.beam ? k.beam : "no beam";
    const std::string out = dir.file("out.ryl");
    {
      Output o(out, options);
      int err = 0, st = 0;
      // Block 1 is the input, read as image 1 of memory 1 before the output is made from it as
      // template.
      o.ib[1].Stream = ryl_open_data_file(in.c_str(), "read", &err, &st);
      o.ib[1].Memory.V = 1;
      ASSERT_EQ(read_vilo_image(&o.cb, o.ib, 1, o.num, o.ihb.get(), 1, &st), 1);
      ASSERT_EQ(st, Success);
      o.create(&o.ihb[1]);
      ASSERT_EQ(o.wstatus, Success) << label;
      o.write();
      EXPECT_EQ(o.wstatus, Success) << label;
      ryl_close_data_file(o.ib[1].Stream, &err, &st);
    }
    Stored f(out);
    // With no beam option the passed beam keys are deleted, +beam keeps both groups, and -beam
    // deletes the centre group. The passed Comment survives wherever it is listed.
    for (const auto &kv : k.keys) EXPECT_EQ(f.key(1, 1, kv.first), kv.second) << label << kv.first;
    // A passed header may hold other values: the defaults are written too.
    EXPECT_EQ(f.key(1, 1, "RasterOrientation"), "1") << label;
    EXPECT_EQ(f.key(1, 1, "ProjectionType"), "Vilo") << label;
    EXPECT_EQ(f.key(1, 1, "AxisType_1"), "Distance") << label;
  }
}

// The header keys of the first block of a written file that are among
// `known`, sorted: the data-file library orders the keys of a block itself.
std::vector<std::string> stored_keys(const std::string &path,
                                     const std::vector<std::string> &known) {
  // In the raw bytes, the first block's header is the text before the first '}', with one key =
  // value per line.
  const std::string bytes = read_file(path);
  const std::string header = bytes.substr(0, bytes.find('}'));
  std::vector<std::string> keys;
  std::size_t at = 0;
  while ((at = header.find('\n', at)) != std::string::npos) {
    ++at;
    const std::size_t eq = header.find(" = ", at);
    // Scanning stops at the first line that lacks ' = '.
    if (eq == std::string::npos) break;
    const std::string key = header.substr(at, eq - at);
    for (const std::string &k : known)
      if (k == key) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Every attribute given, so every key the sign of "beam" chooses is written:
// the keys in the file under each sign.
TEST(ViloImageWrite, KeySetWrittenUnderEachBeamSign) {
  // Every key an attribute can produce, grouped below into the parts each beam sign chooses.
  const std::vector<std::string> known = {"ViloDataVersion",
                                          "Dummy",
                                          "DDummy",
                                          "Offset_1",
                                          "Offset_2",
                                          "BSize_1",
                                          "BSize_2",
                                          "PSize_1",
                                          "PSize_2",
                                          "WaveLength",
                                          "Center_1",
                                          "Center_2",
                                          "SampleDistance",
                                          "DetectorRotation_1",
                                          "DetectorRotation_2",
                                          "DetectorRotation_3",
                                          "BeamCenter_1",
                                          "BeamCenter_2",
                                          "BeamDistance",
                                          "DetectorTilt_1",
                                          "DetectorTilt_2",
                                          "DetectorTilt_3",
                                          "Title",
                                          "Time",
                                          "RasterOrientation",
                                          "ProjectionType",
                                          "AxisType_1",
                                          "AxisType_2"};
  const std::vector<std::string> head = {"ViloDataVersion", "Dummy",     "DDummy",  "Offset_1",
                                         "Offset_2",        "BSize_1",   "BSize_2", "PSize_1",
                                         "PSize_2",         "WaveLength"};
  const std::vector<std::string> centre = {"Center_1",           "Center_2",
                                           "SampleDistance",     "DetectorRotation_1",
                                           "DetectorRotation_2", "DetectorRotation_3"};
  const std::vector<std::string> beam = {"BeamCenter_1",   "BeamCenter_2",   "BeamDistance",
                                         "DetectorTilt_1", "DetectorTilt_2", "DetectorTilt_3"};
  const std::vector<std::string> tail = {"Title",          "Time",       "RasterOrientation",
                                         "ProjectionType", "AxisType_1", "AxisType_2"};
  // Joins groups and sorts them, for comparing with stored_keys.
  const auto joined = [](std::initializer_list<const std::vector<std::string> *> parts) {
    std::vector<std::string> all;
    for (const auto *p : parts) all.insert(all.end(), p->begin(), p->end());
    std::sort(all.begin(), all.end());
    return all;
  };
  const struct Case {
    const char *beam;
    std::vector<std::string> keys;
  } cases[] = {
      {nullptr, joined({&head, &centre, &tail})},
      {"+beam", joined({&head, &centre, &beam, &tail})},
      {"-beam", joined({&head, &beam, &tail})},
  };
  // A fresh directory per sign, so each file holds only that run's keys.
  for (const Case &k : cases) {
    TempDir dir;
    const std::string label = k.beam ? k.beam : "no beam";
    // Every attribute is given, including a tolerance of 0.6 and non-default orientation,
    // projection and axis types, so no key is left out as a default.
    std::vector<std::string> options = {
        "-odim", "4",     "2",     "-odum",  "5",       "-oddum",   "0.6",  "-ooff",
        "1",     "2",     "-obis", "2",      "1",       "-opix",    "1e-4", "2e-4",
        "-owvl", "1e-10", "-ocen", "1",      "2",       "-odis",    "0.5",  "-orot",
        "0.1",   "0.2",   "0.3",   "-otit",  "a title", "-otime",   "noon", "-oori",
        "2",     "-opro", "waxs",  "-oaxis", "angle",   "numerator"};
    if (k.beam) options.push_back(k.beam);
    {
      Output o(dir.file("out.ryl"), options);
      o.create();
      ASSERT_EQ(o.wstatus, Success) << label;
      o.write();
      ASSERT_EQ(o.wstatus, Success) << label;
    }
    EXPECT_EQ(stored_keys(dir.file("out.ryl"), known), k.keys) << label;
    // Each key in its kind: texts, words, a long, angles in degrees.
    Stored f(dir.file("out.ryl"));
    EXPECT_EQ(f.key(1, 1, "Title"), "a title") << label;
    EXPECT_EQ(f.key(1, 1, "Time"), "noon") << label;
    EXPECT_EQ(f.key(1, 1, "RasterOrientation"), "2") << label;
    EXPECT_EQ(f.key(1, 1, "ProjectionType"), "Waxs") << label;
    EXPECT_EQ(f.key(1, 1, "AxisType_1"), "Angle") << label;
    EXPECT_EQ(f.key(1, 1, "AxisType_2"), "Numerator") << label;
    EXPECT_EQ(f.key(1, 1, "Offset_2"), "2") << label;
    // Angles are written with the unit deg, so a present value ends in _deg. Which angles appear
    // depends on the beam sign.
    for (const char *angle : {"DetectorRotation_3", "DetectorTilt_3"}) {
      const std::optional<std::string> v = f.key(1, 1, angle);
      if (v) {
        EXPECT_TRUE(v->ends_with("_deg")) << label << angle << *v;
      }
    }
  }
}

// An input read once is the template for two output images. After each output is freed the
// template still holds its header, and both images carry the passed Comment.
TEST(ViloImageWrite, FreeingTheOutputDroppedTheTemplatesPassedHeader) {
  // An input read once (increment 0) is the template of several outputs:
  // the output holds the template's header key, not a copy of its own.
  TempDir dir;
  const std::string in = dir.file("in.ryl");
  {
    int err = 0, st = 0;
    const int s = ryl_open_data_file(in.c_str(), "new", &err, &st);
    ryl_write_header_string(s, 1, 1, "Comment", "from the input", &err, &st);
    std::vector<float> data(4, 1.0f);
    const rlong dim[] = {2, 2, 2};
    ryl_write_data(s, 1, 1, dim, data.data(), MFloat, &err, &st);
    ryl_close_data_file(s, &err, &st);
    ASSERT_EQ(st, 0);
  }
  const std::string out = dir.file("out.ryl");
  {
    Output o(out, {"+pass"});
    int err = 0, st = 0;
    o.ib[1].Stream = ryl_open_data_file(in.c_str(), "read", &err, &st);
    ASSERT_EQ(read_vilo_image(&o.cb, o.ib, 1, o.num, o.ihb.get(), 1, &st), 1);
    // Images 1 and 2 are made from the same template block.
    for (rlong n = 1; n <= 2; ++n) {
      o.num[0] = n;
      o.create(&o.ihb[1]);
      ASSERT_EQ(o.wstatus, Success) << n;
      o.write();
      ASSERT_EQ(o.wstatus, Success) << n;
      // Freeing the output between images must leave block 1's header key for the next create.
      FreeImage(&o.cb, 0, o.ihb.get());
    }
    EXPECT_EQ(o.ihb[1].Header.I, 1);
    ryl_close_data_file(o.ib[1].Stream, &err, &st);
  }
  Stored f(out);
  for (rlong n = 1; n <= 2; ++n) EXPECT_EQ(f.key(n, 1, "Comment"), "from the input") << n;
}

// Without -odum the dummy is 0, which is no dummy. The pixel array stays all zeros, while the
// variances, whose dummy is -1, get the stamp.
TEST(ViloImageWrite, DummyZeroLeavesThePixelsUnmarkedButNotTheVariances) {
  TempDir dir;
  {
    Output o(dir.file("out.ryl"), {"-odim", "10", "10", "+var"});
    o.create();
    ASSERT_EQ(o.wstatus, Success);
    o.write();
    ASSERT_EQ(o.wstatus, Success);
  }
  Stored f(dir.file("out.ryl"));
  // The pixel array reads back as 100 zeros, with no stamp.
  EXPECT_EQ(f.floats(1, 1), std::vector<float>(100, 0.0f));
  const std::vector<float> var = f.floats(1, -1);
  ASSERT_EQ(var.size(), 100u);
  int marked = 0;
  for (float v : var) marked += v == -1.0f + 0.05f;
  EXPECT_GT(marked, 0);
}

// Factor 2 and constant 1 turn a value v into 2v + 1 and a variance w into 4w, the factor squared.
// Dummies in either array pass unchanged.
TEST(ViloImageWrite, FactorAndConstantActOnTheWrittenImage) {
  TempDir dir;
  {
    Output o(dir.file("out.ryl"),
             {"-odum", "-1", "-odim", "10", "3", "+var", "-ofac", "2", "-ocon", "1"});
    o.create();
    ASSERT_EQ(o.wstatus, Success);
    ImgHeadBlk &b = o.out0();
    for (int i = 0; i < 30; ++i) {
      b.Data[i] = static_cast<float>(i);
      b.VarDat[i] = static_cast<float>(i) * 0.5f;
    }
    b.Data[9] = -1.0f;  // a dummy outside the stamp: kept as it is
    b.VarDat[9] = -1.0f;
    o.write();
    ASSERT_EQ(o.wstatus, Success);
  }
  Stored f(dir.file("out.ryl"));
  const std::vector<float> data = f.floats(1, 1), var = f.floats(1, -1);
  ASSERT_EQ(data.size(), 30u);
  ASSERT_EQ(var.size(), 30u);
  for (int i = 0; i < 30; ++i) {
    if (i == 9) continue;
    // For example, pixel 4 becomes 1 + 2 * 4 = 9 and its variance 4 * 2 = 8.
    EXPECT_EQ(data[i], 1.0f + 2.0f * static_cast<float>(i)) << i;
    EXPECT_EQ(var[i], 4.0f * (static_cast<float>(i) * 0.5f)) << i;
  }
  EXPECT_EQ(data[9], -1.0f);
  EXPECT_EQ(var[9], -1.0f);
}

// Sets the output's second dimension, as a program's InitFunction may.
void seven_rows(CmdBlk *, rlong *, ImgHeadBlk ihb[], int *pstatus) {
  *pstatus = Success;
  // Runs after the options, so its 7 rows replace the 5 from -odim.
  ihb[0].Dim[2] = 7;
}

// The template flags its values -1, and the test expects the output's copies flagged 1. -ocen = 8
// gives the second centre coordinate 8 with flag -1, while the first comes from the template.
TEST(ViloImageNew, FromTheTemplateTheOptionsAndTheInitFunction) {
  TempDir dir;
  Output o(dir.file("out.ryl"), {"-odim", "6", "5", "-ocen", "=", "8"});
  ImgHeadBlk &t = o.ihb[1];
  t.Dim[0] = 2;
  t.Dim[1] = 4;
  t.Dim[2] = 3;
  t.Dummy = {-1, -1};
  t.DDummy = {0.1f, -1};
  t.Center[1] = {5, -1};
  t.PixSiz[1] = {1e-4f, -1};
  // Factor and binning belong to the template's conditioning and are not copied: the output
  // expects factor 1 with flag 0, and bin 1.
  t.Factor = {3, -1};
  t.Bin[1] = {2, -1};
  std::snprintf(t.Title.V, sizeof t.Title.V, "from block 1");
  t.Title.I = -1;
  o.num[0] = 4;
  o.create(&t, seven_rows);
  ASSERT_EQ(o.wstatus, Success);
  const ImgHeadBlk &b = o.out0();
  EXPECT_EQ(b.I, 1);
  EXPECT_EQ(b.ImNum, 4);
  // Copied values are the output's own, not its user's.
  EXPECT_EQ(b.Center[1].V, 5);
  EXPECT_EQ(b.Center[1].I, 1);
  EXPECT_EQ(b.Center[2].V, 8);
  EXPECT_EQ(b.Center[2].I, -1);
  EXPECT_EQ(b.PixSiz[1].I, 1);
  EXPECT_STREQ(b.Title.V, "from block 1");
  EXPECT_EQ(b.Title.I, 1);
  EXPECT_EQ(b.Dummy.V, -1);
  // The template's conditioning was its own.
  EXPECT_EQ(b.Factor.V, 1);
  EXPECT_EQ(b.Factor.I, 0);
  EXPECT_EQ(b.Bin[1].V, 1);
  // Dimensions: the options over the template, the InitFunction last; the
  // arrays follow them.
  EXPECT_EQ(b.Dim[1], 6);
  EXPECT_EQ(b.Dim[2], 7);
  ASSERT_NE(b.Data, nullptr);
  // 6 x 7 = 42 pixels, all set to the template's dummy -1.
  EXPECT_EQ(std::vector<float>(b.Data, b.Data + 42), std::vector<float>(42, -1.0f));
  EXPECT_EQ(b.VarDat, nullptr);  // not asked for
}

void no_orientation(CmdBlk *, rlong *, ImgHeadBlk ihb[], int *pstatus) {
  *pstatus = Success;
  // Orientation 0 is refused as InvalidOrientation and leaves the output invalid.
  ihb[0].Orientation.V = 0;
}

// Three blocks that are not written: one refused by its InitFunction, one whose file was closed,
// and one whose file must not be touched.
TEST(ViloImageNew, BlocksThatAreNotWritten) {
  TempDir dir;
  {
    Output o(dir.file("out.ryl"), {});
    o.create(nullptr, no_orientation);
    EXPECT_EQ(o.wstatus, InvalidOrientation);
    EXPECT_EQ(o.out0().I, 0);
  }
  {
    // An output that could not be opened: no error until it is written.
    Output o(dir.file("out.ryl"), {"-odim", "2", "2"});
    // Closing first leaves Stream at -1. create then reports Success but the block stays invalid,
    // and the write reports HeaderNotInitialized under WriteImage.
    o.close();
    o.create();
    EXPECT_EQ(o.wstatus, Success);
    EXPECT_EQ(o.out0().I, 0);
    o.write();
    EXPECT_EQ(o.wstatus, HeaderNotInitialized);
    EXPECT_STREQ(ViloErrorRecord().RoutineName, "WriteImage");
    WriteHeaderLine(&o.cb, 0, o.ihb.get(), "Comment", "x", &o.wstatus);
    EXPECT_EQ(o.wstatus, HeaderNotInitialized);
  }
  {
    const std::string path = dir.file("kept.ryl");
    write_file(path, "");
    // An empty file opened with IO_DontReadWrite: the block is valid and the writes report
    // Success, yet the file stays empty.
    Output o(path, {"-odim", "2", "2"}, "any", IO_DontReadWrite);
    o.create();
    EXPECT_EQ(o.wstatus, Success);
    EXPECT_EQ(o.out0().I, 1);
    o.write();
    EXPECT_EQ(o.wstatus, Success);
    WriteHeaderLine(&o.cb, 0, o.ihb.get(), "Comment", "x", &o.wstatus);
    EXPECT_EQ(o.wstatus, Success);
    o.close();
    EXPECT_EQ(read_file(path), "");
  }
}

// Each single-key writer puts its key into image 1 before the image itself is written.
TEST(ViloImageWrite, SingleKeysGoIntoTheImage) {
  TempDir dir;
  {
    Output o(dir.file("out.ryl"), {"-odim", "2", "2"});
    o.create();
    ASSERT_EQ(o.wstatus, Success);
    int err = 0, st = 0;
    // Header extra is built in memory; WriteHeader copies its element Source into the image.
    ryl_new_header("extra");
    ryl_add_header_element("extra", "Source", "detector 2", &err, &st);
    WriteHeader(&o.cb, 0, o.ihb.get(), "extra", &o.wstatus);
    EXPECT_EQ(o.wstatus, Success);
    WriteHeaderLine(&o.cb, 0, o.ihb.get(), "Comment", "two words", &o.wstatus);
    EXPECT_EQ(o.wstatus, Success);
    WriteHeaderFloat(&o.cb, 0, o.ihb.get(), "Gain", 2.5f, &o.wstatus);
    EXPECT_EQ(o.wstatus, Success);
    WriteHeaderLong(&o.cb, 0, o.ihb.get(), "Frames", 12, &o.wstatus);
    EXPECT_EQ(o.wstatus, Success);
    WriteHeaderUnit(&o.cb, 0, o.ihb.get(), "Angle", 0.5f, "mm", &o.wstatus);
    EXPECT_EQ(o.wstatus, Success);
    o.write();
    ASSERT_EQ(o.wstatus, Success);
    ryl_free_header("extra");
  }
  Stored f(dir.file("out.ryl"));
  EXPECT_EQ(f.key(1, 1, "Source"), "detector 2");
  EXPECT_EQ(f.key(1, 1, "Comment"), "two words");
  EXPECT_EQ(f.key(1, 1, "Gain"), "2.5");
  EXPECT_EQ(f.key(1, 1, "Frames"), "12");
  // Value 0.5 with unit mm reads back as 500_mm.
  EXPECT_EQ(f.key(1, 1, "Angle"), "500_mm");
}

// Image 1 exists and the stream is opened with IO_ImageProtect, so making image 1 again fails with
// ImageProtected and the bytes stay as they were.
TEST(ViloImageWrite, ExistingImageIsProtectedBeforeAnythingIsWritten) {
  TempDir dir;
  const std::string path = dir.file("out.ryl");
  {
    Output o(path, {"-odim", "3", "2"});
    ASSERT_TRUE(o.write_counting(1));
  }
  const std::string before = read_file(path);
  {
    // Header passing would write the template's header into the image at
    // once: the protection must come first.
    Output o(path, {"-odim", "3", "2", "+pass"}, "any", IO_ImageProtect);
    ImgHeadBlk &t = o.ihb[1];
    std::snprintf(t.Header.V, sizeof t.Header.V, "i1");
    t.Header.I = 1;
    ryl_new_header("i1");
    int err = 0, st = 0;
    ryl_add_header_element("i1", "Comment", "passed", &err, &st);
    o.create(&t);
    EXPECT_EQ(o.wstatus, ImageProtected);
    EXPECT_EQ(o.out0().I, 0);
    ryl_free_header("i1");
  }
  EXPECT_TRUE(read_file(path) == before) << "the file changed";
}

// An image is written once, then the same file is reopened old with IO_FileProtect, and its bytes
// must not change.
TEST(ViloImageWrite, ProtectedFileWasTruncatedBeforeItWasReportedProtected) {
  TempDir dir;
  const std::string path = dir.file("out.ryl");
  {
    Output o(path, {"-odim", "3", "2"});
    ASSERT_TRUE(o.write_counting(1));
  }
  const std::string before = read_file(path);
  // The stream even allows writing: the routines themselves must refuse.
  Output o(path, {"-odim", "3", "2"}, "old", IO_Old | IO_FileProtect);
  o.num[0] = 2;
  o.create();
  EXPECT_EQ(o.wstatus, FileProtected);
  EXPECT_EQ(o.out0().I, 0);
  EXPECT_STREQ(ViloErrorRecord().RoutineName, "new_image_header");
  // A block made valid by other means is not written either.
  o.out0().I = 1;
  o.out0().Stream = o.ib[0].Stream;
  o.write();
  EXPECT_EQ(o.wstatus, FileProtected);
  WriteHeaderLine(&o.cb, 0, o.ihb.get(), "Comment", "x", &o.wstatus);
  EXPECT_EQ(o.wstatus, FileProtected);
  o.close();
  EXPECT_TRUE(read_file(path) == before) << "the file changed";
}

// ---------------------------------------------------------------- data loss

TEST(ViloImageWriteLoss, KilledRunLeavesEveryWrittenImageReadable) {
  // The run is killed after image 1 in one pass and after image 3 in the other.
  for (rlong k : {1, 3}) {
    TempDir dir;
    const std::string path = dir.file("series.ryl");
    std::string report;
    // Killed right after the k-th image, the file never closed.
    const int ws = in_child(
        [&]() -> std::string {
          // 16 x 9 images, 144 pixels each.
          Output o(path, {"-odim", "16", "9"});
          for (rlong n = 1; n <= k; ++n)
            if (!o.write_counting(n)) return "image " + std::to_string(n) + " not written";
          // SIGKILL runs no destructor, so the file is never closed.
          raise(SIGKILL);
          return "still alive";
        },
        &report);
    // The child must have died by SIGKILL rather than returned a report.
    ASSERT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGKILL) << report;
    Stored f(path);
    ASSERT_GE(f.s, 0);
    std::vector<rlong> want;
    for (rlong n = 1; n <= k; ++n) want.push_back(n);
    // Exactly the images written before the kill are in the file, each with its own values.
    EXPECT_EQ(f.images(), want);
    for (rlong n = 1; n <= k; ++n) EXPECT_EQ(f.floats(n, 1), counting(n, 16 * 9)) << k << n;
  }
}

// Runs in a child with a file size limit that the third 64 x 64 image exceeds. The child checks
// the status, the routine in the error record, the library's error value and the reason on stderr.
TEST(ViloImageWriteLoss, FullDiskFailsWithTheDataFileStatusAndKeepsEarlierImages) {
  TempDir dir;
  const std::string path = dir.file("series.ryl");
  const std::string errors = dir.file("stderr.txt");
  // Images of 64 x 64 floats take 8192 header and 16384 data bytes: the
  // third one does not fit.
  const rlong limit = 2 * (8192 + 16384) + 10000;
  std::string report;
  const int ws = in_child(
      [&]() -> std::string {
        Output o(path, {"-odim", "64", "64"});
        // The limit 2 * (8192 + 16384) + 10000 = 59152 bytes holds two images with 10000 bytes to
        // spare, less than the third image's 24576.
        const rlim_t l = static_cast<rlim_t>(limit);
        const struct rlimit r = {l, l};
        // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the
        // child.
        if (setrlimit(RLIMIT_FSIZE, &r) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
          return "no limit";
        std::fflush(stderr);
        // stderr goes to a file so the library's message can be searched for the EFBIG reason.
        if (!std::freopen(errors.c_str(), "w", stderr)) return "no stderr";
        for (rlong n = 1; n <= 2; ++n)
          if (!o.write_counting(n)) return "image " + std::to_string(n) + " not written";
        // Image 3 must fail; a success is reported as such.
        if (o.write_counting(3)) return "image 3 written past the limit";
        std::fflush(stderr);
        std::string r3;
        const ViloErrBlk e = ViloErrorRecord();
        // Each mismatch adds to the report; an empty report makes the child exit with 0.
        if (o.wstatus != ExternalErrorReport) r3 += "status " + std::to_string(o.wstatus) + "; ";
        if (!e.RoutineName || std::strcmp(e.RoutineName, "WriteImage") != 0)
          r3 += std::string("routine ") + (e.RoutineName ? e.RoutineName : "none") + "; ";
        if (e.ExternalError != WriteDataError)
          r3 += "error value " + std::to_string(e.ExternalError) + "; ";
        if (read_file(errors).find(std::strerror(EFBIG)) == std::string::npos)
          r3 += "no reason on stderr: " + read_file(errors);
        return r3;
      },
      &report);
  ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << report;
  Stored f(path);
  ASSERT_GE(f.s, 0);
  for (rlong n = 1; n <= 2; ++n) EXPECT_EQ(f.floats(n, 1), counting(n, 64 * 64)) << n;
  // The third image, cut off by the limit, cannot be read.
  EXPECT_TRUE(f.floats(3, 1).empty());
}

// Rewriting image 2, 8 x 8, as 16 x 16 in a file opened old must fail with WriteDataError under
// WriteImage, and the file's bytes stay the same.
TEST(ViloImageWriteLoss, ReplacingAnImageByALargerOneFailsAndKeepsEveryImage) {
  TempDir dir;
  const std::string path = dir.file("series.ryl");
  {
    Output o(path, {"-odim", "8", "8"});
    for (rlong n = 1; n <= 3; ++n) ASSERT_TRUE(o.write_counting(n));
  }
  const std::string before = read_file(path);
  {
    Output o(path, {"-odim", "16", "16"}, "old", IO_Old);
    EXPECT_FALSE(o.write_counting(2));
    EXPECT_EQ(o.wstatus, ExternalErrorReport);
    EXPECT_STREQ(ViloErrorRecord().RoutineName, "WriteImage");
    EXPECT_EQ(ViloErrorRecord().ExternalError, WriteDataError);
  }
  EXPECT_TRUE(read_file(path) == before) << "the file changed";
}

// Cuts a three-image file at several byte sizes and reads each cut copy.
TEST(ViloImageWriteLoss, ImageCutMidWriteGivesAReadErrorAndHidesNoneBeforeIt) {
  TempDir dir;
  const std::string path = dir.file("series.ryl");
  {
    Output o(path, {"-odim", "16", "16"});
    for (rlong n = 1; n <= 3; ++n) ASSERT_TRUE(o.write_counting(n));
  }
  const std::string whole = read_file(path);
  // Blocks of 8192 header and 1024 data bytes.
  const std::size_t block = 8192 + 1024;
  // 16 x 16 floats are 1024 data bytes, so three blocks make 3 * 9216 = 27648 bytes.
  ASSERT_EQ(whole.size(), 3 * block);
  // Each cut keeps the images wholly before it readable and makes every later one unreadable; for
  // example, 2 * block + 100 = 18532 falls in the third header.
  const struct {
    const char *what;
    std::size_t size;
    rlong intact;  // images before the cut
  } cuts[] = {{"in the last header", 2 * block + 100, 2},
              {"in the last array", 2 * block + 8192 + 500, 2},
              {"one byte short", 3 * block - 1, 2},
              {"in the middle array", block + 8192 + 4, 1}};
  const std::string cut_path = dir.file("cut.ryl");
  // stderr is captured and dropped so that read errors from the cut files stay out of the test
  // output.
  testing::internal::CaptureStderr();
  for (const auto &c : cuts) {
    write_file(cut_path, whole.substr(0, c.size));
    Stored f(cut_path);
    ASSERT_GE(f.s, 0) << c.what;
    for (rlong n = 1; n <= c.intact; ++n)
      EXPECT_EQ(f.floats(n, 1), counting(n, 256)) << c.what << ", image " << n;
    for (rlong n = c.intact + 1; n <= 3; ++n)
      EXPECT_TRUE(f.floats(n, 1).empty()) << c.what << ", image " << n;
  }
  testing::internal::GetCapturedStderr();
}

// Writes a 2048 x 2048 image with variances three times and allows at most 4096 KiB of growth in
// peak resident size, a quarter of one 16 MiB array.
TEST(ViloImageWriteLoss, WritingFloatsMakesNoSecondCopyOfTheImage) {
  TempDir dir;
  const std::string path = dir.file("big.ryl");
  std::string report;
  const int ws = in_child(
      [&]() -> std::string {
        // 16 MiB of pixels and as much of variances, written three times.
        Output o(path, {"-odim", "2048", "2048", "+var", "-odum", "-1"});
        o.create();
        if (o.wstatus) return "not created";
        struct rusage before {};
        getrusage(RUSAGE_SELF, &before);
        for (rlong n = 1; n <= 3; ++n) {
          // Only the image number changes, so the same arrays are written as images 1 to 3.
          o.out0().ImNum = n;
          o.write();
          if (o.wstatus) return "image " + std::to_string(n) + " not written";
        }
        struct rusage after {};
        getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is in KiB on Linux.
        const long grown_kib = after.ru_maxrss - before.ru_maxrss;
        if (grown_kib > 4096) return "memory grew by " + std::to_string(grown_kib) + " KiB";
        return "";
      },
      &report);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << report;
}

}  // namespace
