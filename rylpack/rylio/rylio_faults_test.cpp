// Every file operation of a short series, made to fail in turn. A series
// is written in each way a program writes one (plain, compressed blocks, a
// whole compressed file, appended to a file that already holds images);
// for every n the n-th operation fails, and then:
//   - the failure is reported (a call returns failure, with an error value)
//     and the message names the operation and the file;
//   - no stream stays open and no temporary file stays behind;
//   - the file opens, and every image completed before the failure, and
//     every image the file held before, reads back exactly.
// An image is completed when its write succeeded, or for a whole
// compressed file (but when appending to one), when the file was closed.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "rylpack/parallel/parallel.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/rylio/rylio_internal.h"
#include "rylpack/rylio/rylio_test_util.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

constexpr rlong kSide = 24;

// Image k: smooth enough to compress, different for every k.
std::vector<float> image(rlong k) {
  std::mt19937 rng(static_cast<unsigned>(k));
  std::uniform_real_distribution<float> v(0.0f, 0.5f);
  std::vector<float> d(kSide * kSide);
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<float>(k) + static_cast<float>(i % kSide) / 8.0f + (i % 7 == 0 ? v(rng) : 0);
  return d;
}

// The operations of a run: counted, the n-th one failing.
struct Faults {
  long count = 0;
  long fail_at = 0;
  std::string failed;  // the operation that failed
  int open = 0;        // streams opened through the table, not yet closed
};
Faults g;

bool hit(const char *op, int why) {
  if (++g.count != g.fail_at) return false;
  g.failed = op;
  errno = why;
  return true;
}

const RylFileOps &real() { return *ryl_default_file_ops(); }

// A stream that was only read cannot lose anything when it fails to
// close: those closes are not counted.
std::set<std::FILE *> g_read_only;

std::FILE *f_open(const char *name, const char *mode) {
  if (hit("open", ENOSPC)) return nullptr;
  std::FILE *f = real().open(name, mode);
  if (f) ++g.open;
  if (f && std::string(mode) == "rb") g_read_only.insert(f);
  return f;
}
std::FILE *f_open_temp() {
  if (hit("open", ENOSPC)) return nullptr;
  std::FILE *f = real().open_temp();
  if (f) ++g.open;
  return f;
}
// A disk that fills up takes part of the last write.
std::size_t f_write(const void *data, std::size_t n, std::FILE *f) {
  if (hit("write", ENOSPC)) return real().write(data, n / 2, f);
  return real().write(data, n, f);
}
int f_flush(std::FILE *f) { return hit("flush", EIO) ? EOF : real().flush(f); }
int f_sync(std::FILE *f) { return hit("sync", EIO) ? -1 : real().sync(f); }
int f_close(std::FILE *f) {
  --g.open;
  const int r = real().close(f);
  if (g_read_only.erase(f)) return r;
  return hit("close", EIO) ? EOF : r;
}
int f_rename(const char *from, const char *to) {
  return hit("rename", EXDEV) ? -1 : real().rename(from, to);
}
int f_allocate(std::size_t n) { return hit("allocation", ENOMEM) ? -1 : real().allocate(n); }

// Reads and seeks are not counted here: a run that writes reads only to
// find its place, and read faults have a table of their own below.
constexpr RylFileOps kFaulty = {f_open,  f_open_temp, f_write,    f_flush, f_sync,
                                f_close, f_rename,    f_allocate, nullptr, nullptr};

// Writes images first..last into a fresh file with the real operations.
void write_series(const std::string &path, const char *mode, rlong first, rlong last) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), mode, &err, &status);
  ASSERT_GE(s, 0) << path;
  const rlong dim[] = {2, kSide, kSide};
  for (rlong k = first; k <= last; ++k) {
    std::vector<float> d = image(k);
    ASSERT_EQ(ryl_write_data(s, k, 1, dim, d.data(), MFloat, &err, &status), 1);
  }
  ASSERT_EQ(ryl_close_data_file(s, &err, &status), 1);
  ryl_free_all();
}

// What a run of the series under the table did.
struct Outcome {
  bool opened = false;
  std::vector<rlong> written;  // images whose write succeeded
  bool closed = false;
  int failures = 0;  // calls that returned failure
  bool error_value = true;  // every failure came with an error value
  int behind = 0;           // images whose array was written behind
};

// With behind, every array is written as the image loop writes an output
// image behind the next one, and ended before the next is written.
Outcome run_series(const std::string &path, const char *mode, rlong first, rlong last,
                   bool behind) {
  Outcome r;
  int err = 0, status = 0;
  auto failed = [&] {
    ++r.failures;
    if (err == RoutineSucceeded || status == status_success) r.error_value = false;
  };
  const int s = ryl_open_data_file(path.c_str(), mode, &err, &status);
  if (s < 0) {
    failed();
    return r;
  }
  r.opened = true;
  const rlong dim[] = {2, kSide, kSide};
  for (rlong k = first; k <= last; ++k) {
    std::vector<float> d = image(k);
    const int ok = behind ? ryl_write_data_behind(s, k, 1, dim, d.data(), MFloat, &err, &status)
                          : ryl_write_data(s, k, 1, dim, d.data(), MFloat, &err, &status);
    if (ok == 1 && ryl_write_behind_pending()) {
      ++r.behind;
      if (ryl_write_behind_end(&err, &status) != 1) {
        failed();
        break;
      }
    } else if (ok != 1) {
      failed();
      break;  // as a program does: the series ends at the first failure
    }
    r.written.push_back(k);
  }
  r.closed = ryl_close_data_file(s, &err, &status) == 1;
  if (!r.closed) failed();
  return r;
}

// The images of chain 1 that read back exactly; {-1} when the file does
// not open.
std::vector<rlong> readable(const std::string &path, rlong last) {
  return rylio_test::images_reading_back(path, last, kSide, image);
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  return names;
}

struct Scenario {
  const char *label;
  const char *name;
  const char *mode;
  int compression;  // of the blocks (0: the file's own)
  rlong before;     // images the file holds before the run
  int general = 0;  // with a general block (it counts the images)
  bool behind = false;  // every array written behind
};

const Scenario kScenarios[] = {
    {"plain", "series.ryl", "new", 0, 0},
    {"plain with a general block", "series.ryl", "new", 0, 0, 1},
    {"compressed blocks", "series.ryl", "new", GzipCompression, 0},
    {"whole compressed file", "series.rylgz", "new", 0, 0},
    {"replacing a whole compressed file", "series.gz", "new", 0, 2},
    {"appended", "series.ryl", "append", 0, 2},
    {"opened as old or new", "series.ryl", "any", 0, 2, 1},
    {"a whole compressed file opened as old or new", "series.rylgz", "any", 0, 2},
    {"appended to a whole compressed file", "series.rylgz", "append", 0, 2},
    {"plain, written behind", "series.ryl", "new", 0, 0, 0, true},
    {"plain with a general block, written behind", "series.ryl", "new", 0, 0, 1, true},
    {"appended, written behind", "series.ryl", "append", 0, 2, 0, true},
    {"opened as old or new, written behind", "series.ryl", "any", 0, 2, 1, true},
};

constexpr rlong kImages = 3;  // written by every run

TEST(RylioFaults, EveryFailingOperationIsReportedAndLosesNothingWritten) {
  // Arrays as small as these are written behind only when told so.
  parallel_set_threads(2);
  rylio::set_write_behind_minimum(1);
  struct Restore {
    ~Restore() {
      parallel_set_threads(0);
      rylio::set_write_behind_minimum(std::size_t{256} << 10);
    }
  } restore_settings;
  for (const Scenario &sc : kScenarios) {
    SCOPED_TRACE(sc.label);
    TempDir dir;
    const std::string path = dir.file(sc.name);
    ryl_set_datacompression(sc.compression);
    ryl_general_block(sc.general);
    if (sc.before) write_series(path, "new", 1, sc.before);
    const std::string held = read_file(path);
    const rlong first = sc.mode == std::string("new") ? 1 : sc.before + 1;
    const rlong last = first + kImages - 1;
    // A "new" run replaces what the file held; the old file stays only
    // until the new one is complete.
    const bool replaces = sc.mode == std::string("new");
    const bool whole = std::string(sc.name) != "series.ryl";
    auto restore = [&] {
      std::error_code ec;
      if (sc.before) write_file(path, held);
      else std::filesystem::remove(path, ec);
    };

    // A run without failures counts the operations.
    g = Faults{};
    ryl_set_file_ops(&kFaulty);
    Outcome clean = run_series(path, sc.mode, first, last, sc.behind);
    ryl_free_all();
    ryl_set_file_ops(nullptr);
    const long total = g.count;
    ASSERT_EQ(clean.failures, 0);
    ASSERT_EQ(clean.behind, sc.behind ? kImages : 0);
    ASSERT_EQ(g.open, 0);
    ASSERT_GT(total, 5);
    std::vector<rlong> all;
    for (rlong k = replaces ? first : 1; k <= last; ++k) all.push_back(k);
    ASSERT_EQ(readable(path, last), all);

    for (long n = 1; n <= total; ++n) {
      restore();
      g = Faults{};
      g.fail_at = n;
      ryl_set_file_ops(&kFaulty);
      testing::internal::CaptureStderr();
      Outcome r = run_series(path, sc.mode, first, last, sc.behind);
      ryl_free_all();
      const std::string said = testing::internal::GetCapturedStderr();
      ryl_set_file_ops(nullptr);
      const std::string at = "operation " + std::to_string(n) + " (" + g.failed + ")";

      ASSERT_FALSE(g.failed.empty()) << at;
      EXPECT_GT(r.failures, 0) << at << ": reported as success";
      EXPECT_TRUE(r.error_value) << at << ": a failure without error value";
      EXPECT_NE(said.find(g.failed), std::string::npos) << at << " not named in:\n" << said;
      EXPECT_NE(said.find(sc.name), std::string::npos) << at << ": file not named in:\n" << said;
      EXPECT_EQ(g.open, 0) << at << ": streams left open";
      for (const std::string &f : names_in(dir.path()))
        EXPECT_EQ(f, sc.name) << at << ": left behind";

      // What must read back: a whole compressed file (but for appending) is
      // the old file until it is closed, then the new one; other files keep
      // what they held, unless written new, and gain every image written.
      std::vector<rlong> must;
      const bool deferred = whole && sc.mode != std::string("append");
      if (!(replaces && (!deferred || r.closed)))
        for (rlong k = 1; k <= sc.before; ++k) must.push_back(k);
      if (!deferred || r.closed) must.insert(must.end(), r.written.begin(), r.written.end());
      if (!std::filesystem::exists(path)) {
        EXPECT_TRUE(must.empty()) << at << ": the file is gone";
        continue;
      }
      const std::vector<rlong> got = readable(path, last);
      ASSERT_NE(got, std::vector<rlong>{-1}) << at << ": the file does not open";
      for (rlong k : must)
        EXPECT_NE(std::find(got.begin(), got.end(), k), got.end())
            << at << ": image " << k << " lost";
    }
    ryl_set_datacompression(0);
    ryl_general_block(0);
  }
}

// The same table serves files from memory: a stream without a descriptor
// of its own reads like the file, and an array that claims more than the
// stream holds is refused before anything is allocated for it.
std::string g_memory;        // the file served
std::size_t g_largest = 0;   // the largest allocation asked for

std::FILE *memory_open(const char *name, const char *mode) {
  if (std::string(mode) != "rb" || std::filesystem::path(name).filename() != "served.ryl")
    return real().open(name, mode);
  return fmemopen(g_memory.data(), g_memory.size(), "rb");
}
int memory_allocate(std::size_t n) {
  g_largest = std::max(g_largest, n);
  return 0;
}

TEST(RylioFaults, FilesServedFromMemoryReadLikeFilesWithTheSameBounds) {
  TempDir dir;
  const std::string path = dir.file("served.ryl");
  write_series(path, "new", 1, 2);
  g_memory = read_file(path);
  std::filesystem::remove(path);
  RylFileOps ops{};
  ops.open = memory_open;
  ops.allocate = memory_allocate;
  ryl_set_file_ops(&ops);
  EXPECT_EQ(readable(path, 2), (std::vector<rlong>{1, 2}));

  // The first image's header claims 3000 x 3000 pixels (36 MB) for its
  // 2304 bytes.
  const std::size_t at = g_memory.find("Dim_1 = 24 ");
  ASSERT_NE(at, std::string::npos);
  g_memory.replace(at, 11, "Dim_1 = 3000");
  const std::size_t at2 = g_memory.find("Dim_2 = 24 ");
  ASSERT_NE(at2, std::string::npos);
  g_memory.replace(at2, 11, "Dim_2 = 3000");
  g_largest = 0;
  testing::internal::CaptureStderr();
  const std::vector<rlong> got = readable(path, 2);
  testing::internal::GetCapturedStderr();
  ryl_set_file_ops(nullptr);
  EXPECT_EQ(got, std::vector<rlong>{2});
  EXPECT_LT(g_largest, std::size_t{1} << 20) << "allocated for what the stream cannot hold";
}

// Read faults: a series read back from a file with a damaged spot of a few
// bytes in the middle of an image's stored data. Every read that reaches
// into the spot comes back short (it stops where the spot starts: a disk
// or network file system that gives less than asked) or fails with EIO;
// reads that miss it are served. For every kind of file the reader is told,
// with one error value, and the messages name the file; no read that met
// the spot succeeds, and the other images read back exactly.
struct DamagedSpot {
  std::string file;       // the last part of the name of the damaged file
  std::int64_t at = 0;    // its first unreadable byte
  bool error = false;     // EIO; else a short read
  long met = 0;           // reads that reached into the spot
};
constexpr std::int64_t kSpotLength = 16;
DamagedSpot g_spot;
std::map<std::FILE *, std::string> g_streams;  // streams opened, by file name

std::FILE *spot_open(const char *name, const char *mode) {
  std::FILE *f = real().open(name, mode);
  if (f) g_streams[f] = std::filesystem::path(name).filename().string();
  return f;
}
int spot_close(std::FILE *f) {
  g_streams.erase(f);
  return real().close(f);
}
std::int64_t spot_read(void *data, std::size_t n, std::FILE *f) {
  const auto it = g_streams.find(f);
  const std::int64_t pos = ftello(f);
  const auto len = static_cast<std::int64_t>(n);
  if (it == g_streams.end() || it->second != g_spot.file || pos < 0 ||
      pos + len <= g_spot.at || pos >= g_spot.at + kSpotLength)
    return real().read(data, n, f);
  ++g_spot.met;
  if (g_spot.error) {
    errno = EIO;
    return -1;
  }
  const std::int64_t before = pos < g_spot.at ? g_spot.at - pos : 0;
  return before ? real().read(data, static_cast<std::size_t>(before), f) : 0;
}

constexpr RylFileOps kDamaged = {spot_open, nullptr,  nullptr, nullptr,   nullptr,
                                 spot_close, nullptr, nullptr, spot_read, nullptr};

// Where the stored data of image k begin in a file of separate blocks.
std::int64_t data_of_image(const std::string &bytes, rlong k) {
  const std::size_t id = bytes.find("RYL_DataBlockID = " + std::to_string(k) + ".");
  if (id == std::string::npos) return -1;
  const std::size_t end = bytes.find("\r\n}\n", id);
  return end == std::string::npos ? -1 : static_cast<std::int64_t>(end + 4);
}

TEST(RylioFaults, ReadFaultsInAnImageAreReportedWithOneErrorValue) {
  const struct {
    const char *label;
    const char *name;
    int compression;  // of the blocks
    bool error;       // EIO, else a short read
    int open_err;     // the file opens (RoutineSucceeded), or fails with this
  } cases[] = {
      {"plain, short read", "series.ryl", 0, false, RoutineSucceeded},
      {"plain, EIO", "series.ryl", 0, true, RoutineSucceeded},
      {"compressed blocks, short read", "series.ryl", GzipCompression, false, RoutineSucceeded},
      {"compressed blocks, EIO", "series.ryl", GzipCompression, true, RoutineSucceeded},
      // A whole compressed file is inflated when it is opened: it fails to
      // open, none of its images is offered.
      {"whole compressed file, short read", "series.rylgz", 0, false, CompressionError},
      {"whole compressed file, EIO", "series.rylgz", 0, true, CompressionError},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string path = dir.file(c.name);
    ryl_set_datacompression(c.compression);
    write_series(path, "new", 1, 3);
    ryl_set_datacompression(0);
    const std::string bytes = read_file(path);
    g_spot = DamagedSpot{};
    g_spot.file = c.name;
    g_spot.error = c.error;
    // Image 2's data, or the middle of a whole compressed file.
    g_spot.at = c.open_err == RoutineSucceeded ? data_of_image(bytes, 2) + kSpotLength
                                               : static_cast<std::int64_t>(bytes.size() / 2);
    ASSERT_GT(g_spot.at, kSpotLength);
    ASSERT_LT(g_spot.at + kSpotLength, static_cast<std::int64_t>(bytes.size()));

    ryl_set_file_ops(&kDamaged);
    testing::internal::CaptureStderr();
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    std::vector<int> errs;       // of reading images 1..3
    std::vector<rlong> good;     // the images that read back exactly
    for (rlong k = 1; s >= 0 && k <= 3; ++k) {
      rlong *dim = nullptr;
      std::size_t size = 0;
      void *data = nullptr;
      int e = 0, st = 0;
      const int r = ryl_read_data(s, k, 1, &dim, &size, &data, MFloat, &e, &st);
      EXPECT_EQ(r == 1, st == 0) << "image " << k << ": result and status disagree";
      errs.push_back(e);
      const float *f = static_cast<const float *>(data);
      if (r == 1 && dim && dim[0] == 2 && dim[1] == kSide && dim[2] == kSide &&
          std::vector<float>(f, f + kSide * kSide) == image(k))
        good.push_back(k);
    }
    if (s >= 0) ryl_close_data_file(s, &err, &status);
    ryl_free_all();
    const std::string said = testing::internal::GetCapturedStderr();
    ryl_set_file_ops(nullptr);

    EXPECT_GT(g_spot.met, 0) << "no read reached the damaged spot";
    EXPECT_NE(said.find(c.name), std::string::npos) << "file not named in:\n" << said;
    if (c.error) {
      EXPECT_NE(said.find(std::strerror(EIO)), std::string::npos) << "cause not named in:\n"
                                                                   << said;
    }
    if (c.open_err != RoutineSucceeded) {
      EXPECT_LT(s, 0) << "opened";
      EXPECT_EQ(err, c.open_err);
      EXPECT_NE(status, 0);
      continue;
    }
    ASSERT_GE(s, 0) << said;
    EXPECT_EQ(errs, (std::vector<int>{RoutineSucceeded, CouldNotGetBinaryArray, RoutineSucceeded}));
    EXPECT_EQ(good, (std::vector<rlong>{1, 3}));
    EXPECT_NE(said.find("cannot be read"), std::string::npos) << said;
  }
}

// Reading ahead reads on a thread of its own, past the table: a table with
// a read of its own turns it off, so that every byte is read through that.
TEST(RylioFaults, AReplacedReadTurnsReadingAheadOff) {
  TempDir dir;
  const std::string path = dir.file("series.ryl");
  write_series(path, "new", 1, 3);
  const int threads = parallel_threads();
  parallel_set_threads(2);
  std::vector<float> ahead(kSide * kSide);
  auto started = [&](const RylFileOps *ops) {
    ryl_set_file_ops(ops);
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    EXPECT_GE(s, 0);
    rlong *dim = nullptr;
    std::size_t size = 0;
    void *data = nullptr;
    EXPECT_EQ(ryl_read_data(s, 1, 1, &dim, &size, &data, MFloat, &err, &status), 1);
    const int r = ryl_read_ahead(s, 2, 1, ahead.data(), ahead.size() * sizeof(float));
    ryl_read_ahead_drop(s, ahead.data());
    ryl_close_data_file(s, &err, &status);
    ryl_free_all();
    ryl_set_file_ops(nullptr);
    return r;
  };
  g_spot = DamagedSpot{};  // nothing damaged: reads pass through
  EXPECT_EQ(started(nullptr), 1);
  EXPECT_EQ(started(&kDamaged), 0);
  parallel_set_threads(threads);
}

}  // namespace
