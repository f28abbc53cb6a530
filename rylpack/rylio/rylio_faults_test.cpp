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
#include <filesystem>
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

constexpr RylFileOps kFaulty = {f_open, f_open_temp, f_write, f_flush,
                                f_sync, f_close,     f_rename, f_allocate};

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

}  // namespace
