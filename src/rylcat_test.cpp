// rylcat run as a user runs it: files written here with the data-file
// library, gathered by the built program, and the result read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::run_program;
using testsupport::TempDir;

constexpr int kW = 32, kH = 24;

// Pixel i of block (num, chain): different in every block, so a block
// copied from the wrong place or under the wrong number shows; repetitive
// enough to shrink when compressed (an array that would not shrink is
// refused by the library).
float value(rlong num, rlong chain, int i) {
  return static_cast<float>(1000 * chain + 10 * num + i % 7);
}

struct Block {
  rlong num, chain;
};

// Writes the blocks into a new file: floats, or with `u16` unsigned 16-bit
// integers stored in the other byte order, and with `gzip` every array
// compressed. Each block gets a Title naming it.
void write_file(const std::string &path, const std::vector<Block> &blocks, bool u16 = false,
                bool gzip = false) {
  int err = 0, status = 0;
  ryl_set_datacompression(gzip ? GzipCompression : 0);
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_EQ(status, 0) << path;
  for (const Block &b : blocks) {
    const std::string title = "block " + std::to_string(b.num) + "/" + std::to_string(b.chain);
    ryl_write_header_line(s, b.num, b.chain, "Title", title.c_str(), &err, &status);
    const rlong dim[] = {2, kW, kH};
    if (u16) {
      std::vector<std::uint16_t> d(kW * kH);
      for (int i = 0; i < kW * kH; ++i) {
        const auto v = static_cast<std::uint16_t>(value(b.num, b.chain, i));
        d[i] = static_cast<std::uint16_t>((v >> 8) | (v << 8));  // stored high byte first
      }
      ryl_write_data_raw(s, b.num, b.chain, dim, d.data(), Unsigned16, 0, HighByteFirst, 1, &err,
                         &status);
    } else {
      std::vector<float> d(kW * kH);
      for (int i = 0; i < kW * kH; ++i) d[i] = value(b.num, b.chain, i);
      ryl_write_data(s, b.num, b.chain, dim, d.data(), MFloat, &err, &status);
    }
    ASSERT_EQ(status, 0) << path << " " << title;
  }
  ryl_close_data_file(s, &err, &status);
  ryl_set_datacompression(0);
  ASSERT_EQ(status, 0) << path;
}

TEST(Rylcat, GathersEveryBlockUnderItsNumberWithHeaderTypeAndValues) {
  TempDir dir;
  // Images 1-2 with variances, a compressed whole file with images 3-4,
  // and images 5-6 as byte-swapped 16-bit integers with compressed arrays.
  write_file(dir.file("a.ryl"), {{1, 1}, {1, -1}, {2, 1}, {2, -1}});
  write_file(dir.file("b.ryl.gz"), {{3, 1}, {4, 1}});
  write_file(dir.file("c.ryl"), {{5, 1}, {6, 1}}, true, true);
  const auto r = run_program("rylcat", {dir.file("all.ryl"), dir.file("a.ryl"),
                                        dir.file("b.ryl.gz"), dir.file("c.ryl")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");

  int err = 0, status = 0;
  const int s = ryl_open_data_file(dir.file("all.ryl").c_str(), "read", &err, &status);
  ASSERT_EQ(status, 0);
  const rlong *images = ryl_block_numbers(s, 1, &err, &status);
  ASSERT_TRUE(images);
  EXPECT_EQ(std::vector<rlong>(images, images + 1 + images[0]),
            (std::vector<rlong>{6, 1, 2, 3, 4, 5, 6}));
  const rlong *variances = ryl_block_numbers(s, -1, &err, &status);
  ASSERT_TRUE(variances);
  EXPECT_EQ(std::vector<rlong>(variances, variances + 1 + variances[0]),
            (std::vector<rlong>{2, 1, 2}));

  const Block all[] = {{1, 1}, {1, -1}, {2, 1}, {2, -1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
  for (const Block &b : all) {
    const std::string title = "block " + std::to_string(b.num) + "/" + std::to_string(b.chain);
    char line[1024] = "";
    ryl_read_header_line(s, b.num, b.chain, "Title", line, &err, &status);
    EXPECT_EQ(status, 0) << title;
    EXPECT_STREQ(line, title.c_str());
    ryl_read_header_line(s, b.num, b.chain, "DataType", line, &err, &status);
    EXPECT_EQ(ryl_string2datatype(line), b.num >= 5 ? Unsigned16 : FloatIEEE32) << title;

    rlong *dim = nullptr;
    std::size_t size = 0;
    void *data = nullptr;
    ryl_read_data(s, b.num, b.chain, &dim, &size, &data, MFloat, &err, &status);
    ASSERT_EQ(status, 0) << title;
    ASSERT_EQ(dim[0], 2);
    ASSERT_EQ(dim[1], kW);
    ASSERT_EQ(dim[2], kH);
    for (int i = 0; i < kW * kH; ++i)
      ASSERT_EQ(static_cast<const float *>(data)[i], value(b.num, b.chain, i)) << title << " " << i;
  }
  ryl_close_data_file(s, &err, &status);
}

TEST(Rylcat, RefusesAndLeavesNoOutputBehind) {
  TempDir dir;
  write_file(dir.file("a.ryl"), {{1, 1}, {2, 1}});
  write_file(dir.file("b.ryl"), {{2, 1}, {3, 1}});
  testsupport::write_file(dir.file("old.ryl"), "keep me");
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // part of standard error
    std::string output;   // the file that must be as before (absent, or "old.ryl")
  } cases[] = {
      {{}, 2, "an output and at least one input", "new.ryl"},
      {{dir.file("new.ryl")}, 2, "an output and at least one input", "new.ryl"},
      {{"-x", dir.file("new.ryl"), dir.file("a.ryl")}, 2, "unknown option -x", "new.ryl"},
      {{dir.file("old.ryl"), dir.file("a.ryl")}, 1, "old.ryl exists", "old.ryl"},
      {{dir.file("a.ryl"), dir.file("a.ryl")}, 1, "a.ryl exists", "a.ryl"},
      {{dir.file("new.ryl"), dir.file("a.ryl"), dir.file("none.ryl")}, 1,
       "none.ryl: cannot read", "new.ryl"},
      {{dir.file("new.ryl"), dir.file("a.ryl"), dir.file("b.ryl")}, 1,
       "b.ryl: block 2 of chain 1 is already taken", "new.ryl"},
      {{dir.file("nodir/new.ryl"), dir.file("a.ryl")}, 1, "cannot create", "nodir/new.ryl"},
  };
  const std::string a_before = testsupport::read_file(dir.file("a.ryl"));
  for (const Case &c : cases) {
    std::string shown;
    for (const auto &a : c.args) shown += " " + a;
    const auto r = run_program("rylcat", c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << "\n" << r.err;
    if (c.output == "old.ryl")
      EXPECT_EQ(testsupport::read_file(dir.file("old.ryl")), "keep me") << shown;
    else if (c.output == "a.ryl")
      EXPECT_EQ(testsupport::read_file(dir.file("a.ryl")), a_before) << shown;
    else
      EXPECT_FALSE(std::filesystem::exists(dir.file(c.output))) << shown;
  }
}

TEST(Rylcat, HelpAndVersionGoToStandardOutput) {
  const auto help = run_program("rylcat", {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.rfind("usage: rylcat [--] OUTPUT INPUT...\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const auto version = run_program("rylcat", {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("rylcat ", 0), 0u) << version.out;
}

}  // namespace
