/*
 * Checks the one-line hints that ViloStatusHint derives from a failure status, the error record
 * and a ViloHintContext, and checks that ReportViloStatusHint appends that hint to the plain
 * report. The fixture clears the record around each test and builds a fixed layout in a temporary
 * folder: a regular file file.ryl and a subfolder sub that becomes the working directory. hint_of
 * fills the record as a failing routine would, copies it and asks for the hint. A table of rows
 * then drives the main test. Further tests cover write failures and the order of the report and
 * hint lines.
 */
#include "vilopack/error/vilo_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::TempDir;

// Each test gets a fresh temporary folder whose layout the expected hints spell out by full path.
class ViloHintTest : public testing::Test {
 protected:
  // The record is cleared before anything else, so a record left by an earlier test cannot change
  // a hint. file.ryl must be a regular file for the row that uses a file as a folder.
  void SetUp() override {
    ViloError_init();
    testsupport::write_file(dir.file("file.ryl"), "x");
    std::filesystem::create_directory(dir.file("sub"));
    // Full names inside the working directory are shown from there: the
    // cases run in a folder of their own, beside the names they use.
    saved_cwd = std::filesystem::current_path();
    // This must come after saved_cwd is taken, or TearDown could not return to where the run
    // started.
    std::filesystem::current_path(dir.file("sub"));
  }
  void TearDown() override {
    // The old working directory is restored first, so later tests do not resolve relative names
    // against sub. The record is then cleared so it does not carry into them.
    std::filesystem::current_path(saved_cwd);
    ViloError_init();
  }
  TempDir dir;
  std::filesystem::path saved_cwd;
};

// One table row. The external value is passed to SetViloErrorExternal for every row; rows whose
// status is not ExternalErrorReport give it as 0.
struct HintCase {
  const char *what;
  int status;
  int external;         // for ExternalErrorReport
  const char *routine;  // of the record
  std::string message;  // of the record
  ViloHintContext context;
  std::string hint;     // "" for none
};

// The announcement comes first and the external value second, because announcing resets the
// external part (see AnnouncingResetsTheExternalPart). An empty message is passed as nullptr, so
// the record holds no message at all, as in the CouldNotFindHeader row. The record is copied so
// the hint sees it as it stood.
std::string hint_of(const HintCase &c) {
  SetViloError("ViloTest", c.routine, c.message.empty() ? nullptr : c.message.c_str());
  SetViloErrorExternal(c.external, nullptr);
  const ViloErrBlk rec = ViloErrorRecord();
  return ViloStatusHint(c.status, &rec, &c.context);
}

// Each row is checked against its full expected hint text, and an empty expectation means that no
// hint is produced. Names are built from the temporary folder, so the expected text matches
// whatever folder TempDir chose.
TEST_F(ViloHintTest, OneHintPerStatusNamingTheFileOrWord) {
  // cwd is dir/sub here because SetUp has already moved there. Rows with relative names expect
  // this folder to be written out in full.
  const std::string d = dir.path(), cwd = std::filesystem::current_path().string();
  const std::string out = dir.file("out.ryl"), in = dir.file("in.ryl");
  const std::string sub_out = dir.file("sub/out.ryl");
  // none gives the hint nothing beyond the record; plus gives only the program name that the
  // option hints quote.
  const ViloHintContext none{};
  const ViloHintContext plus{"bandplus", nullptr, 0, 0, 0};
  // With these numbers the ImageProtected row names image 3, and the stopped-series row restarts
  // at image 3 as the first image of input 1.
  const ViloHintContext run{"bandplus", out.c_str(), 2, 3, 3};
  // The rows also fix how names are shown. d/sub/in.ryl, which lies in the working directory,
  // becomes in.ryl in the damaged-input hint. The output d/sub/out.ryl that cannot be opened keeps
  // its full name. The first folder that does not exist is named, not the deepest one.
  const HintCase cases[] = {
      {"a missing file by its full name", FileNotFound, 0, "OpenImageFile", d + "/none.ryl", none,
       "hint: " + d + "/none.ryl was looked for and is not there: check the name"},
      {"a missing file by a relative name: where it was looked for", FileNotFound, 0,
       "OpenImageFile", "none.ryl", none,
       "hint: none.ryl was looked for as " + cwd +
           "/none.ryl and is not there: check the name and the working directory, or give the "
           "full path"},
      {"a missing file in a missing folder", FileNotFound, 0, "OpenImageFile",
       d + "/nodir/x.ryl", none,
       "hint: " + d + "/nodir/x.ryl was looked for, but " + d +
           "/nodir does not exist: check the name"},
      {"a series pattern", FileNotFound, 0, "OpenImageFile", "img%%%.ryl", none,
       "hint: no file matches img%%%.ryl (a numbered series or a header key in brackets): check "
       "the pattern and the image numbers; names without a leading / are looked for in " + cwd},
      {"the first missing folder of a name", FileNameError, 0, "OpenImageFile",
       d + "/nodir/deeper/out.ryl", none,
       "hint: the folder " + d + "/nodir of " + d + "/nodir/deeper/out.ryl does not exist: " +
           "create it (mkdir -p " + d + "/nodir) or choose an existing folder"},
      {"a file used as a folder", FileNameError, 0, "OpenImageFile", d + "/file.ryl/out.ryl",
       none,
       "hint: " + d + "/file.ryl in " + d + "/file.ryl/out.ryl is a file, not a folder: check "
       "the name"},
      {"an image already in the output", ImageProtected, 0, "new_image_header", out, run,
       "hint: " + out + " already holds image 3: choose another output, or `-omod n` to start "
       "it anew (its images are lost); to complete a series, run from its first missing image "
       "(`rylinfo " + out + "` lists what it holds)"},
      {"an image already in the output, number unknown", ImageProtected, 0, "new_image_header",
       out, none,
       "hint: " + out + " already holds the image this run would write: choose another output, "
       "or `-omod n` to start it anew (its images are lost); to complete a series, run from its "
       "first missing image (`rylinfo " + out + "` lists what it holds)"},
      {"the output is an input", ExternalErrorReport, IncompatibleOpeningModes, "OpenImageFile",
       "input1.ryl", none,
       "hint: input1.ryl is an input of this run and cannot be its output too: name another "
       "output file"},
      {"an output that cannot be opened", ExternalErrorReport, CouldNotOpenFile, "OpenImageFile",
       sub_out, ViloHintContext{"bandplus", sub_out.c_str(), 0, 0, 1},
       "hint: " + d + "/sub/out.ryl could not be opened for writing (the reason is in the lines "
       "above): check the name and its folder " + d + "/sub"},
      {"an output whose folder is missing", ExternalErrorReport, WriteDataError, "WriteImage",
       d + "/gone/out.ryl", none,
       "hint: " + d + "/gone does not exist: choose another output name"},
      {"an unknown option", NoOption, 0, "ReadOptions", "    /usr/bin/bandplus -rwo1 ... ", plus,
       "hint: -rwo1 is no option of bandplus; options come before the file names, and `bandplus "
       "+h` lists every option and the words it takes"},
      {"a word an option does not take", ScanError, 0, "ReadOptions", "    -type Foo ... ", plus,
       "hint: -type does not take the word Foo; `bandplus +h` lists every option and the words "
       "it takes"},
      {"an answer that is no number", ScanError, 0, "argv_long", "abc", plus,
       "hint: \"abc\" is no number; write a number or an expression such as 2*pi() or 1.5_mm, "
       "in quotes in the shell when it holds spaces, parentheses or *"},
      {"an option after the file names", NoFloatNumber, 0, "argv_flexp", "-i1fac", plus,
       "hint: -i1fac stands after the file names, where a number is expected: options come "
       "before the file names (bandplus -i1fac ... <i1nam> ...)"},
      {"an option value that is no number", NoFloatNumber, 0, "vilo_check_option_values",
       "-i1fac: \"abc\" is not a number. Give a number or an expression.", plus,
       "hint: \"abc\" (-i1fac) is no number; write a number or an expression such as 2*pi() or "
       "1.5_mm, in quotes in the shell when it holds spaces, parentheses or *"},
      {"an expression whose parentheses do not pair", BadParenthesis, 0,
       "vilo_check_option_values", "-row1: \"2*(\" is not a number.", plus,
       "hint: \"2*(\" (-row1) has parentheses that do not pair up; write a number or an "
       "expression such as 2*pi() or 1.5_mm, in quotes in the shell when it holds spaces, "
       "parentheses or *"},
      {"a header key the header does not hold", NoFloatNumber, 0, "balance_header_block",
       "[Nokey]+1", plus,
       "hint: \"[Nokey]+1\" names a header key in brackets that the image's header does not "
       "hold, or whose value is no number: check its spelling against `rylinfo -H FILE`"},
      {"an option without its value", ScanEmpty, 0, "ReadOptions", "    -row1 ... ", plus,
       "hint: -row1 needs its value after it; `bandplus +h` lists every option with the number "
       "of values it takes"},
      {"an image the input does not hold", ExternalErrorReport, CouldNotFindHeader,
       "read_vilo_image", "", run,
       "hint: an image asked for is not in its file: check the image numbers against the images "
       "`rylinfo FILE` lists"},
      {"an input cut short", ExternalErrorReport, EndOfFileDetected, "OpenImageFile", in, run,
       "hint: the input " + in + " is cut short (its writer stopped): the images before the cut "
       "were processed; `rylinfo " + in + "` lists the images it holds"},
      {"an input damaged in the middle", ExternalErrorReport, ErrorLocatingBlocks,
       "OpenImageFile", in, run,
       "hint: the input " + in + " is damaged: the images that could be read were processed; "
       "`rylinfo " + in + "` lists the images it holds and where it is damaged"},
      {"an unreadable dimension is damage too", ExternalErrorReport, CouldNotReadDimension,
       "ReadImage", in, run,
       "hint: the input " + in + " is damaged: the images that could be read were processed; "
       "`rylinfo " + in + "` lists the images it holds and where it is damaged"},
      {"an input in the working directory by the name from there", ExternalErrorReport,
       ErrorLocatingBlocks, "OpenImageFile", d + "/sub/in.ryl", run,
       "hint: the input in.ryl is damaged: the images that could be read were processed; "
       "`rylinfo in.ryl` lists the images it holds and where it is damaged"},
      {"a damaged output", ExternalErrorReport, ErrorLocatingBlocks, "OpenImageFile", out, run,
       "hint: the output " + out + " is no data file or is damaged, and is not written to so "
       "that nothing after the damage is lost: write to another output (`rylinfo " + out +
       "` shows where it is damaged)"},
      {"a stopped series", StoppedByInterrupt, 0, "ImageLoop", "Stopped by SIGINT", run,
       "hint: to complete the series, run the same command again into " + out +
           " with image 3 as the first image of input 1 (<i1fst> 3); `rylinfo " + out +
           "` lists the images it holds"},
      {"stopped before any image: the same command again", StoppedByTermination, 0, "ImageLoop",
       "Stopped by SIGTERM", ViloHintContext{"bandplus", out.c_str(), 0, 1, 1}, ""},
      // The report already names the options that would work.
      {"an integer type that cannot store the dummy", OutOfRange, 0, "CheckOutputType",
       "o.ryl, image 1: ...", run, ""},
      {"a data-file error with nothing to add", ExternalErrorReport, CouldNotMallocMemory,
       "ReadImage", in, run, ""},
      {"help", StoppedAfterHelp, 0, "ReadOptions", "-h", plus, ""},
      {"success", Success, 0, nullptr, "", run, ""},
  };
  // hint_of re-announces for every row, so a row cannot inherit a record from the one before.
  // c.what names the failing row in the message.
  for (const HintCase &c : cases) EXPECT_EQ(hint_of(c), c.hint) << c.what;
}

// The free space depends on the machine, so only the fixed start and the fixed tail of the hint
// are compared.
TEST_F(ViloHintTest, AFailedWriteNamesTheFreeSpaceOfTheOutputsFileSystem) {
  const std::string out = dir.file("out.ryl");
  const ViloHintContext run{"bandplus", out.c_str(), 2, 3, 3};
  // All three external values count as a failed write of the output and must give the same kind of
  // hint.
  for (const int external : {WriteDataError, CouldNotWriteBinary, CouldNotCloseFile}) {
    const std::string h =
        hint_of({"write", ExternalErrorReport, external, "WriteImage", out, run, ""});
    // rfind with position 0 only matches at the start, so comparing the result with 0 means h
    // begins with the text.
    EXPECT_EQ(h.rfind("hint: writing " + out +
                          " failed (the reason is in the lines above); its file system has ",
                      0),
              0u)
        << h;
    EXPECT_NE(h.find(" free: make room or write the output elsewhere"), std::string::npos) << h;
  }
}

// For each status, ReportViloStatusHint must print exactly what ReportViloStatus prints and then,
// at most, one hint line.
TEST_F(ViloHintTest, TheHintFollowsTheUnchangedReportLines) {
  const std::string missing = dir.file("none.ryl");
  // The record is announced again before each call, because a report empties it and the second
  // call would otherwise see nothing.
  const auto report = [&](int status, const char *message, bool hint) {
    SetViloError("ViloImage", "OpenImageFile", message);
    testing::internal::CaptureStderr();
    if (hint)
      EXPECT_EQ(ReportViloStatusHint(status, 0, nullptr), status);
    else
      EXPECT_EQ(ReportViloStatus(status, 0), status);
    return testing::internal::GetCapturedStderr();
  };
  // FileNotFound has a hint, while OutOfRange and NoAccumulator have none in this record, so the
  // rest after the plain text must be empty for them.
  for (const int status : {FileNotFound, OutOfRange, NoAccumulator}) {
    const std::string plain = report(status, missing.c_str(), false);
    const std::string with = report(status, missing.c_str(), true);
    // ASSERT ends the iteration here, because the substr below only makes sense when the plain
    // report is a prefix.
    ASSERT_EQ(with.rfind(plain, 0), 0u) << status << "\n" << with;
    const std::string rest = with.substr(plain.size());
    if (status == FileNotFound)
      EXPECT_EQ(rest, "hint: " + missing + " was looked for and is not there: check the name\n");
    else
      EXPECT_EQ(rest, "") << status;
    // The record is cleared as by the plain report.
    EXPECT_EQ(ViloErrorRecord().Message, nullptr);
  }
  // With the exit flag the process ends with the status after the hint.
  SetViloError("ViloImage", "OpenImageFile", missing.c_str());
  // EXPECT_EXIT runs the call in a child process. FileNotFound is status 22, and the stderr
  // pattern requires the status line first and the hint line right after it.
  EXPECT_EXIT(ReportViloStatusHint(FileNotFound, 1, nullptr), testing::ExitedWithCode(22),
              "Status = 22 -- FileNotFound\nhint: ");
  // Success with no context prints neither a status line nor a hint.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ReportViloStatusHint(Success, 0, nullptr), Success);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
