// Whole compressed files on a failing disk: closing one writes the
// compressed form beside it and renames it into place, and a member that
// cannot be appended is cut off again, so the file always stays readable
// and holds at least what it held.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "rylpack/rylio/rylio_test_util.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

// Images first..last of 32 x 32 floats that do not compress much.
std::vector<float> noise(rlong image) {
  std::mt19937 rng(static_cast<unsigned>(image));
  std::uniform_real_distribution<float> v(0.0f, 1.0f);
  std::vector<float> d(32 * 32);
  for (float &x : d) x = v(rng);
  return d;
}

bool write_images(int s, rlong first, rlong last) {
  int err = 0, status = 0;
  const rlong dim[] = {2, 32, 32};
  for (rlong k = first; k <= last; ++k) {
    std::vector<float> d = noise(k);
    if (!ryl_write_data(s, k, 1, dim, d.data(), MFloat, &err, &status) || status) return false;
  }
  return true;
}

// A new file of images 1..last, closed. Its assertions end only this helper:
// callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
void write_new(const std::string &path, rlong last) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  ASSERT_TRUE(write_images(s, 1, last));
  ASSERT_EQ(ryl_close_data_file(s, &err, &status), 1);
  ryl_free_all();
}

// The images of chain 1 that read back as written.
std::vector<rlong> good_images(const std::string &path) {
  return rylio_test::images_reading_back(path, 9, 32, noise);
}

// Runs body in a child under a file size limit set by body itself (after
// its own preparations); the child's exit status is body's result.
int in_child(const std::function<int()> &body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

int limit_file_size(rlim_t bytes) {
  const struct rlimit r = {bytes, bytes};
  signal(SIGXFSZ, SIG_IGN);
  return setrlimit(RLIMIT_FSIZE, &r);
}

std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RylioCompressedOnAFullDisk, ClosingKeepsTheOldFileWhenTheNewOneDoesNotFit) {
  for (const char *name : {"series.gz", "series.rylgz"}) {
    TempDir dir;
    const std::string path = dir.file(name);
    ASSERT_NO_FATAL_FAILURE(write_new(path, 2));
    const std::string before = read_file(path);
    ASSERT_EQ(good_images(path), (std::vector<rlong>{1, 2}));

    // A new series under the same name, closed when the disk is full.
    const int r = in_child([&] {
      int err = 0, status = 0;
      const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
      if (s < 0 || !write_images(s, 1, 4)) return 10;
      if (limit_file_size(2000) != 0) return 11;
      std::fclose(stderr);  // the messages of the failure
      const int closed = ryl_close_data_file(s, &err, &status);
      if (closed != 0 || status == 0) return 12;
      return err == CompressionError ? 0 : 13;
    });
    EXPECT_EQ(r, 0) << name;
    EXPECT_TRUE(read_file(path) == before) << name << ": the old file changed";
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name}) << "a temporary was left";

    // Without the limit the new series replaces the old one whole.
    ASSERT_NO_FATAL_FAILURE(write_new(path, 4));
    EXPECT_EQ(good_images(path), (std::vector<rlong>{1, 2, 3, 4})) << name;
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{name});
  }
}

TEST(RylioCompressedOnAFullDisk, AnAppendThatDoesNotFitIsCutOffAgain) {
  TempDir dir;
  const std::string path = dir.file("series.rylgz");
  ASSERT_NO_FATAL_FAILURE(write_new(path, 5));
  // The limit leaves room for the uncompressed block on the side (about
  // 12 kB), not for its compressed member at the end of the file.
  const std::string before = read_file(path);
  ASSERT_GT(before.size(), 14000u);
  const int r = in_child([&] {
    int err = 0, status = 0;
    const int s = ryl_open_data_file(path.c_str(), "append", &err, &status);
    if (s < 0) return 10;
    if (limit_file_size(static_cast<rlim_t>(before.size()) + 1500) != 0) return 11;
    std::fclose(stderr);
    // The sixth image is appended when the file is closed.
    const bool written = write_images(s, 6, 6);
    const int closed = ryl_close_data_file(s, &err, &status);
    return written && closed == 1 ? 12 : 0;
  });
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(read_file(path) == before) << "the file kept a broken member";
  EXPECT_EQ(good_images(path), (std::vector<rlong>{1, 2, 3, 4, 5}));
}

}  // namespace
