// Blocks and chains are found by their keys whatever the order in which
// they were written, reopened or read.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"

namespace {

// Writes one 1x1 float block; in a void helper ASSERT_EQ returns only from here, so a failed write
// is reported and the loop goes on.
void write_value(int s, rlong num, rlong chain, float v) {
  rlong dim[] = {1, 1};
  int err, status;
  ASSERT_EQ(ryl_write_data(s, num, chain, dim, &v, MFloat, &err, &status), 1)
      << num << " " << ryl_report_data_error(err);
}

// Gives -1 when reading fails, otherwise the first and only float of the block read as MFloat.
float read_value(int s, rlong num, rlong chain) {
  rlong *dim = nullptr;
  void *data = nullptr;
  std::size_t size = 0;
  int err, status;
  if (ryl_read_data(s, num, chain, &dim, &size, &data, MFloat, &err, &status) != 1) return -1;
  return *static_cast<const float *>(data);
}

}  // namespace

TEST(RylioLookup, BlocksWrittenAndReadInAnyOrder) {
  testsupport::TempDir dir;
  const std::string path = dir.file("shuffled.ryl");
  ryl_set_minimumheadersize(0);
  std::vector<rlong> nums(400);
  // 400 consecutive numbers, from -50 to 349.
  for (std::size_t i = 0; i < nums.size(); ++i) nums[i] = static_cast<rlong>(i) - 50;  // -50..349
  std::mt19937 rng(17);
  // A fixed seed makes every shuffle below the same on each run.
  std::shuffle(nums.begin(), nums.end(), rng);
  const rlong chains[] = {1, -1, 3};
  int err, status;
  int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  // 400 numbers times 3 chains make 1200 blocks, each holding n*10+c, e.g. n=-50, c=3 gives -497.
  for (rlong n : nums)
    for (rlong c : chains) write_value(s, n, c, static_cast<float>(n * 10 + c));
  // Written in this run, then after reopening: each block holds its own
  // value, read in another order still.
  std::shuffle(nums.begin(), nums.end(), rng);
  for (rlong n : nums) EXPECT_EQ(read_value(s, n, 3), static_cast<float>(n * 10 + 3)) << n;
  ryl_close_data_file(s, &err, &status);
  // Set back to 8192 before the file is reopened for reading.
  ryl_set_minimumheadersize(8192);

  s = ryl_open_data_file(path.c_str(), "read", &err, &status);
  ASSERT_GE(s, 0);
  const rlong *numbers = ryl_block_numbers(s, 1, &err, &status);
  ASSERT_TRUE(numbers);
  // Element 0 is the count; the numbers follow in ascending order whatever the write order, so
  // numbers[k] is k-51: k=1 gives -50, k=400 gives 349.
  ASSERT_EQ(numbers[0], 400);
  for (rlong k = 1; k <= numbers[0]; ++k) EXPECT_EQ(numbers[k], k - 51);
  const rlong *chain_numbers = ryl_chain_numbers(s, &err, &status);
  ASSERT_TRUE(chain_numbers);
  // Count 4, then chains -1, 0, 1, 3: chain 0 is listed although no block was written to it.
  EXPECT_EQ(std::vector<rlong>(chain_numbers, chain_numbers + chain_numbers[0] + 1),
            (std::vector<rlong>{4, -1, 0, 1, 3}));
  std::shuffle(nums.begin(), nums.end(), rng);
  for (rlong n : nums)
    for (rlong c : chains) EXPECT_EQ(read_value(s, n, c), static_cast<float>(n * 10 + c)) << n;
  // Absent numbers below, above and between, and an absent chain.
  EXPECT_EQ(ryl_test_header(s, 350, 1, &err, &status), 0);
  // -51 lies just below the lowest number, as 350 lies just above the highest.
  EXPECT_EQ(ryl_test_header(s, -51, 1, &err, &status), 0);
  EXPECT_EQ(ryl_test_header(s, 7, 2, &err, &status), 0);
  EXPECT_EQ(ryl_test_header(s, 7, 3, &err, &status), 1);
  EXPECT_EQ(ryl_test_header(s, 0, 1, &err, &status), 1);
  ryl_close_data_file(s, &err, &status);
  ryl_free_all();
}
