// Arrays written behind: the file is the one a write in the call gives,
// whatever is stored (a converted copy included), however the write is
// ended (ryl_write_behind_end, or any use of the file); arrays that cannot
// be written behind are written in the call. Failing operations are in the
// fault table (rylio_faults_test.cpp).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <string>
#include <vector>

#include "rylpack/parallel/parallel.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/rylio/rylio_internal.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

constexpr rlong kSide = 300;  // 360000 bytes of floats: more than the least written behind

std::vector<float> image(rlong k) {
  std::vector<float> d(static_cast<std::size_t>(kSide * kSide));
  for (std::size_t i = 0; i < d.size(); ++i)
    d[i] = static_cast<float>(k * 1000) + static_cast<float>(i % 977) * 0.5f - 200.0f;
  return d;
}

// How the write of image 2 is ended when written behind.
enum class End { Explicitly, ByReadingImage1, ByClosing };

struct Settings {
  int datatype;     // 0: floats as they are
  rlong offset;     // value offset of the stored values
  int compression;  // of the blocks
};

// Writes images 1..3 into path, each behind when behind is set; returns
// how many of them were being written behind when the call returned.
int write_three(const std::string &path, const Settings &s, bool behind, End end) {
  ryl_set_datatype(s.datatype);
  ryl_set_datavalueoffset(s.offset);
  ryl_set_datacompression(s.compression);
  int err = 0, status = 0, went_behind = 0;
  const int f = ryl_open_data_file(path.c_str(), "new", &err, &status);
  EXPECT_GE(f, 0);
  const rlong dim[] = {2, kSide, kSide};
  // The arrays stay as they are until their writes have ended (image 3's
  // at the close).
  std::vector<float> arrays[] = {image(1), image(2), image(3)};
  for (rlong k = 1; k <= 3; ++k) {
    std::vector<float> &d = arrays[k - 1];
    ryl_write_header_float(f, k, 1, "Dummy", -1.0f, &err, &status);
    const int ok = behind ? ryl_write_data_behind(f, k, 1, dim, d.data(), MFloat, &err, &status)
                          : ryl_write_data(f, k, 1, dim, d.data(), MFloat, &err, &status);
    EXPECT_EQ(ok, 1) << k;
    if (!ryl_write_behind_pending()) continue;
    ++went_behind;
    if (k == 2 && end == End::ByReadingImage1) {
      rlong *rdim = nullptr;
      std::size_t size = 0;
      void *data = nullptr;
      ryl_read_data(f, 1, 1, &rdim, &size, &data, MFloat, &err, &status);
      EXPECT_EQ(status, 0);
      EXPECT_EQ(ryl_write_behind_pending(), 0) << "reading the file did not end the write";
    }
    if (k == 3 && end == End::ByClosing) break;
    // The caller's array may change once the write has ended.
    EXPECT_EQ(ryl_write_behind_end(&err, &status), 1) << k;
    EXPECT_EQ(status, 0);
  }
  EXPECT_EQ(ryl_close_data_file(f, &err, &status), 1);
  EXPECT_EQ(ryl_write_behind_pending(), 0);
  // A close that ended the write leaves its outcome to be asked for.
  EXPECT_EQ(ryl_write_behind_end(&err, &status), 1);
  ryl_free_all();
  ryl_set_datatype(0);
  ryl_set_datavalueoffset(0);
  ryl_set_datacompression(0);
  return went_behind;
}

class RylioBehind : public testing::Test {
 protected:
  void SetUp() override { parallel_set_threads(2); }
  void TearDown() override { parallel_set_threads(0); }
  TempDir dir;
};

TEST_F(RylioBehind, TheFileIsTheOneAWriteInTheCallGives) {
  const struct {
    const char *what;
    Settings settings;
    End end;
    int behind;  // images written behind
  } cases[] = {
      {"floats", {0, 0, 0}, End::Explicitly, 3},
      {"converted to 32-bit integers with an offset", {Signed32, -30000, 0},
       End::Explicitly, 3},
      {"ended by reading the file", {0, 0, 0}, End::ByReadingImage1, 3},
      {"ended by closing the file", {FloatIEEE32, 0, 0}, End::ByClosing, 3},
      {"compressed blocks, written in the call", {0, 0, GzipCompression}, End::Explicitly, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in_call = dir.file("call.ryl"), behind = dir.file("behind.ryl");
    EXPECT_EQ(write_three(in_call, c.settings, false, c.end), 0);
    EXPECT_EQ(write_three(behind, c.settings, true, c.end), c.behind);
    const std::string bytes = read_file(in_call);
    ASSERT_GT(bytes.size(), 3u * 8192u);
    const std::string other = read_file(behind);
    EXPECT_EQ(other.size(), bytes.size());
    std::size_t at = 0;
    while (at < bytes.size() && at < other.size() && bytes[at] == other[at]) ++at;
    EXPECT_EQ(at, bytes.size()) << "the files differ from byte " << at;
  }
}

// A file open under another name too (a link) is never written behind, and
// opening a file being written behind under another name ends the write
// first: nothing but the write may touch the file meanwhile.
TEST_F(RylioBehind, AFileOpenUnderAnotherNameIsNotLeftBeingWritten) {
  const std::string path = dir.file("out.ryl"), link = dir.file("link.ryl");
  int err = 0, status = 0;
  const rlong dim[] = {2, kSide, kSide};
  std::vector<float> d = image(1);
  int f = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(f, 0);
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  const int other = ryl_open_data_file(link.c_str(), "read", &err, &status);
  ASSERT_GE(other, 0);
  EXPECT_EQ(ryl_write_data_behind(f, 1, 1, dim, d.data(), MFloat, &err, &status), 1);
  EXPECT_EQ(ryl_write_behind_pending(), 0) << "written behind while open under another name";
  ryl_close_data_file(other, &err, &status);

  EXPECT_EQ(ryl_write_data_behind(f, 2, 1, dim, d.data(), MFloat, &err, &status), 1);
  ASSERT_EQ(ryl_write_behind_pending(), 1);
  const int again = ryl_open_data_file(link.c_str(), "read", &err, &status);
  EXPECT_EQ(ryl_write_behind_pending(), 0) << "opened under another name while being written";
  ASSERT_GE(again, 0);
  std::vector<float> back(d.size());
  rlong *rdim = nullptr;
  std::size_t size = back.size() * sizeof(float);
  void *data = back.data();
  EXPECT_EQ(ryl_read_data(again, 2, 1, &rdim, &size, &data, MFloat, &err, &status), 1);
  EXPECT_TRUE(back == d);
  ryl_close_data_file(again, &err, &status);
  EXPECT_EQ(ryl_write_behind_end(&err, &status), 1);
  ryl_close_data_file(f, &err, &status);
  ryl_free_all();
}

TEST_F(RylioBehind, SmallArraysAndOneThreadAreWrittenInTheCall) {
  rylio::set_write_behind_minimum(std::size_t{kSide * kSide * 4 + 1});
  EXPECT_EQ(write_three(dir.file("small.ryl"), {0, 0, 0}, true, End::Explicitly), 0);
  rylio::set_write_behind_minimum(std::size_t{256} << 10);
  parallel_set_threads(1);
  EXPECT_EQ(write_three(dir.file("one.ryl"), {0, 0, 0}, true, End::Explicitly), 0);
}

}  // namespace
