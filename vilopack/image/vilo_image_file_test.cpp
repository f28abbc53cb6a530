/*
 * Tests opening, sharing, closing and reading image files through OpenImageFile, CloseImageFile,
 * StreamCanBeClosed, AlreadyOpen and the open-all and read-all cycles. Each test builds a Files
 * fixture, which parses options for an output and two inputs and owns a scratch folder and the
 * header blocks of three images. It writes input series with write_series, then calls the
 * functions under test. It checks the status, the block's stream and name, and the file's bytes
 * before and after. The fixture's destructor frees the images and closes every block, so a test
 * may leave files open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "tests/scratch_dir.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;

// A data file with images first..last of 4 x 3 floats, image k holding
// 100 k, 100 k + 1, ...
void write_series(const std::string &path, rlong first, rlong last) {
  // The ASSERTs only end this helper early, not the calling test; a failed write shows up as a
  // later read or compare failure.
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  ASSERT_GE(s, 0);
  for (rlong k = first; k <= last; ++k) {
    std::vector<float> data(12);
    // Element i of image k is 100 k + i: image 2 starts at 200 and element 11 of image 3 is 311,
    // the values the cycle test reads back.
    for (int i = 0; i < 12; ++i) data[i] = static_cast<float>(100 * k + i);
    const rlong dim[] = {2, 4, 3};
    ryl_write_data(s, k, 1, dim, data.data(), MFloat, &err, &status);
    ASSERT_EQ(status, 0);
  }
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0);
}

// Option blocks of a program with an output and two inputs, and the
// header block array for them.
struct Files : testsupport::Parse {
  TempDir dir;
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  // Starts away from Success, so a check made before any open cannot pass by accident.
  int fstatus = -99;

  explicit Files(std::vector<std::string> options = {}) : Parse(std::move(options)) {
    parse();
    EXPECT_EQ(status, Success) << out;
  }
  // Images are freed before their blocks are closed; the closing status is dropped, since a
  // destructor cannot fail the test.
  ~Files() {
    vilo_free_all_images(&cb, ihb.get());
    int st = 0;
    vilo_close_all_images(&cb, ib, &st);
  }
  // number is the file number that fills a name pattern; 0 for plain names.
  void open(int blkno, const std::string &name, rlong mode, rlong number = 0) {
    OpenImageFile(&cb, ib, blkno, name.c_str(), number, mode, &fstatus);
  }
};

TEST(ViloImageFile, OpenModes) {
  struct Case {
    const char *what;
    bool exists;
    rlong mode;
    int status;
    bool stream;
    bool file_after;  // the file exists afterwards
  };
  const Case cases[] = {
      {"old, present", true, IO_Old, Success, true, true},
      {"old, missing", false, IO_Old, FileNotFound, false, false},
      {"new, missing", false, IO_New, Success, true, true},
      {"any, missing", false, 0, Success, true, true},
      {"protected old", true, IO_Old | IO_FileProtect, Success, true, true},
      {"protected new, present", true, IO_New | IO_FileProtect, Success, true, true},
      {"protected new, missing", false, IO_New | IO_FileProtect, Success, false, false},
      {"do not open", true, IO_DontOpen, Success, false, true},
  };
  for (const Case &c : cases) {
    // A fresh fixture and folder per case, so one case's open stream or file cannot change the
    // next.
    Files f;
    const std::string path = f.dir.file("a.ryl");
    if (c.exists) write_series(path, 1, 2);
    const std::string before = read_file(path);
    f.open(1, path, c.mode);
    EXPECT_EQ(f.fstatus, c.status) << c.what;
    EXPECT_EQ(f.ib[1].Stream >= 0, c.stream) << c.what;
    // The mode is kept unchanged because a.ryl is never the dummy name, which would add IO_Dummy.
    EXPECT_EQ(f.ib[1].StreamOpenMode, c.mode) << c.what;
    int st = 0;
    // Closing a block without a stream also succeeds: CloseImageFile then only clears the stream
    // and name.
    CloseImageFile(&f.cb, f.ib, 1, &st);
    EXPECT_EQ(st, Success) << c.what;
    EXPECT_EQ(std::filesystem::exists(path), c.file_after) << c.what;
    // A protected open must leave the bytes alone, whether the file was read or never opened.
    if (c.mode & IO_FileProtect) {
      EXPECT_EQ(read_file(path), before) << c.what;
    }
  }
}

TEST(ViloImageFile, OutputThatCannotBeCreatedNamesTheFile) {
  struct Case {
    std::string path;
    int status;    // a folder that does not resolve fails as a file name,
    int external;  // a name that resolves fails when the file is opened
  };
  // One fixture serves every case: each failed open leaves the stream at -1, so the next open is
  // not refused as FileAlreadyOpen.
  Files f;
  // Paths no user can create, the superuser included: a missing folder, a
  // folder that is a regular file, and a name taken by a folder.
  const std::string plain = f.dir.file("afile");
  write_series(plain, 1, 1);
  const std::string taken = f.dir.file("taken.ryl");
  std::filesystem::create_directory(taken);
  std::vector<Case> cases = {{f.dir.file("nodir/out.ryl"), FileNameError, 0},
                             {plain + "/out.ryl", FileNameError, 0},
                             {taken, ExternalErrorReport, CouldNotOpenFile}};
  // Permissions add two cases where they bind (not as root, as in CI).
  const std::string dir = f.dir.file("locked");
  const std::string existing = f.dir.file("readonly.ryl");
  // As root the permission bits below do not stop writes, so those cases would open successfully.
  const bool permissions_bind = geteuid() != 0;
  if (permissions_bind) {
    std::filesystem::create_directory(dir);
    write_series(existing, 1, 1);
    // Without write permission on the folder, no new file can be made in it.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
    std::filesystem::permissions(existing, std::filesystem::perms::owner_read);
    cases.push_back({dir + "/out.ryl", ExternalErrorReport, CouldNotOpenFile});
    cases.push_back({existing, ExternalErrorReport, CouldNotOpenFile});
  }
  const std::string plain_before = read_file(plain);
  const std::string existing_before = permissions_bind ? read_file(existing) : "";
  for (const Case &c : cases) {
    f.open(0, c.path, IO_New);
    EXPECT_EQ(f.fstatus, c.status) << c.path;
    EXPECT_STREQ(ViloErrorRecord().Message, c.path.c_str());
    EXPECT_EQ(ViloErrorRecord().ExternalError, c.external) << c.path;
    EXPECT_EQ(f.ib[0].Stream, -1) << c.path;
  }
  EXPECT_EQ(read_file(plain), plain_before);
  EXPECT_TRUE(std::filesystem::is_directory(taken));
  if (permissions_bind) {
    EXPECT_FALSE(std::filesystem::exists(dir + "/out.ryl"));
    EXPECT_EQ(read_file(existing), existing_before);
    // Gives write permission back so the folder and its contents can be deleted afterwards.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  }
}

TEST(ViloImageFile, ProtectedOutputWasOpenedNewAndTruncated) {
  Files f;
  const std::string path = f.dir.file("results.ryl");
  write_series(path, 1, 3);
  const std::string before = read_file(path);
  // The protected branch reads an existing file instead of opening it new, so the three images
  // stay.
  f.open(0, path, IO_New | IO_FileProtect);
  ASSERT_EQ(f.fstatus, Success);
  int st = 0;
  CloseImageFile(&f.cb, f.ib, 0, &st);
  EXPECT_EQ(read_file(path), before);
}

TEST(ViloImageFile, NewOpenTruncatedAFileWrittenEarlierInTheRun) {
  Files f;
  const std::string path = f.dir.file("out.ryl");
  f.open(0, path, IO_New);
  ASSERT_EQ(f.fstatus, Success);
  int err = 0, st = 0;
  std::vector<float> data(12, 7.0f);
  const rlong dim[] = {2, 4, 3};
  ryl_write_data(f.ib[0].Stream, 1, 1, dim, data.data(), MFloat, &err, &st);
  ASSERT_EQ(st, 0);
  CloseImageFile(&f.cb, f.ib, 0, &st);
  ASSERT_EQ(st, Success);

  // The output name comes back to the same file later in the run.
  f.open(0, path, IO_New);
  ASSERT_EQ(f.fstatus, Success);
  EXPECT_EQ(ryl_test_header(f.ib[0].Stream, 1, 1, &err, &st), 1);
}

TEST(ViloImageFile, SharedStreamsAndIncompatibleModes) {
  Files f;
  const std::string path = f.dir.file("in.ryl");
  write_series(path, 1, 2);
  // The second open finds the stream through ryl_search_stream, so both blocks share one entry.
  f.open(1, path, IO_Old);
  ASSERT_EQ(f.fstatus, Success);
  f.open(2, path, IO_Old);
  ASSERT_EQ(f.fstatus, Success);
  EXPECT_EQ(f.ib[1].Stream, f.ib[2].Stream);
  int st = 0;
  EXPECT_EQ(StreamCanBeClosed(&f.cb, f.ib, 1, &st), 0);
  const int shared = f.ib[1].Stream;
  // Block 2 still uses the stream, so the close only clears block 1's fields and the file stays
  // readable.
  CloseImageFile(&f.cb, f.ib, 1, &st);
  EXPECT_EQ(f.ib[1].Stream, -1);
  EXPECT_STREQ(f.ib[1].FileName, "");
  // Still open for block 2.
  int err = 0;
  EXPECT_EQ(ryl_test_header(shared, 2, 1, &err, &st), 1);
  EXPECT_EQ(StreamCanBeClosed(&f.cb, f.ib, 2, &st), 1);

  // An output "new" on the name of an open input must not truncate it.
  const std::string before = read_file(path);
  // The search for an open stream refuses "new" on a file already open for reading, before
  // anything is truncated.
  f.open(0, path, IO_New);
  EXPECT_EQ(f.fstatus, ExternalErrorReport);
  EXPECT_EQ(ViloErrorRecord().ExternalError, IncompatibleOpeningModes);
  EXPECT_EQ(f.ib[0].Stream, -1);
  EXPECT_EQ(read_file(path), before);

  // A second open of an open block is refused.
  f.open(2, path, IO_Old);
  EXPECT_EQ(f.fstatus, FileAlreadyOpen);
}

TEST(ViloImageFile, PatternsAndTheDummyFile) {
  Files f;
  const std::string pattern = f.dir.file("img%%.ryl");
  write_series(f.dir.file("img03.ryl"), 1, 1);
  // Two % signs give two digits, so file number 3 names img03.ryl.
  f.open(1, pattern + ",1,5", IO_Old, 3);
  ASSERT_EQ(f.fstatus, Success);
  EXPECT_EQ(std::string(f.ib[1].FileName), f.dir.file("img03.ryl"));
  EXPECT_EQ(f.ib[1].FileNumber, 3);
  int st = 0;
  EXPECT_EQ(AlreadyOpen(&f.cb, f.ib, 1, (pattern + ",1,5").c_str(), 3, &st), 1);
  // File number 4 names a different file; block 2 has no stream, so nothing of it is open.
  EXPECT_EQ(AlreadyOpen(&f.cb, f.ib, 1, (pattern + ",1,5").c_str(), 4, &st), 0);
  EXPECT_EQ(AlreadyOpen(&f.cb, f.ib, 2, (pattern + ",1,5").c_str(), 3, &st), 0);

  // The dummy name adds IO_Dummy, so no stream is opened.
  f.open(2, "/dev/null", IO_Old);
  EXPECT_EQ(f.fstatus, Success);
  EXPECT_EQ(f.ib[2].StreamOpenMode, IO_Old | IO_Dummy);
  EXPECT_EQ(f.ib[2].Stream, -1);
  rlong lo = 0, hi = 0;
  EXPECT_EQ(SearchMinMaxImage(&f.cb, f.ib, 2, &lo, &hi, &st), 1);
  // The low bound stays above the high one, so no image range is reported.
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 0);
}

TEST(ViloImageFile, SeriesOpenedAndReadCycleByCycle) {
  Files f({"-i1mod", "o", "-omod", "n", "+var"});
  const std::string in = f.dir.file("in.ryl");
  write_series(in, 1, 3);
  strlib_copy(f.ib[1].Name.V, sizeof f.ib[1].Name.V, in.c_str());
  f.ib[1].Name.I = 1;
  strlib_copy(f.ib[2].Name.V, sizeof f.ib[2].Name.V, in.c_str());
  f.ib[2].Name.I = 1;
  // Block 2 is given its mode directly; the output is the dummy file, so nothing is written.
  f.ib[2].OpenMode = {IO_Old, 1};
  strlib_copy(f.ib[0].Name.V, sizeof f.ib[0].Name.V, "/dev/null");
  f.ib[0].Name.I = 1;
  rlong fnum[3] = {0, 0, 0};
  testing::internal::CaptureStdout();
  const int opened = vilo_open_all_images(&f.cb, f.ib, fnum, f.ihb.get(), 1, &f.fstatus);
  const std::string open_text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(opened, 1) << open_text;
  ASSERT_EQ(f.fstatus, Success);
  EXPECT_EQ(f.ib[1].Stream, f.ib[2].Stream);

  // Entry 0 belongs to the output, which the read cycle skips; blocks 1 and 2 read images 2 and 3
  // of one file.
  rlong num[3] = {1, 2, 3};
  testing::internal::CaptureStdout();
  EXPECT_EQ(vilo_read_all_images(&f.cb, f.ib, fnum, num, f.ihb.get(), 1, &f.fstatus), 1);
  std::string text = testing::internal::GetCapturedStdout();
  ASSERT_EQ(f.fstatus, Success) << text;
  EXPECT_EQ(text, "Reading image: " + in + ", Image : 2 done\nReading image: " + in +
                      ", Image : 3 done\n");
  EXPECT_EQ(f.ihb[1].Data[0], 200.0f);
  EXPECT_EQ(f.ihb[2].Data[11], 311.0f);
  // No variance block: the variances are zeros.
  EXPECT_EQ(std::vector<float>(f.ihb[1].VarDat, f.ihb[1].VarDat + 12), std::vector<float>(12, 0));

  // Same numbers again: nothing is read; a missing image stops the cycle.
  num[2] = 9;
  testing::internal::CaptureStdout();
  EXPECT_EQ(vilo_read_all_images(&f.cb, f.ib, fnum, num, f.ihb.get(), 1, &f.fstatus), 0);
  text = testing::internal::GetCapturedStdout();
  EXPECT_EQ(f.fstatus, Success);
  EXPECT_EQ(text, "Reading image: " + in + ", Image : 9 missing\n");
  EXPECT_EQ(f.ihb[1].ImNum, 2);
}

}  // namespace
