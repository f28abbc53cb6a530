// A read error inside an input image, as bandplus meets it: the reads of a
// small spot in image 2's stored data (a plain file, compressed blocks) or
// in the middle of a whole compressed file come back short or fail with
// EIO (band_readfault puts the spot into the data-file library's table of
// file operations). The run says which file and image and why, in the
// words it uses for a damaged input, writes every image it can read,
// exactly as a run without the fault does, and ends with the one status of
// damage; it never reports success.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "src/band_test_util.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"
#include "vilopack/error/vilo_error.h"

namespace {

using bandtest::images_in;
using bandtest::pixels_of;
using bandtest::series_words;
using testsupport::run_program;
using testsupport::TempDir;

// Where the stored data of image k begin in a file of separate blocks.
std::int64_t data_of_image(const std::string &bytes, rlong k) {
  const std::size_t id = bytes.find("RYL_DataBlockID = " + std::to_string(k) + ".");
  if (id == std::string::npos) return -1;
  const std::size_t end = bytes.find("\r\n}\n", id);
  return end == std::string::npos ? -1 : static_cast<std::int64_t>(end + 4);
}

// The words of a run over images 1..5 of `input` (with input2.ryl) into out.
std::vector<std::string> run_words(const std::string &input, const std::string &out) {
  std::vector<std::string> w = series_words(out, 5);
  w[0] = input;
  return w;
}

TEST(BandReadFault, AReadErrorInAnInputImageIsReportedAsDamageWithOneStatus) {
  TempDir dir;
  ASSERT_EQ(run_program("band_series", {dir.path(), "5", "64", "64"}).exit_code, 0);
  // The inputs of the three kinds, written by bandplus itself.
  const auto made = [&](const std::vector<std::string> &words) {
    return run_program("bandplus", words, "", dir.path()).exit_code == 0;
  };
  ASSERT_TRUE(made(run_words("input1.ryl", "plain.ryl")));
  std::vector<std::string> packed = run_words("input1.ryl", "blocks.ryl");
  packed.insert(packed.begin(), {"-cmpr", "gzip"});
  ASSERT_TRUE(made(packed));
  ASSERT_TRUE(made(run_words("input1.ryl", "whole.rylgz")));
  ASSERT_LT(std::filesystem::file_size(dir.file("blocks.ryl")),
            std::filesystem::file_size(dir.file("plain.ryl")) / 2)
      << "the blocks are not compressed";

  const struct {
    const char *input;
    bool eio;    // else a short read
    bool whole;  // a whole compressed file: it cannot be opened
  } cases[] = {
      {"plain.ryl", false, false},  {"plain.ryl", true, false},
      {"blocks.ryl", false, false}, {"blocks.ryl", true, false},
      {"whole.rylgz", false, true}, {"whole.rylgz", true, true},
  };
  for (const auto &c : cases) {
    const std::string what = std::string(c.input) + (c.eio ? ", EIO" : ", short read");
    const std::string bytes = testsupport::read_file(dir.file(c.input));
    const std::int64_t at = c.whole ? static_cast<std::int64_t>(bytes.size() / 2)
                                    : data_of_image(bytes, 2) + 16;
    ASSERT_GT(at, 16) << what;
    const std::string ref = std::string("ref-") + c.input + ".ryl";
    // What the run gives without the fault.
    if (!c.whole && !std::filesystem::exists(dir.file(ref))) {
      ASSERT_TRUE(made(run_words(c.input, ref))) << what;
    }

    std::filesystem::remove(dir.file("out.ryl"));
    std::vector<std::string> words = {c.input, std::to_string(at), c.eio ? "eio" : "short"};
    for (const std::string &w : run_words(c.input, "out.ryl")) words.push_back(w);
    const auto r = run_program("band_readfault", words, "", dir.path());

    EXPECT_EQ(r.exit_code, ExternalErrorReport) << what << "\n" << r.err;
    if (c.eio) {
      EXPECT_NE(r.err.find(std::strerror(EIO)), std::string::npos) << what << "\n" << r.err;
    }
    if (c.whole) {
      EXPECT_NE(r.err.find("cmpr_inflatefile"), std::string::npos) << what << "\n" << r.err;
      EXPECT_NE(r.err.find(std::string("hint: the input ") + c.input + " is damaged"),
                std::string::npos)
          << what << "\n" << r.err;
      EXPECT_TRUE(images_in(dir.file("out.ryl")).empty()) << what;
      continue;
    }
    EXPECT_NE(r.err.find(std::string(c.input) + ", image 2 (block at byte "), std::string::npos)
        << what << "\n" << r.err;
    EXPECT_NE(r.err.find("cannot be read (CouldNotGetBinaryArray)"), std::string::npos)
        << what << "\n" << r.err;
    const std::vector<rlong> written = {1, 3, 4, 5};
    EXPECT_EQ(images_in(dir.file("out.ryl")), written) << what;
    for (rlong k : written)
      EXPECT_EQ(pixels_of(dir.file("out.ryl"), k), pixels_of(dir.file(ref), k))
          << what << ", image " << k;
  }
}

}  // namespace
