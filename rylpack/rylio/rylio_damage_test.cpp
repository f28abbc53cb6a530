// Damaged files: random truncations and byte changes of real files must
// open or fail with an error value, and every block that opens must read or
// fail with an error value, never crash or allocate without bound.
#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

// A small file of three blocks: plain, compressed and a variance block.
std::string make_original(const std::string &path) {
  int err, status;
  ryl_set_minimumheadersize(0);
  int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  std::vector<float> v(64);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.5f;
  rlong dim[] = {2, 8, 8};
  ryl_write_header_string(s, 1, 1, "Title", "plain { } ; \\ text", &err, &status);
  ryl_write_data(s, 1, 1, dim, v.data(), MFloat, &err, &status);
  ryl_set_datacompression(GzipCompression);
  ryl_write_data(s, 2, 1, dim, v.data(), MFloat, &err, &status);
  ryl_set_datacompression(0);
  ryl_write_data(s, 1, -1, dim, v.data(), MFloat, &err, &status);
  ryl_close_data_file(s, &err, &status);
  ryl_set_minimumheadersize(8192);
  return read_file(path);
}

// True when err is one of the listed error values.
bool one_of(int err, std::initializer_list<int> values) {
  for (int v : values)
    if (err == v) return true;
  return false;
}

// Opens the file and reads every block of every chain it shows. Which
// failure a random damage causes depends on where it hits; each must be one
// of the documented outcomes of a damaged file.

void open_and_read_everything(const std::string &path, const std::string &label) {
  int err = 0, status = 0;
  int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  if (s < 0) {
    EXPECT_EQ(status, status_error) << label;
    EXPECT_TRUE(one_of(err, {ErrorReadingGeneralBlock, ErrorLocatingBlocks, CannotOpenAsBslFile}))
        << label << ": " << ryl_report_data_error(err);
    return;
  }
  const rlong *chains = ryl_chain_numbers(s, &err, &status);
  std::vector<rlong> cs;
  if (chains) cs.assign(chains + 1, chains + 1 + chains[0]);
  for (rlong c : cs) {
    if (c == 0) continue;
    const rlong *blocks = ryl_block_numbers(s, c, &err, &status);
    std::vector<rlong> bs;
    if (blocks) bs.assign(blocks + 1, blocks + 1 + blocks[0]);
    for (rlong b : bs) {
      rlong *dim = nullptr;
      void *data = nullptr;
      std::size_t size = 0;
      int r = ryl_read_data(s, b, c, &dim, &size, &data, MFloat, &err, &status);
      if (r == 1) {
        EXPECT_EQ(status, status_success) << label;
      } else {
        EXPECT_EQ(status, status_error) << label;
        EXPECT_TRUE(one_of(err, {CouldNotGetBinaryArray, ReadDataError, DataConversionFailed}))
            << label << ": " << ryl_report_data_error(err);
      }
      const char *title = nullptr;
      ryl_read_header_string(s, b, c, "Title", &title, &err, &status);
    }
  }
  ryl_close_data_file(s, &err, &status);
}

TEST(DamagedFiles, TruncationsAndFlippedBytes) {
  testsupport::TempDir dir;
  const std::string original = make_original(dir.file("original.ryl"));
  ASSERT_GT(original.size(), 1024u);
  {
    // The undamaged file reads completely.
    int err, status;
    int s = ryl_open_data_file(dir.file("original.ryl").c_str(), "read", &err, &status);
    ASSERT_GE(s, 0);
    rlong *dim = nullptr;
    void *data = nullptr;
    std::size_t size = 0;
    EXPECT_EQ(ryl_read_data(s, 2, 1, &dim, &size, &data, MFloat, &err, &status), 1);
    EXPECT_EQ(static_cast<float *>(data)[63], 31.5f);
    ryl_close_data_file(s, &err, &status);
  }
  const std::string path = dir.file("damaged.ryl");
  std::mt19937 gen(5);
  testing::internal::CaptureStderr();
  // Every truncation length near the block borders, then random ones.
  for (std::size_t cut = 0; cut < original.size();
       cut += (cut % 512 < 8 || cut % 512 > 504) ? 1 : 97) {
    write_file(path, original.substr(0, cut));
    open_and_read_everything(path, "cut at " + std::to_string(cut));
  }
  const char interesting[] = "{};=\\\r\n~ 0123456789-\x00\xff";
  for (int i = 0; i < 1500; ++i) {
    std::string bytes = original;
    std::uniform_int_distribution<std::size_t> pos(0, bytes.size() - 1);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof interesting - 1);
    for (int k = 0; k < 1 + i % 4; ++k) bytes[pos(gen)] = interesting[pick(gen)];
    write_file(path, bytes);
    open_and_read_everything(path, "mutation " + std::to_string(i));
  }
  testing::internal::GetCapturedStderr();
  ryl_free_all();
}

TEST(DamagedFiles, ACutFileSaysItStoppedEarly) {
  testsupport::TempDir dir;
  const std::string original = make_original(dir.file("original.ryl"));
  const std::size_t second = original.find("RYL_DataBlockID = 2");
  ASSERT_NE(second, std::string::npos);
  const struct {
    const char *what;
    std::size_t size;
    int complete;
  } cases[] = {
      {"whole", original.size(), 1},
      {"cut in the second header", second + 20, 0},
      {"cut in the last array", original.size() - 100, 0},
  };
  const std::string path = dir.file("cut.ryl");
  for (const auto &c : cases) {
    write_file(path, original.substr(0, c.size));
    int err = 0, status = 0;
    testing::internal::CaptureStderr();
    const int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(s, 0) << c.what;
    EXPECT_EQ(ryl_file_complete(s, &err, &status), c.complete) << c.what;
    EXPECT_EQ(status, status_success) << c.what;
    ryl_close_data_file(s, &err, &status);
  }
  int err = 0, status = 0;
  EXPECT_EQ(ryl_file_complete(7, &err, &status), -1);  // no such stream
  EXPECT_EQ(status, status_error);
  ryl_free_all();
}

}  // namespace

namespace {

// Three blocks of 8 x 8 floats (every pixel of block k holds k), each 512
// bytes of header and 512 of data (256 bytes and their padding); or, with
// variances, every image followed by its variance block.
std::string make_series(const std::string &path, bool variances) {
  int err = 0, status = 0;
  ryl_set_minimumheadersize(0);
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  rlong dim[] = {2, 8, 8};
  for (rlong k = 1; k <= 3; ++k) {
    std::vector<float> v(64, static_cast<float>(k));
    ryl_write_data(s, k, 1, dim, v.data(), MFloat, &err, &status);
    if (variances) ryl_write_data(s, k, -1, dim, v.data(), MFloat, &err, &status);
  }
  ryl_close_data_file(s, &err, &status);
  return read_file(path);
}

std::vector<rlong> numbers_of(int s, rlong chain) {
  int err = 0, status = 0;
  const rlong *n = ryl_block_numbers(s, chain, &err, &status);
  return n ? std::vector<rlong>(n + 1, n + 1 + n[0]) : std::vector<rlong>{};
}

float first_value(int s, rlong num, rlong chain, int *err) {
  int status = 0;
  rlong *dim = nullptr;
  void *data = nullptr;
  std::size_t size = 0;
  if (ryl_read_data(s, num, chain, &dim, &size, &data, MFloat, err, &status) != 1 || status)
    return -1.0f;
  return static_cast<float>(size ? static_cast<float *>(data)[0] : -2.0f);
}

}  // namespace

// What a stopped writer leaves (a cut end) and what damage leaves are told
// apart; readers see the whole blocks only; every mode that adds blocks
// takes a cut end off first, so that the next block follows the last whole
// one; a damaged file is never written to.
TEST(DamagedFiles, CutEndsAreTakenOffBeforeWritingDamageIsNeverWritten) {
  testsupport::TempDir dir;
  const std::string original = make_series(dir.file("original.ryl"), false);
  const std::size_t block = 512 + 512, third = 2 * block;
  ASSERT_EQ(original.size(), 3 * block);
  auto with = [&](std::size_t at, const std::string &bytes) {
    std::string b = original;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  const std::string size_key = "RYL_BinarySize = 512";
  const std::size_t second_size = original.find(size_key, block);
  const struct {
    const char *what;
    std::string bytes;
    int kind;
    long long position, missing;
    std::vector<rlong> blocks;
    const char *cut_id;
  } cases[] = {
      {"whole", original, RylFileWhole, -1, 0, {1, 2, 3}, ""},
      {"cut inside the third header", original.substr(0, third + 100), RylFileCut, third, 0,
       {1, 2}, "3.Image.Psd"},
      {"cut right after the third header", original.substr(0, third + 512), RylFileCut, third,
       512, {1, 2}, "3.Image.Psd"},
      {"cut inside the third array", original.substr(0, third + 512 + 100), RylFileCut, third,
       412, {1, 2}, "3.Image.Psd"},
      {"cut at the end of the second block", original.substr(0, third), RylFileWhole, -1, 0,
       {1, 2}, ""},
      {"second header overwritten", with(block, std::string(512, '\0')), RylFileDamaged, block,
       0, {1}, ""},
      {"second binary size too large", with(second_size, "RYL_BinarySize = 999"),
       RylFileDamaged, static_cast<long long>(block + 512 + 999), 0, {1, 2}, ""},
      {"second binary size past the end", with(second_size, "RYL_BinarySize=99999"),
       RylFileDamaged, block, 0, {1, 2}, "2.Image.Psd"},
  };
  const std::string path = dir.file("case.ryl");
  for (const auto &c : cases) {
    write_file(path, c.bytes);
    int err = 0, status = 0;
    testing::internal::CaptureStderr();
    int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
    testing::internal::GetCapturedStderr();
    ASSERT_GE(s, 0) << c.what;
    RylFileEnd end{};
    ASSERT_EQ(ryl_file_end(s, &end, &err, &status), 1) << c.what;
    EXPECT_EQ(end.Kind, c.kind) << c.what;
    EXPECT_EQ(end.Position, c.position) << c.what;
    EXPECT_EQ(end.Missing, c.missing) << c.what;
    EXPECT_STREQ(end.BlockId, c.cut_id) << c.what;
    EXPECT_EQ(ryl_file_complete(s, &err, &status), c.kind == RylFileWhole ? 1 : 0) << c.what;
    EXPECT_EQ(numbers_of(s, 1), c.blocks) << c.what;
    rlong lo = 0, hi = 0;
    ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status);
    EXPECT_EQ(hi, c.blocks.back()) << c.what;
    if (c.kind == RylFileCut) {
      // The cut block is not there, but asking for it says why.
      EXPECT_EQ(ryl_test_header(s, 3, 1, &err, &status), 0) << c.what;
      testing::internal::CaptureStderr();
      EXPECT_EQ(first_value(s, 3, 1, &err), -1.0f) << c.what;
      const std::string said = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err, EndOfFileDetected) << c.what;
      EXPECT_NE(said.find("block 3.Image.Psd is cut off"), std::string::npos) << said;
      EXPECT_EQ(ryl_block_position(s, 3, 1, &err, &status), c.position) << c.what;
    }
    ryl_close_data_file(s, &err, &status);

    for (const char *mode : {"old", "any", "append"}) {
      write_file(path, c.bytes);
      testing::internal::CaptureStderr();
      s = ryl_open_data_file(path.c_str(), mode, &err, &status);
      const std::string said = testing::internal::GetCapturedStderr();
      if (c.kind == RylFileDamaged) {
        EXPECT_LT(s, 0) << c.what << " " << mode;
        EXPECT_EQ(err, ErrorLocatingBlocks) << c.what << " " << mode;
        EXPECT_EQ(read_file(path), c.bytes) << c.what << " " << mode;  // untouched
        continue;
      }
      ASSERT_GE(s, 0) << c.what << " " << mode;
      EXPECT_EQ(said.find("cut off") != std::string::npos, c.kind == RylFileCut)
          << c.what << " " << mode << ": " << said;
      // The run resumes at the first image that is not whole.
      const rlong next = c.blocks.back() + 1;
      rlong dim[] = {2, 8, 8};
      std::vector<float> v(64, 10.0f * static_cast<float>(next));
      ASSERT_EQ(ryl_write_data(s, next, 1, dim, v.data(), MFloat, &err, &status), 1)
          << c.what << " " << mode;
      ryl_close_data_file(s, &err, &status);
      const std::string after = read_file(path);
      ASSERT_EQ(after.size(), (c.blocks.size() + 1) * block) << c.what << " " << mode;
      EXPECT_EQ(after.substr(0, c.blocks.size() * block),
                original.substr(0, c.blocks.size() * block))
          << c.what << " " << mode;
      s = ryl_open_data_file(path.c_str(), "read", &err, &status);
      ASSERT_GE(s, 0);
      EXPECT_EQ(ryl_file_complete(s, &err, &status), 1) << c.what << " " << mode;
      EXPECT_EQ(first_value(s, next, 1, &err), 10.0f * static_cast<float>(next))
          << c.what << " " << mode;
      ryl_close_data_file(s, &err, &status);
    }
  }
  ryl_set_minimumheadersize(8192);
  ryl_free_all();
}

// An image and its variances are written one after the other. A cut
// variance block leaves its image readable; writing to the file takes both
// off, so that a rerun from that image number writes them again.
TEST(DamagedFiles, ACutVarianceBlockGoesWithItsImageBeforeWriting) {
  testsupport::TempDir dir;
  const std::string original = make_series(dir.file("original.ryl"), true);
  const std::size_t block = 512 + 512;
  ASSERT_EQ(original.size(), 6 * block);
  const std::string path = dir.file("cut.ryl");
  // Inside the variance array of image 2 (the fourth block).
  write_file(path, original.substr(0, 3 * block + 512 + 10));
  int err = 0, status = 0;
  int s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  EXPECT_EQ(numbers_of(s, 1), (std::vector<rlong>{1, 2}));
  EXPECT_EQ(numbers_of(s, -1), (std::vector<rlong>{1}));
  EXPECT_EQ(first_value(s, 2, 1, &err), 2.0f);
  ryl_close_data_file(s, &err, &status);

  testing::internal::CaptureStderr();
  s = ryl_open_data_file(path.c_str(), "any", &err, &status);
  const std::string said = testing::internal::GetCapturedStderr();
  ASSERT_GE(s, 0);
  EXPECT_NE(said.find("2.Image.Psd"), std::string::npos) << said;
  EXPECT_EQ(numbers_of(s, 1), (std::vector<rlong>{1}));
  ryl_close_data_file(s, &err, &status);
  EXPECT_EQ(read_file(path), original.substr(0, 2 * block));
  ryl_set_minimumheadersize(8192);
  ryl_free_all();
}
