// The hint line a run prints after its end-of-run report: it follows the
// report lines, which stay exactly as they were, and names the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "src/band_test_util.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"
#include "vilopack/error/vilo_error.h"

namespace {

using bandtest::series_words;
using testsupport::read_file;
using testsupport::run_program;
using testsupport::TempDir;
using testsupport::write_file;

// Three images of 16 x 12 floats: a block is 9216 bytes, header included.
constexpr std::size_t kBlock = 9216;

// Each case makes a fresh three-image series of 16 x 12 floats in its own scratch directory,
// changes it with prepare, runs bandplus there, and checks that standard error ends with the
// case's report lines followed by a single hint.
TEST(BandHint, FollowsTheUnchangedReportLinesAndNamesTheFile) {
  // prepare runs after the series is made and before the run under test; words are that run's
  // arguments and exit_code the status it must end with.
  struct Case {
    const char *what;
    std::function<void(const TempDir &)> prepare;
    std::vector<std::string> words;
    int exit_code;
    // The end of standard error: the report lines and the hint, with
    // DIR standing for the scratch directory's full name.
    std::string report, hint;
  } cases[] = {
      {"a missing input",
       [](const TempDir &) {},
       [] {
         // The first word is replaced by a name that is not in the scratch directory, so the
         // report and the hint both name nothere.ryl.
         auto w = series_words("out.ryl", 3);
         w[0] = "nothere.ryl";
         return w;
       }(),
       FileNotFound,
       "\nMODULE   : ViloImage\nROUTINE  : OpenImageFile\nnothere.ryl\n"
       "Status = 22 -- FileNotFound\n",
       "hint: nothere.ryl was looked for as DIR/nothere.ryl and is not there: check the name and "
       "the working directory, or give the full path\n"},
      {"an output that holds the image already",
       [](const TempDir &d) {
         // A first run writes the series into out.ryl, so the run under test, with the same words
         // in the same directory, finds image 1 there already.
         ASSERT_EQ(run_program("bandplus", series_words("out.ryl", 3), "", d.path()).exit_code,
                   0);
       },
       series_words("out.ryl", 3), ImageProtected,
       "\nMODULE   : ViloImage\nROUTINE  : new_image_header\nDIR/out.ryl\n"
       "Status = 23 -- ImageProtected\n",
       "hint: out.ryl already holds image 1: choose another output, or `-omod n` to start it anew "
       "(its images are lost); to complete a series, run from its first missing image (`rylinfo "
       "out.ryl` lists what it holds)\n"},
      {"an input damaged in the middle",
       [](const TempDir &d) {
         // Offset kBlock is where the second block starts, so the first image stays readable and
         // only the damage after it is reported.
         std::string bytes = read_file(d.file("input1.ryl"));
         bytes.replace(kBlock, 32, std::string(32, 'X'));
         write_file(d.file("input1.ryl"), bytes);
       },
       series_words("out.ryl", 3), ExternalErrorReport,
       "\nMODULE   : ViloImage\nROUTINE  : OpenImageFile\nDIR/input1.ryl\n\n"
       "ErrorLocatingBlocks\n\nStatus = 100 -- ExternalErrorReport\n",
       "hint: the input input1.ryl is damaged: the images that could be read were processed; "
       "`rylinfo input1.ryl` lists the images it holds and where it is damaged\n"},
      {"an input cut short",
       [](const TempDir &d) {
         // 2 * 9216 + 100 = 18532 bytes are kept: two whole images and the start of the third,
         // which ends the read with EndOfFileDetected.
         write_file(d.file("input1.ryl"), read_file(d.file("input1.ryl")).substr(0, 2 * kBlock + 100));
       },
       series_words("out.ryl", 3), ExternalErrorReport,
       "\nMODULE   : ViloImage\nROUTINE  : OpenImageFile\nDIR/input1.ryl\n\n"
       "EndOfFileDetected\n\nStatus = 100 -- ExternalErrorReport\n",
       "hint: the input input1.ryl is cut short (its writer stopped): the images before the "
       "cut were processed; `rylinfo input1.ryl` lists the images it holds\n"},
      {"the output is an input",
       [](const TempDir &) {},
       series_words("input2.ryl", 3), ExternalErrorReport,
       "\nMODULE   : ViloImage\nROUTINE  : OpenImageFile\ninput2.ryl\n\n"
       "IncompatibleOpeningModes\n\nStatus = 100 -- ExternalErrorReport\n",
       "hint: input2.ryl is an input of this run and cannot be its output too: name another "
       "output file\n"},
  };
  // The search restarts from the beginning after each replacement, so every DIR in the text is
  // replaced.
  const auto with_dir = [](std::string text, const std::string &dir) {
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) text.replace(at, 3, dir);
    return text;
  };
  for (const Case &c : cases) {
    TempDir dir;
    ASSERT_EQ(run_program("band_series", {dir.path(), "3", "16", "12"}).exit_code, 0);
    c.prepare(dir);
    const auto r = run_program("bandplus", c.words, "", dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << "\n" << r.err;
    // The expected text uses the canonical path, with links resolved, because that is the full
    // name the report prints.
    const std::string full = std::filesystem::canonical(dir.path()).string();
    const std::string tail = with_dir(c.report, full) + with_dir(c.hint, full);
    // Without this check, a standard error shorter than the expected tail would make the substr
    // below start past the end and throw std::out_of_range.
    ASSERT_GE(r.err.size(), tail.size()) << c.what << "\n" << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << c.what;
    // One hint, and the closing summary still ends standard output.
    EXPECT_EQ(r.err.find("hint: "), r.err.size() - with_dir(c.hint, full).size()) << c.what;
    // The closing summary must still be printed, even though the run ended with an error status.
    EXPECT_NE(r.out.rfind("bandplus: images written "), std::string::npos) << c.what;
  }
}

}  // namespace
