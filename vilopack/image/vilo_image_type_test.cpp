/*
 * Checks which output data types keep which float values, how CheckOutputType refuses a dummy or
 * type that cannot be stored, and that NewImage refuses such an image before the file changes. The
 * first table calls OutputTypeKeepsValue directly. The second fills a command block's type and
 * offset and reads the error record's message. The third writes a small file, parses real options
 * and compares the file's bytes before and after each refusal.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/scratch_dir.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

// keeps is 1 when the value is stored and read back unchanged. The offset shifts the type's range:
// for UnsignedShort with offset 100 the range is 100 to 65635, so 99 falls below it and 65635 is
// its top. With offset -1, -1 fits UnsignedByte as 0, but 255 would need 256.
TEST(OutputType, KeepsOnlyValuesThatReadBackUnchanged) {
  struct Case {
    const char *type;
    rlong offset;
    float value;
    int keeps;
  };
  // Fractions such as 0.5, -1.5 or 0.25 are refused by every integer type, and both 64-bit types
  // answer 0 even for 1 and -1.
  const Case cases[] = {
      {"UnsignedByte", 0, 255.0f, 1},    {"UnsignedByte", 0, 256.0f, 0},
      {"UnsignedByte", 0, -1.0f, 0},     {"UnsignedByte", 0, 0.5f, 0},
      {"UnsignedByte", -1, -1.0f, 1},    {"UnsignedByte", -1, 255.0f, 0},
      {"SignedByte", 0, -128.0f, 1},     {"SignedByte", 0, 127.0f, 1},
      {"SignedByte", 0, 128.0f, 0},      {"SignedByte", 0, -1.0f, 1},
      {"UnsignedShort", 0, 65535.0f, 1}, {"UnsignedShort", 0, 65536.0f, 0},
      {"UnsignedShort", 0, -1.0f, 0},    {"UnsignedShort", -1, -1.0f, 1},
      {"UnsignedShort", 100, 99.0f, 0},  {"UnsignedShort", 100, 65635.0f, 1},
      {"SignedShort", 0, -32768.0f, 1},  {"SignedShort", 0, 32768.0f, 0},
      {"SignedShort", 0, -1.5f, 0},      {"SignedShort", 0, -1.0f, 1},
      {"UnsignedInteger", 0, 4e9f, 1},   {"UnsignedInteger", 0, -1.0f, 0},
      {"SignedInteger", 0, -2e9f, 1},    {"SignedInteger", 0, 3e9f, 0},
      {"SignedInteger", 0, 0.25f, 0},    {"FloatValue", 0, 0.5f, 1},
      {"FloatValue", 0, -1.0f, 1},       {"DoubleValue", 0, 0.1f, 1},
      {"Signed64", 0, -1.0f, 0},         {"Unsigned64", 0, 1.0f, 0},
  };
  for (const Case &c : cases) {
    const int type = ryl_string2datatype(c.type);
    // All cases share one assertion, so the streamed text names the failing case.
    EXPECT_EQ(OutputTypeKeepsValue(type, c.offset, c.value), c.keeps)
        << c.type << " offset " << c.offset << " value " << c.value;
  }
  // No type given writes floats.
  EXPECT_EQ(OutputTypeKeepsValue(0, 0, 0.5f), 1);
}

// A refusal sets the status and a message naming the file and image, the option at fault, the
// type's range and options that would work. Cases that are kept must leave no message at all.
TEST(OutputType, RefusalNamesFileImageOptionsAndWhatWouldWork) {
  struct Case {
    const char *what;
    const char *type;
    rlong offset;
    float dummy;
    int variances;
    int status;
    std::vector<std::string> says;  // texts of the report's message
  };
  // As UnsignedShort, -1 reads back as 0; the message offers -odum 65535, SignedShort or -dvo -1.
  // With offset 10 the UnsignedByte range is 10 to 265, and the suggested offset is the dummy 5
  // itself. Variances carry the dummy -1, which UnsignedByte cannot store even when the image
  // dummy 255 fits.
  const Case cases[] = {
      {"dummy below the range",
       "UnsignedShort",
       0,
       -1.0f,
       0,
       OutOfRange,
       {"out.ryl, image 4: ", "the output dummy -1 (-odum)", "-type UnsignedShort", "0 to 65535",
        "read back as 0, a valid value", "-odum 65535", "SignedShort", "-dvo -1"}},
      {"fraction",
       "SignedShort",
       0,
       0.5f,
       0,
       OutOfRange,
       {"the output dummy 0.5 (-odum)", "read back as 1, a valid value",
        "FloatValue or DoubleValue"}},
      {"range shifted by the offset",
       "UnsignedByte",
       10,
       5.0f,
       0,
       OutOfRange,
       {"10 to 265", "-odum 265", "-dvo 5"}},
      {"variance dummy",
       "UnsignedByte",
       0,
       255.0f,
       1,
       OutOfRange,
       {"variances", "dummy -1", "-var", "SignedByte"}},
      {"no conversion",
       "Signed64",
       0,
       -1.0f,
       0,
       UnsupportedDataType,
       {"-type Signed64 cannot be written", "UnsignedShort", "-type"}},
      {"dummy kept", "SignedShort", 0, -1.0f, 1, Success, {}},
      {"no dummy defined", "UnsignedShort", 0, 0.0f, 0, Success, {}},
      {"variances kept by the offset", "UnsignedShort", -1, -1.0f, 1, Success, {}},
      {"float", "FloatValue", 0, 0.5f, 1, Success, {}},
  };
  for (const Case &c : cases) {
    testsupport::Blocks b;
    b.cb.OutputDataType = {ryl_string2datatype(c.type), 1};
    b.cb.OutputDataValueOffset = {c.offset, c.offset != 0};
    // Clearing the record per case keeps an earlier refusal's message from passing this case's
    // text checks or failing its empty-message check.
    ViloError_init();
    // The sentinel -99 makes a call that leaves the status unset fail the comparison.
    int status = -99;
    CheckOutputType(&b.cb, "out.ryl", 4, c.dummy, 0.1f, c.variances, &status);
    EXPECT_EQ(status, c.status) << c.what;
    const ViloErrBlk e = ViloErrorRecord();
    const std::string message = e.Message ? e.Message : "";
    for (const std::string &text : c.says)
      EXPECT_NE(message.find(text), std::string::npos) << c.what << ": " << text << "\n" << message;
    if (c.status == Success) { EXPECT_EQ(message, "") << c.what; }
  }
}

// Every image of the loop is checked as its header block is made: a dummy
// that comes from a header key is known only then. Nothing of the image,
// not even a passed header, may reach the file before the refusal.
TEST(OutputType, ImageWhoseDummyTheTypeCannotStoreLeavesTheFileAsItWas) {
  testsupport::TempDir dir;
  const std::string path = dir.file("out.ryl");
  {
    int err = 0, st = 0;
    // The file holds one 3 x 2 float image as image 1; dim[0] is the number of dimensions. Its
    // bytes are kept to show later that no case changed them.
    const int s = ryl_open_data_file(path.c_str(), "new", &err, &st);
    const float pixels[] = {1, 2, 3, 4, 5, 6};
    const rlong dim[] = {2, 3, 2};
    ryl_write_data(s, 1, 1, dim, const_cast<float *>(pixels), MFloat, &err, &st);
    ryl_close_data_file(s, &err, &st);
    ASSERT_EQ(st, 0);
  }
  const std::string before = testsupport::read_file(path);
  struct Case {
    const char *what;
    std::vector<std::string> options;
    int status;
  };
  const Case cases[] = {
      {"dummy", {"-type", "UnsignedShort", "-odum", "-1"}, OutOfRange},
      {"variances", {"-type", "UnsignedShort", "-odum", "9", "+var"}, OutOfRange},
      {"no conversion", {"-type", "Signed64"}, UnsupportedDataType},
  };
  for (const Case &c : cases) {
    std::vector<std::string> words = {"-odim", "3", "2", "+pass"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    testsupport::Parse p(words);
    p.parse();
    ASSERT_EQ(p.status, Success) << c.what << "\n" << p.out;
    int err = 0, st = 0;
    // Image 2 does not exist yet, so the type check is the only thing left to refuse it.
    p.ib[0].Stream = ryl_open_data_file(path.c_str(), "any", &err, &st);
    ASSERT_GE(p.ib[0].Stream, 0);
    p.ib[0].StreamOpenMode = IO_ImageProtect;
    std::snprintf(p.ib[0].FileName, sizeof p.ib[0].FileName, "%s", "out.ryl");
    ImgHeadBlkArray ihb = vilo_new_all_images(3);
    ImgHeadBlk &t = ihb[1];
    // Template block 1 carries header i1 with one element, so +pass has a header to copy into the
    // new image.
    std::snprintf(t.Header.V, sizeof t.Header.V, "i1");
    t.Header.I = 1;
    ryl_new_header("i1");
    ryl_add_header_element("i1", "Comment", "passed", &err, &st);
    rlong num[3] = {2, 1, 1};
    int status = -99;
    NewImage(&p.cb, p.ib, 0, num, ihb.get(), &t, nullptr, &status);
    EXPECT_EQ(status, c.status) << c.what;
    // The output block stays invalid after the refusal.
    EXPECT_EQ(ihb[0].I, 0) << c.what;
    const ViloErrBlk e = ViloErrorRecord();
    EXPECT_NE(std::string(e.Message ? e.Message : "").find("out.ryl, image 2: "), std::string::npos)
        << c.what;
    vilo_free_all_images(&p.cb, ihb.get());
    ryl_free_header("i1");
    ryl_close_data_file(p.ib[0].Stream, &err, &st);
    EXPECT_EQ(st, 0) << c.what;
    EXPECT_TRUE(testsupport::read_file(path) == before) << c.what << ": the file changed";
  }
}

}  // namespace
