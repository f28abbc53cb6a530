// Reading ahead: a series read with the next image read ahead gives the
// same arrays, statuses and messages as without, takes the bytes when they
// are whole and reads them as always otherwise.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "rylpack/parallel/parallel.h"
#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::TempDir;

constexpr rlong kSide = 16;
constexpr std::size_t kPixels = kSide * kSide;

float pixel(rlong k, std::size_t i) {
  return static_cast<float>(k) * 1000.0f + static_cast<float>(i);
}

// Images 1..last of kSide x kSide floats; the image `compressed` (0: none)
// is stored gzip-compressed.
void write_series(const std::string &path, rlong last, rlong compressed) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  const rlong dim[] = {2, kSide, kSide};
  for (rlong k = 1; k <= last; ++k) {
    std::vector<float> v(kPixels);
    for (std::size_t i = 0; i < kPixels; ++i) v[i] = pixel(k, i);
    ryl_set_datacompression(k == compressed ? GzipCompression : 0);
    ryl_write_data(s, k, 1, dim, v.data(), MFloat, &err, &status);
    ASSERT_EQ(status, 0);
  }
  ryl_set_datacompression(0);
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0);
}

struct Outcome {
  std::vector<std::vector<float>> arrays;  // what each read left in its buffer
  std::vector<int> errs;
  std::string messages;  // standard error of the whole series
  long long started = 0, taken = 0;
};

// What a test does around the read ahead of image `next` into `buffer`:
// before it is started, and after (while it may be running).
using Step = std::function<void(const std::string &path, int stream, rlong next, void *buffer)>;

// Writes the series afresh and reads images 1..last as the image loop does:
// each into one of two buffers in turn, the next one read ahead into the
// other while this one is "used". Stops after image `stop` (0: none) with
// a read ahead pending.
Outcome read_series(const std::string &path, const char *mode, rlong compressed, int threads,
                    const Step &before, const Step &after, rlong stop) {
  constexpr rlong kLast = 5;
  write_series(path, kLast, compressed);
  parallel_set_threads(threads);
  const RylReadAheadCounts start = ryl_read_ahead_counts();
  Outcome o;
  testing::internal::CaptureStderr();
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), mode, &err, &status);
  std::vector<float> buffers[2] = {std::vector<float>(kPixels, -1.0f),
                                   std::vector<float>(kPixels, -1.0f)};
  for (rlong k = 1; s >= 0 && k <= kLast; ++k) {
    std::vector<float> &buffer = buffers[k % 2];
    rlong dim[3] = {2, 0, 0};
    rlong *pdim = dim;
    std::size_t size = kPixels * sizeof(float);
    void *data = buffer.data();
    ryl_read_data(s, k, 1, &pdim, &size, &data, MFloat, &err, &status);
    o.errs.push_back(err);
    o.arrays.push_back(buffer);
    if (k == kLast) break;
    void *next = buffers[(k + 1) % 2].data();
    if (before) before(path, s, k + 1, next);
    ryl_read_ahead(s, k + 1, 1, next, kPixels * sizeof(float));
    if (after) after(path, s, k + 1, next);
    if (k == stop) break;
  }
  if (s >= 0) ryl_close_data_file(s, &err, &status);
  ryl_free_all();
  o.messages = testing::internal::GetCapturedStderr();
  o.started = ryl_read_ahead_counts().Started - start.Started;
  o.taken = ryl_read_ahead_counts().Taken - start.Taken;
  parallel_set_threads(0);
  return o;
}

std::vector<float> image(rlong k) {
  std::vector<float> v(kPixels);
  for (std::size_t i = 0; i < kPixels; ++i) v[i] = pixel(k, i);
  return v;
}

TEST(RylioReadAhead, SameArraysStatusesAndMessagesWithAndWithout) {
  // Cut in the middle of image 3's array (the header of image 4 follows
  // it) before image 3 is read ahead: what was read ahead comes up short.
  const Step cut_third = [](const std::string &path, int s, rlong next, void *) {
    if (next != 3) return;
    int err = 0, status = 0;
    const long long fourth = ryl_block_position(s, 4, 1, &err, &status);
    ASSERT_GT(fourth, 512);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(fourth - 512)), 0);
  };
  const Step read_first_again = [](const std::string &, int s, rlong, void *) {
    std::vector<float> other(kPixels);
    rlong *dim = nullptr;
    std::size_t size = other.size() * sizeof(float);
    void *data = other.data();
    int err = 0, status = 0;
    ryl_read_data(s, 1, 1, &dim, &size, &data, MFloat, &err, &status);
  };
  const Step drop = [](const std::string &, int s, rlong, void *buffer) {
    ryl_read_ahead_drop(s, buffer);
  };
  const Step drop_other = [](const std::string &, int s, rlong, void *) {
    std::vector<float> other(kPixels);
    ryl_read_ahead_drop(s, other.data());
  };
  const Step open_for_writing = [](const std::string &path, int, rlong next, void *) {
    if (next != 3) return;
    int err = 0, status = 0;
    EXPECT_GE(ryl_open_data_file(path.c_str(), "old", &err, &status), 0);
  };
  struct Case {
    const char *what;
    const char *mode;
    rlong compressed;  // image stored compressed, 0 none
    Step before, after;
    rlong stop;
    long long started, taken;  // with two threads
    rlong good;                // images that read back (1..good)
  };
  const Case cases[] = {
      {"plain series: every next image taken", "read", 0, nullptr, nullptr, 0, 4, 4, 5},
      {"compressed image: read ahead but not taken", "read", 3, nullptr, nullptr, 0, 4, 3, 5},
      {"file open for writing: nothing read ahead", "old", 0, nullptr, nullptr, 0, 0, 0, 5},
      {"cut short: read and reported as without", "read", 0, cut_third, nullptr, 0, 4, 1, 2},
      {"a read of another image forgets it", "read", 0, nullptr, read_first_again, 0, 4, 0, 5},
      {"dropped: read again", "read", 0, nullptr, drop, 0, 4, 0, 5},
      {"a drop of another buffer leaves it", "read", 0, nullptr, drop_other, 0, 4, 4, 5},
      {"the file opened for writing: forgotten, then refused", "read", 0, nullptr, open_for_writing,
       0, 2, 1, 5},
      {"stopped with a read ahead pending", "read", 0, nullptr, nullptr, 2, 2, 1, 2},
  };
  for (const Case &c : cases) {
    TempDir d;
    const std::string path = d.file("s.ryl");
    const Outcome one = read_series(path, c.mode, c.compressed, 1, c.before, c.after, c.stop);
    const Outcome two = read_series(path, c.mode, c.compressed, 2, c.before, c.after, c.stop);
    EXPECT_EQ(one.started, 0) << c.what;
    EXPECT_EQ(two.started, c.started) << c.what;
    EXPECT_EQ(two.taken, c.taken) << c.what;
    EXPECT_EQ(two.errs, one.errs) << c.what;
    EXPECT_EQ(two.messages, one.messages) << c.what;
    ASSERT_EQ(two.arrays.size(), one.arrays.size()) << c.what;
    // What a failed read leaves in the buffer is no result.
    for (std::size_t k = 0; k < one.arrays.size(); ++k) {
      const rlong num = static_cast<rlong>(k) + 1;
      EXPECT_EQ(one.errs[k] == 0, num <= c.good) << c.what << ": image " << num;
      if (num > c.good) continue;
      EXPECT_EQ(one.arrays[k], image(num)) << c.what << ": image " << num;
      EXPECT_EQ(two.arrays[k], image(num)) << c.what << ": image " << num;
    }
  }
}

}  // namespace
