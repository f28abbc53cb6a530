// Data files through the public calls: layout on disk, header values,
// arrays, compression, reopening and damaged files.
#include "rylpack/rylio/rylio.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Restores the module settings that a test changes.
class RylioTest : public testing::Test {
 protected:
  // Resets every module-wide setting the tests change, so one test's settings never reach the
  // next. Later tests rely on these values, for example the 8192-byte minimum header that
  // WorkedExampleByteForByte expects.
  void TearDown() override {
    ryl_free_all();
    ryl_general_block(0);
    ryl_headersize(1);
    ryl_set_minimumheadersize(8192);
    ryl_set_datatype(0);
    ryl_set_datacompression(0);
    ryl_set_datavalueoffset(0);
    ryl_set_max_line_width(0);
  }

  // err and status start at -7, so a call that leaves them untouched fails the checks. status must
  // be status_success only when no error is expected, and status_error otherwise. The stream is
  // returned even on failure so a caller can test it, as the huge-dimension test does with a
  // negative result.
  int open(const std::string &name, const char *mode, int expect_err = RoutineSucceeded) {
    int err = -7, status = -7;
    int s = ryl_open_data_file(name.c_str(), mode, &err, &status);
    EXPECT_EQ(err, expect_err) << name << " " << mode;
    EXPECT_EQ(status, expect_err == RoutineSucceeded ? status_success : status_error);
    return s;
  }

  // Asserts a clean close. Tests that expect closing to fail call ryl_close_data_file directly
  // instead.
  void close(int stream) {
    int err = -7, status = -7;
    EXPECT_EQ(ryl_close_data_file(stream, &err, &status), 1);
    EXPECT_EQ(err, RoutineSucceeded);
  }

  // The dimension array holds its count first and then the sizes, so {2, d1, d2} is a 2-D array.
  // The vector is taken by value so callers can pass a braced list. An ASSERT here ends only this
  // helper, not the test.
  void write_floats(int s, rlong num, rlong chain, rlong d1, rlong d2, std::vector<float> v) {
    rlong dim[] = {2, d1, d2};
    int err, status;
    ASSERT_EQ(ryl_write_data(s, num, chain, dim, v.data(), MFloat, &err, &status), 1)
        << ryl_report_data_error(err);
  }

  // Null dim and data pointers let the library supply both arrays. d2 is reported as 1 when dim[0]
  // says the block has one dimension. size is in bytes, so n counts floats. On failure an empty
  // vector comes back, so the caller's comparison fails instead of reading through null pointers.
  std::vector<float> read_floats(int s, rlong num, rlong chain, rlong *d1 = nullptr,
                                 rlong *d2 = nullptr) {
    rlong *dim = nullptr;
    void *data = nullptr;
    std::size_t size = 0;
    int err, status;
    int r = ryl_read_data(s, num, chain, &dim, &size, &data, MFloat, &err, &status);
    EXPECT_EQ(r, 1) << ryl_report_data_error(err);
    if (r != 1) return {};
    if (d1) *d1 = dim[1];
    if (d2) *d2 = dim[0] > 1 ? dim[2] : 1;
    std::size_t n = size / sizeof(float);
    const float *f = static_cast<const float *>(data);
    return std::vector<float>(f, f + n);
  }

  // Scratch directory for the test; dir.file(name) gives a path inside it.
  TempDir dir;
};

// Checks the file layout exactly: the header text, blank padding that makes the header 8192 bytes
// long, then 6 floats (24 bytes) followed by blanks up to the next multiple of 512.
TEST_F(RylioTest, WorkedExampleByteForByte) {
  std::string name = dir.file("example.ryl");
  int s = open(name, "new");
  int err, status;
  ASSERT_EQ(ryl_write_header_string(s, 1, 1, "Title", "test", &err, &status), 1);
  write_floats(s, 1, 1, 2, 3, {1, 2, 3, 4, 5, 6});
  close(s);

  std::string bytes = read_file(name);
  // 8192 header bytes, plus 24 data bytes rounded up to 512.
  ASSERT_EQ(bytes.size(), 8192u + 512u);
  // The ByteOrder value depends on the running machine: ryl_byteorder() == 1 is written as
  // LowByteFirst.
  const char *order = ryl_byteorder() == 1 ? "LowByteFirst" : "HighByteFirst";
  // The reserved RYL_ keys come first and the caller's Title follows the array description. The
  // file ends with HeaderID, Image and Size, the keys that version 1 style files use for the block
  // number and binary length.
  std::string lines = std::string("{\r\n") +
                      "RYL_DataBlockID = 1.Image.Psd ;\r\n"
                      "RYL_BinarySize = 512 ;\r\n"
                      "RYL_HeaderSize = 8192 ;\r\n"
                      "ByteOrder = " +
                      order +
                      " ;\r\n"
                      "DataType = FloatValue ;\r\n"
                      "Dim_1 = 2 ;\r\n"
                      "Dim_2 = 3 ;\r\n"
                      "Title = test ;\r\n"
                      "HeaderID = EH:000001:000000:000000 ;\r\n"
                      "Compression = None ;\r\n"
                      "Image = 1 ;\r\n"
                      "Size = 512 ;\r\n";
  EXPECT_EQ(bytes.substr(0, lines.size()), lines);
  // Padding: lines of 78 blanks separated by CR LF, the end mark exactly at
  // the end of the 8192 bytes.
  std::string pad = bytes.substr(lines.size(), 8192 - lines.size() - 4);
  // Each padding line is 78 blanks plus CR LF, 80 bytes in all.
  EXPECT_EQ(pad.substr(0, 80), std::string(78, ' ') + "\r\n");
  EXPECT_EQ(pad.find_first_not_of(" \r\n"), std::string::npos);
  // The four-byte end mark occupies bytes 8188 to 8191, so the data starts exactly at 8192.
  EXPECT_EQ(bytes.substr(8188, 4), "\r\n}\n");
  // Data, then blanks to the boundary.
  float first;
  // memcpy avoids reading a float through a misaligned char pointer.
  std::memcpy(&first, bytes.data() + 8192, 4);
  EXPECT_EQ(first, 1.0f);
  // After the 24 data bytes, 512 - 24 = 488 blanks fill the block.
  EXPECT_EQ(bytes.substr(8192 + 24), std::string(488, ' '));
}

// The header length follows the minimum header setting and then rounds up to 512. With the default
// 8192 minimum, a short header is 8192 bytes. With minimum 0, a 10-character title gives 512
// bytes, and a 600-character title pushes the header past 512, so it becomes 1024.
TEST_F(RylioTest, SizesFollowTheBoundaryAndMinimumHeader) {
  struct Case {
    rlong minhdr;
    std::size_t title_len;
    std::uint64_t header;
  } cases[] = {
      {8192, 10, 8192},
      {0, 10, 512},
      {0, 600, 1024},
  };
  for (const auto &c : cases) {
    ryl_set_minimumheadersize(c.minhdr);
    std::string name =
        dir.file("size" + std::to_string(c.title_len) + "_" + std::to_string(c.minhdr) + ".ryl");
    int s = open(name, "new");
    int err, status;
    std::string title(c.title_len, 'x');
    ryl_write_header_string(s, 1, 1, "Title", title.c_str(), &err, &status);
    write_floats(s, 1, 1, 1, 1, {7});
    close(s);
    std::string bytes = read_file(name);
    // One float is 4 bytes, which rounds up to a 512-byte binary section.
    EXPECT_EQ(bytes.size(), c.header + 512) << c.title_len;
    EXPECT_EQ(bytes.substr(c.header - 4, 4), "\r\n}\n") << c.title_len;
  }
}

// One million shorts are 2,000,000 bytes, padded to 3907 × 512 = 2,000,384. With the 8192-byte
// header each block takes 2,008,576 bytes, and there are two blocks.
TEST_F(RylioTest, LargeShortArrayIsPaddedToTheBoundary) {
  std::string name = dir.file("big.ryl");
  int s = open(name, "new");
  std::vector<std::int16_t> v(1000 * 1000, 3);
  rlong dim[] = {2, 1000, 1000};
  int err, status;
  ASSERT_EQ(ryl_write_data(s, 1, 1, dim, v.data(), MShort, &err, &status), 1);
  ASSERT_EQ(ryl_write_data(s, 2, 1, dim, v.data(), MShort, &err, &status), 1);
  close(s);
  EXPECT_EQ(read_file(name).size(), 2u * 2008576u);
  s = open(name, "read");
  rlong lo, hi;
  // The block numbers in chain 1 span from 1 to 2.
  ASSERT_EQ(ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status), 1);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
  // A block stored as MShort is converted when it is read as MFloat.
  std::vector<float> back = read_floats(s, 2, 1);
  ASSERT_EQ(back.size(), 1000000u);
  EXPECT_EQ(back[999999], 3.0f);
  close(s);
}

// Each machine type is written to its own block (number i + 1). The header's DataType string is
// checked against the expected name.
TEST_F(RylioTest, EveryMachineTypeRoundTripsThroughItsDataType) {
  struct Case {
    int mtype;
    const char *dtype;
  } cases[] = {
      {MUnsignedChar, "UnsignedByte"},
      {MChar, "SignedByte"},
      {MUnsignedShort, "UnsignedShort"},
      {MShort, "SignedShort"},
      {MUnsignedInteger, "UnsignedInteger"},
      {MInteger, "SignedInteger"},
      {MFloat, "FloatValue"},
      {MDouble, "DoubleValue"},
  };
  std::string name = dir.file("types.ryl");
  int s = open(name, "new");
  // Every value from 0 to 127 fits every type in the table, signed byte included, so each one
  // should come back exactly.
  const double values[] = {0, 1, 2, 100, 127};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::vector<double> d(std::begin(values), std::end(values));
    // The buffer is sized for the target machine type, from ryl_machine_sizeof.
    std::vector<unsigned char> raw(d.size() * ryl_machine_sizeof(cases[i].mtype));
    // Converts the doubles into the target machine type; a return of 0 counts as success here.
    ASSERT_EQ(ryl_machine2machine(raw.data(), cases[i].mtype, d.data(), 0, MDouble, d.size()), 0);
    // One dimension holding five values.
    rlong dim[] = {1, static_cast<rlong>(d.size())};
    int err, status;
    ASSERT_EQ(ryl_write_data(s, static_cast<rlong>(i + 1), 1, dim, raw.data(), cases[i].mtype, &err,
                             &status),
              1)
        << cases[i].dtype;
  }
  close(s);
  s = open(name, "old");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    int err, status;
    const char *t = nullptr;
    ryl_read_header_string(s, static_cast<rlong>(i + 1), 1, "DataType", &t, &err, &status);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, cases[i].dtype);
    // Whatever type is stored, reading as MFloat converts back to float.
    std::vector<float> back = read_floats(s, static_cast<rlong>(i + 1), 1);
    ASSERT_EQ(back.size(), std::size(values)) << cases[i].dtype;
    for (std::size_t k = 0; k < back.size(); ++k)
      EXPECT_EQ(back[k], static_cast<float>(values[k])) << cases[i].dtype;
  }
  close(s);
}

TEST_F(RylioTest, HeaderValuesAsTextNumbersAndExpressions) {
  std::string name = dir.file("values.ryl");
  int s = open(name, "new");
  int err, status;
  // Stored as text. It is read back below as a long and evaluates to 6.
  ryl_write_header_string(s, 1, 1, "Expr", "2*3", &err, &status);
  ryl_write_header_string(s, 1, 1, "Letters", "abc", &err, &status);
  ryl_write_header_float(s, 1, 1, "Dummy", -1.5f, &err, &status);
  // Written with a unit; reading it as a float still gives the number alone.
  ryl_write_header_unit(s, 1, 1, "PSize_1", 1.5e-4f, "um", &err, &status);
  ryl_write_header_long(s, 1, 1, "Offset_1", -12, &err, &status);
  std::string longvalue(3000, 'v');
  // 3000 characters, far longer than the 1024-byte line buffer used below.
  ryl_write_header_string(s, 1, 1, "Long", longvalue.c_str(), &err, &status);
  write_floats(s, 1, 1, 1, 1, {0});
  close(s);

  s = open(name, "old");
  rlong l = 0;
  EXPECT_EQ(ryl_read_header_long(s, 1, 1, "Expr", &l, &err, &status), 1);
  EXPECT_EQ(status, status_success);
  EXPECT_EQ(l, 6);
  // The call still returns 1. A failed conversion shows only through err (NumberConversionFailed)
  // and status (status_error), so callers must check those.
  EXPECT_EQ(ryl_read_header_long(s, 1, 1, "Letters", &l, &err, &status), 1);
  EXPECT_EQ(err, NumberConversionFailed);
  EXPECT_EQ(status, status_error);
  float f = 0;
  EXPECT_EQ(ryl_read_header_float(s, 1, 1, "Dummy", &f, &err, &status), 1);
  EXPECT_EQ(f, -1.5f);
  EXPECT_EQ(ryl_read_header_float(s, 1, 1, "PSize_1", &f, &err, &status), 1);
  EXPECT_FLOAT_EQ(f, 1.5e-4f);
  EXPECT_EQ(ryl_read_header_long(s, 1, 1, "Offset_1", &l, &err, &status), 1);
  EXPECT_EQ(l, -12);
  const char *v = nullptr;
  EXPECT_EQ(ryl_read_header_string(s, 1, 1, "Long", &v, &err, &status), 1);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v), longvalue) << "a long value comes back whole";
  char line[1024];
  // No buffer size is passed. The value comes back cut to 1023 characters, which with its
  // terminator fills this 1024-byte buffer.
  EXPECT_EQ(ryl_read_header_line(s, 1, 1, "Long", line, &err, &status), 1);
  EXPECT_EQ(std::strlen(line), 1023u);
  // An unknown key gives CouldNotFindSymbol, while an unknown block (9) gives CouldNotFindHeader.
  EXPECT_EQ(ryl_read_header_string(s, 1, 1, "Missing", &v, &err, &status), 0);
  EXPECT_EQ(err, CouldNotFindSymbol);
  EXPECT_EQ(ryl_read_header_string(s, 9, 1, "Title", &v, &err, &status), 0);
  EXPECT_EQ(err, CouldNotFindHeader);
  // ryl_test_header returns 1 only for a block that exists.
  EXPECT_EQ(ryl_test_header(s, 1, 1, &err, &status), 1);
  EXPECT_EQ(ryl_test_header(s, 2, 1, &err, &status), 0);
  close(s);
}

// With the general block enabled, the file starts with a block that records the format version and
// the block count. A key written to block 0, chain 0 is found when block 2 is read.
TEST_F(RylioTest, GeneralBlockValuesAreInherited) {
  ryl_general_block(1);
  std::string name = dir.file("general.ryl");
  int s = open(name, "new");
  int err, status;
  ASSERT_EQ(ryl_write_header_string(s, 0, 0, "Dummy", "-1", &err, &status), 1);
  write_floats(s, 1, 1, 1, 1, {1});
  write_floats(s, 2, 1, 1, 1, {2});
  close(s);
  std::string bytes = read_file(name);
  // rfind with position 0 is a starts-with test. The count is followed by blanks, which leave room
  // for the number to grow when it is updated in place.
  EXPECT_EQ(
      bytes.rfind("{\r\nRYL_DataFormatVersion = 2.42 ;\r\nRYL_DataBlocks = 2            ;", 0), 0u)
      << bytes.substr(0, 120);
  s = open(name, "read");
  float d = 0;
  EXPECT_EQ(ryl_read_header_float(s, 2, 1, "Dummy", &d, &err, &status), 1);
  EXPECT_EQ(d, -1.0f);
  EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{2});
  close(s);
}

TEST_F(RylioTest, BlockCountOfAForeignGeneralBlockIsNotOverwritten) {
  ryl_general_block(1);
  std::string name = dir.file("foreign_general.ryl");
  int s = open(name, "new");
  write_floats(s, 1, 1, 1, 1, {1});
  close(s);
  // Another program wrote the count without room to grow.
  std::string bytes = read_file(name);
  // Our field puts blanks between the count and ';', while the foreign one puts ';' right after
  // the digit. Both strings have the same length, so the replacement below moves no other byte.
  const std::string ours = "RYL_DataBlocks = 1            ;";
  const std::string theirs = "RYL_DataBlocks = 1 ;           ";
  ASSERT_EQ(ours.size(), theirs.size());
  std::size_t at = bytes.find(ours);
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, ours.size(), theirs);
  write_file(name, bytes);

  s = open(name, "old");
  // Adding a block through "old" makes the library rewrite the block count.
  write_floats(s, 2, 1, 1, 1, {2});
  close(s);
  bytes = read_file(name);
  // The new count fits the one character and is written there; the
  // terminator after it stays where it was.
  EXPECT_NE(bytes.find("RYL_DataBlocks = 2 ;           "), std::string::npos)
      << bytes.substr(0, 160);
  s = open(name, "read");
  EXPECT_EQ(read_floats(s, 1, 1), std::vector<float>{1});
  EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{2});
  close(s);
}

// Block 2 gets a second array in chain -1, next to its chain-1 array.
TEST_F(RylioTest, BlocksAfterEachOtherAreComplete) {
  std::string name = dir.file("two.ryl");
  int s = open(name, "new");
  int err, status;
  ryl_write_header_string(s, 1, 1, "Title", "one", &err, &status);
  write_floats(s, 1, 1, 2, 1, {1, 2});
  ryl_write_header_string(s, 2, 1, "Title", "two", &err, &status);
  write_floats(s, 2, 1, 2, 1, {3, 4});
  write_floats(s, 2, -1, 2, 1, {0.5f, 0.25f});
  close(s);
  s = open(name, "old");
  const char *t = nullptr;
  ryl_read_header_string(s, 2, 1, "Title", &t, &err, &status);
  EXPECT_STREQ(t, "two");
  EXPECT_EQ(read_floats(s, 1, 1), (std::vector<float>{1, 2}));
  EXPECT_EQ(read_floats(s, 2, -1), (std::vector<float>{0.5f, 0.25f}));
  const rlong *chains = ryl_chain_numbers(s, &err, &status);
  ASSERT_NE(chains, nullptr);
  // The list starts with its count, here 3, followed by the chains -1, 0 and 1 in ascending order.
  EXPECT_EQ(std::vector<rlong>(chains, chains + chains[0] + 1), (std::vector<rlong>{3, -1, 0, 1}));
  close(s);
}

// "old" and "read" need the file to exist, while "any" creates it.
TEST_F(RylioTest, OpenModes) {
  std::string missing = dir.file("missing.ryl");
  int err, status;
  EXPECT_EQ(ryl_open_data_file(missing.c_str(), "old", &err, &status), -1);
  EXPECT_EQ(err, CouldNotOpenFile);
  EXPECT_EQ(ryl_open_data_file(missing.c_str(), "read", &err, &status), -1);
  EXPECT_EQ(err, CouldNotOpenFile);
  int s = open(missing, "any");
  EXPECT_GE(s, 0);
  close(s);

  std::string empty = dir.file("empty.ryl");
  write_file(empty, "");
  // An empty file opens only for reading. "old" refuses it with CouldNotFindHeader, and reading it
  // then finds no block 1.
  EXPECT_EQ(ryl_open_data_file(empty.c_str(), "old", &err, &status), -1);
  EXPECT_EQ(err, CouldNotFindHeader);
  s = open(empty, "read");
  EXPECT_EQ(ryl_test_header(s, 1, 1, &err, &status), 0);
  // ryl_search_stream finds the stream already open under that name. Asked with a different mode,
  // it still returns the stream but reports IncompatibleOpeningModes. A name that is not open
  // gives -1.
  EXPECT_EQ(ryl_search_stream(empty.c_str(), "old", &err, &status), s);
  EXPECT_EQ(err, IncompatibleOpeningModes);
  EXPECT_EQ(ryl_search_stream(empty.c_str(), "read", &err, &status), s);
  EXPECT_EQ(err, RoutineSucceeded);
  EXPECT_EQ(ryl_search_stream("nothing", "read", &err, &status), -1);
  close(s);

  // Closing stream 25 still returns 1 with success. Querying it gives InvalidStream, whereas
  // stream 3, which is in range but unused, gives NoFileOpen.
  EXPECT_EQ(ryl_close_data_file(25, &err, &status), 1);
  EXPECT_EQ(status, status_success);
  EXPECT_EQ(ryl_test_header(25, 1, 1, &err, &status), 0);
  EXPECT_EQ(err, InvalidStream);
  EXPECT_EQ(ryl_test_header(3, 1, 1, &err, &status), 0);
  EXPECT_EQ(err, NoFileOpen);
}

// Opens an existing one-block file in each mode. "new" discards the first block, and "read"
// refuses the write.
TEST_F(RylioTest, ModesOnAnExistingFile) {
  // An existing file with one block, opened in each mode and given one more
  // block where the mode allows writing.
  struct Case {
    const char *mode;
    bool writable;
    bool first_kept;
    bool second_there;
  } cases[] = {
      {"old", true, true, true},  {"any", true, true, true},    {"append", true, true, true},
      {"new", true, false, true}, {"read", false, true, false},
  };
  for (const auto &c : cases) {
    std::string name = dir.file(std::string("mode_") + c.mode + ".ryl");
    int s = open(name, "new");
    write_floats(s, 1, 1, 1, 1, {1});
    close(s);
    s = open(name, c.mode);
    int err, status;
    rlong dim[] = {2, 1, 1};
    float v = 2;
    int wrote = ryl_write_data(s, 2, 1, dim, &v, MFloat, &err, &status);
    EXPECT_EQ(wrote == 1, c.writable) << c.mode;
    close(s);
    s = open(name, "read");
    EXPECT_EQ(ryl_test_header(s, 1, 1, &err, &status), c.first_kept ? 1 : 0) << c.mode;
    EXPECT_EQ(ryl_test_header(s, 2, 1, &err, &status), c.second_there ? 1 : 0) << c.mode;
    if (c.first_kept) { EXPECT_EQ(read_floats(s, 1, 1), std::vector<float>{1}) << c.mode; }
    if (c.second_there) { EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{2}) << c.mode; }
    close(s);
  }
}

// Twenty streams open at once; the twenty-first open returns -1 with NoMoreStreamsAvailable.
TEST_F(RylioTest, TableHoldsTwentyFiles) {
  int err, status;
  std::vector<int> streams;
  for (int i = 0; i < 20; ++i) {
    std::string name = std::to_string(i) + ".ryl";
    streams.push_back(open(dir.file(name), "new"));
  }
  EXPECT_EQ(ryl_open_data_file(dir.file("f20").c_str(), "new", &err, &status), -1);
  EXPECT_EQ(err, NoMoreStreamsAvailable);
  for (int s : streams) close(s);
}

// Joining a file to itself gives two blocks that both claim id 1. The reader warns, then numbers
// the blocks in file order as 1 and 2.
TEST_F(RylioTest, DuplicatedIdsFallBackToSequenceNumbers) {
  std::string a = dir.file("a.ryl");
  int s = open(a, "new");
  write_floats(s, 1, 1, 1, 1, {10});
  close(s);
  std::string one = read_file(a);
  std::string twice = dir.file("twice.ryl");
  write_file(twice, one + one);
  // Captures stderr so the warning text can be checked.
  testing::internal::CaptureStderr();
  s = open(twice, "read");
  std::string err_text = testing::internal::GetCapturedStderr();
  EXPECT_NE(err_text.find("WARNING: Using sequence number, block ids and types could be wrong.\n"
                          "         Error data cannot be distinguished from image data\n"),
            std::string::npos)
      << err_text;
  rlong lo = 0, hi = 0;
  int err, status;
  ASSERT_EQ(ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status), 1);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
  EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{10});
  close(s);
}

// The first block takes 8192 + 512 = 8704 bytes, so cutting 100 bytes past that leaves the second
// header incomplete.
TEST_F(RylioTest, TruncatedFileOpensWithTheEarlierBlocks) {
  std::string name = dir.file("cut.ryl");
  int s = open(name, "new");
  write_floats(s, 1, 1, 1, 1, {1});
  write_floats(s, 2, 1, 1, 1, {2});
  close(s);
  std::string bytes = read_file(name);
  write_file(name, bytes.substr(0, 8704 + 100));  // ends inside the second header
  s = open(name, "read");
  int err, status;
  RylFileEnd end{};
  // ryl_file_end reports a cut at 8704, where the incomplete block starts. It gives that block's
  // id, read from the partial header, and the id of the last complete block.
  ASSERT_EQ(ryl_file_end(s, &end, &err, &status), 1);
  EXPECT_EQ(end.Kind, RylFileCut);
  EXPECT_EQ(end.Position, 8704);
  EXPECT_STREQ(end.BlockId, "2.Image.Psd");  // read from what there is of the header
  EXPECT_STREQ(end.LastBlockId, "1.Image.Psd");
  EXPECT_EQ(ryl_test_header(s, 1, 1, &err, &status), 1);
  EXPECT_EQ(ryl_test_header(s, 2, 1, &err, &status), 0);
  EXPECT_EQ(read_floats(s, 1, 1), std::vector<float>{1});
  close(s);
}

TEST_F(RylioTest, ForeignFilesWithOldKeysAndUnalignedHeaders) {
  // Version 1 style: no reserved keys, block number from "Image", binary
  // length from "Size", header not on a boundary.
  std::string name = dir.file("v1.ryl");
  // LF line ends and no padding. The 8 data bytes follow "}\n" directly, and "Size = 8" matches
  // two floats.
  std::string h =
      "{\nHeaderID = EH:000001:000000:000000 ;\nImage = 1 ;\nSize = 8 ;\n"
      "Dim_1 = 2 ;\nDataType = FloatValue ;\nByteOrder = LowByteFirst ;\n}\n";
  float v[2] = {1.5f, -2.0f};
  write_file(name, h + std::string(reinterpret_cast<char *>(v), 8));
  testing::internal::CaptureStderr();
  int s = open(name, "read");
  std::string info = testing::internal::GetCapturedStderr();
  // stderr is captured only to keep the output quiet.
  ASSERT_GE(s, 0);
  EXPECT_EQ(read_floats(s, 1, 1), (std::vector<float>{1.5f, -2.0f}));
  close(s);

  // Version 2 without general block, written by another program with
  // boundary 1.
  std::string v2 = dir.file("v2.ryl");
  // There is no RYL_BinarySize and no DataType here; the four bytes after the header come back as
  // the float 4.
  std::string h2 =
      "{\r\nRYL_DataBlockID = 3.Image.Psd ;\r\nDim_1 = 1 ;\r\n"
      "ByteOrder = LowByteFirst ;\r\n}\n";
  float w = 4.0f;
  write_file(v2, h2 + std::string(reinterpret_cast<char *>(&w), 4));
  testing::internal::CaptureStderr();
  s = open(v2, "read");
  info = testing::internal::GetCapturedStderr();
  // Reading this file prints an INFO line on stderr.
  EXPECT_NE(info.find("INFO: Reading the file"), std::string::npos) << info;
  EXPECT_EQ(read_floats(s, 3, 1), std::vector<float>{4.0f});
  close(s);
}

TEST_F(RylioTest, BlockIdentifiersOfEveryKind) {
  // Headers written by other programs with boundary 1: the block is named
  // by the first identifying key present.
  struct Case {
    const char *keys;
    rlong chain;
    rlong number;
  } cases[] = {
      {"RYL_DataBlockID = 4.Image.Error ;\n", -1, 4},
      {"Image = 7 ;\n", 1, 7},
      {"Image.Error = 2 ;\n", -1, 2},
      {"HeaderID = EH:000005:000000:000000 ;\n", 1, 5},
  };
  for (const auto &c : cases) {
    std::string name = dir.file("ids.ryl");
    float v = 2.5f;
    // The raw float bytes come straight from memory, so the stated ByteOrder must match this
    // machine's.
    write_file(name, std::string("{\n") + c.keys + "Dim_1 = 1 ;\nByteOrder = " +
                         (ryl_byteorder() == 1 ? "LowByteFirst" : "HighByteFirst") + " ;\n}\n" +
                         std::string(reinterpret_cast<char *>(&v), 4));
    testing::internal::CaptureStderr();
    int s = open(name, "read");
    testing::internal::GetCapturedStderr();
    int err, status;
    // "Error" in an identifier selects chain -1, while "Image" and HeaderID select chain 1.
    // HeaderID's first number gives the block number, here 5.
    EXPECT_EQ(ryl_test_header(s, c.number, c.chain, &err, &status), 1) << c.keys;
    EXPECT_EQ(read_floats(s, c.number, c.chain), std::vector<float>{2.5f}) << c.keys;
    close(s);
  }
}

TEST_F(RylioTest, StoredByteOrderAndOffsetAreUndoneOnReading) {
  // Big-endian signed shorts 0x0102 with a value offset of -10.
  std::string name = dir.file("be.ryl");
  int s = open(name, "new");
  // Read high byte first, these are the shorts 0x0102 = 258 and 0xfffe = -2.
  unsigned char bytes[] = {0x01, 0x02, 0xff, 0xfe};
  rlong dim[] = {1, 2};
  int err, status;
  ASSERT_EQ(ryl_write_data_raw(s, 1, 1, dim, bytes, ryl_string2datatype("SignedShort"), -10,
                               2 /* HighByteFirst */, 1, &err, &status),
            1);
  close(s);
  s = open(name, "read");
  // Reading adds the offset: 258 - 10 = 248 and -2 - 10 = -12.
  EXPECT_EQ(read_floats(s, 1, 1), (std::vector<float>{248.0f, -12.0f}));
  rlong *pdim = nullptr;
  void *raw = nullptr;
  std::size_t size = 0;
  int type = 0, order = 0;
  rlong offset = 0, raster = 0;
  // The raw read converts nothing. It returns the stored bytes together with their order (2) and
  // offset (-10).
  ASSERT_EQ(ryl_read_data_raw(s, 1, 1, &pdim, &size, &raw, &type, &offset, &order, &raster, &err,
                              &status),
            1);
  EXPECT_EQ(order, 2);
  EXPECT_EQ(offset, -10);
  EXPECT_EQ(std::memcmp(raw, bytes, 4), 0) << "raw reads give the stored bytes";
  close(s);
}

TEST_F(RylioTest, RewritingAHeaderInPlaceKeepsItsSpace) {
  // Minimum 0 makes each header 512 bytes, so the 900-character title below cannot fit.
  ryl_set_minimumheadersize(0);
  std::string name = dir.file("rewrite.ryl");
  int s = open(name, "new");
  write_floats(s, 1, 1, 1, 1, {1});
  write_floats(s, 2, 1, 1, 1, {2});
  close(s);
  const std::size_t size = read_file(name).size();

  s = open(name, "old");
  int err, status;
  ASSERT_EQ(ryl_write_header_string(s, 1, 1, "Title", "short", &err, &status), 1);
  close(s);
  // The short title fits in block 1's existing header space, so the file length stays the same and
  // block 2 stays where it was.
  EXPECT_EQ(read_file(name).size(), size);
  s = open(name, "old");
  const char *t = nullptr;
  ryl_read_header_string(s, 1, 1, "Title", &t, &err, &status);
  EXPECT_STREQ(t, "short");
  EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{2});

  // A header that no longer fits is not written; the file stays intact.
  std::string big(900, 'y');
  // The write is accepted into memory and returns 1. The failure appears only when the file is
  // closed, as WriteDataError.
  ASSERT_EQ(ryl_write_header_string(s, 1, 1, "Title", big.c_str(), &err, &status), 1);
  EXPECT_EQ(ryl_close_data_file(s, &err, &status), 0);
  EXPECT_EQ(err, WriteDataError);
  // The failed close leaves the file's entry behind, so it is released here before the file is
  // checked.
  ryl_free_data_file();
  EXPECT_EQ(read_file(name).size(), size);
  s = open(name, "read");
  EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{2});
  close(s);
}

TEST_F(RylioTest, DeletingKeys) {
  std::string name = dir.file("delete.ryl");
  int s = open(name, "new");
  int err, status;
  ryl_write_header_string(s, 1, 1, "Title", "x", &err, &status);
  write_floats(s, 1, 1, 1, 1, {1});
  close(s);
  s = open(name, "old");
  // The reserved key RYL_BinarySize cannot be deleted. Deleting from block 7, which does not
  // exist, still returns 1.
  EXPECT_EQ(ryl_delete_key(s, 1, 1, "RYL_BinarySize", &err, &status), 0);
  EXPECT_EQ(err, CouldNotDeleteString);
  EXPECT_EQ(ryl_delete_key(s, 7, 1, "Title", &err, &status), 1);
  EXPECT_EQ(ryl_delete_key(s, 1, 1, "Title", &err, &status), 1);
  close(s);
  s = open(name, "read");
  const char *t = nullptr;
  EXPECT_EQ(ryl_read_header_string(s, 1, 1, "Title", &t, &err, &status), 0);
  EXPECT_EQ(read_floats(s, 1, 1), std::vector<float>{1});
  close(s);
}

TEST_F(RylioTest, OutputTypeAndOffsetSettings) {
  // Both settings apply to every block written afterwards, until TearDown resets them.
  ryl_set_datatype(ryl_string2datatype("UnsignedShort"));
  ryl_set_datavalueoffset(100);
  std::string name = dir.file("offset.ryl");
  int s = open(name, "new");
  write_floats(s, 1, 1, 1, 1, {50});
  close(s);
  s = open(name, "read");
  rlong o = 0;
  int err, status;
  EXPECT_EQ(ryl_read_header_long(s, 1, 1, "DataValueOffset", &o, &err, &status), 1);
  EXPECT_EQ(o, 100);
  // 50 - 100 clips to 0 when stored; reading adds the offset back.
  EXPECT_EQ(read_floats(s, 1, 1), std::vector<float>{100});
  close(s);
}

TEST_F(RylioTest, CallerBuffersAndDimensions) {
  std::string name = dir.file("buffers.ryl");
  int s = open(name, "new");
  // A 3-D array whose third size is 1; the second block below has a third size of 2.
  rlong dim3[] = {3, 2, 2, 1};
  std::vector<float> v{1, 2, 3, 4};
  int err, status;
  ASSERT_EQ(ryl_write_data(s, 1, 1, dim3, v.data(), MFloat, &err, &status), 1);
  rlong dim3b[] = {3, 2, 1, 2};
  ASSERT_EQ(ryl_write_data(s, 2, 1, dim3b, v.data(), MFloat, &err, &status), 1);
  close(s);

  s = open(name, "read");
  // mine[0] = 2 tells the read that this caller array holds two dimensions.
  rlong mine[3] = {2, 0, 0};
  rlong *pdim = mine;
  float buf[4] = {};
  void *pdata = buf;
  std::size_t size = sizeof buf;
  ASSERT_EQ(ryl_read_data(s, 1, 1, &pdim, &size, &pdata, MFloat, &err, &status), 1);
  // The caller's buffer is large enough, so the data lands in it and pdata is not replaced.
  EXPECT_EQ(pdata, static_cast<void *>(buf));
  EXPECT_EQ(mine[1], 2);
  EXPECT_EQ(mine[2], 2);
  EXPECT_EQ(buf[3], 4.0f);
  // A third size other than 1 cannot be given as two dimensions.
  mine[0] = 2;
  pdim = mine;
  EXPECT_EQ(ryl_read_data(s, 2, 1, &pdim, &size, &pdata, MFloat, &err, &status), 0);
  EXPECT_EQ(err, NotNdData);
  std::size_t bytes = 0;
  rlong *ldim = nullptr;
  // This reports the size without reading the data: 4 floats, 16 bytes, in 3 dimensions.
  EXPECT_EQ(ryl_read_data_dimension(s, 2, 1, &ldim, &bytes, &err, &status), 1);
  EXPECT_EQ(bytes, 16u);
  EXPECT_EQ(ldim[0], 3);
  close(s);
}

TEST_F(RylioTest, CompressedBlocks) {
  // Four megabytes of zeros gzip to under 64 KiB. The binary section is still padded to a multiple
  // of 512.
  ryl_set_datacompression(GzipCompression);
  std::string name = dir.file("packed.ryl");
  int s = open(name, "new");
  std::vector<float> zeros(1000 * 1000, 0.0f);
  rlong dim[] = {2, 1000, 1000};
  int err, status;
  ASSERT_EQ(ryl_write_data(s, 1, 1, dim, zeros.data(), MFloat, &err, &status), 1);
  close(s);
  std::size_t size = read_file(name).size();
  EXPECT_LT(size, 8192u + 64u * 1024u);
  EXPECT_EQ((size - 8192) % 512, 0u);
  s = open(name, "read");
  std::vector<float> back = read_floats(s, 1, 1);
  ASSERT_EQ(back.size(), zeros.size());
  EXPECT_EQ(back, zeros);
  close(s);

  // What does not shrink (random bytes, an image of a few pixels) is stored
  // as it is, with "Compression" None, and reads back whole; with either
  // method.
  std::mt19937 gen(7);
  // Seed 7 makes the noise the same on every run.
  std::vector<unsigned char> noise(4096);
  for (auto &b : noise) b = static_cast<unsigned char>(gen());
  std::vector<unsigned char> few = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (const int method : {ZCompression, GzipCompression})
    for (const std::vector<unsigned char> *bytes : {&noise, &few}) {
      SCOPED_TRACE(std::to_string(method) + ", " + std::to_string(bytes->size()) + " bytes");
      ryl_set_datacompression(method);
      std::string rnd = dir.file("random.ryl");
      s = open(rnd, "new");
      rlong ndim[] = {1, static_cast<rlong>(bytes->size())};
      std::vector<unsigned char> copy = *bytes;
      EXPECT_EQ(ryl_write_data(s, 1, 1, ndim, copy.data(), MUnsignedChar, &err, &status), 1);
      EXPECT_EQ(status, status_success);
      close(s);
      s = open(rnd, "read");
      rlong *pdim = nullptr;
      void *data = nullptr;
      std::size_t got = 0;
      ASSERT_EQ(ryl_read_data(s, 1, 1, &pdim, &got, &data, MUnsignedChar, &err, &status), 1);
      ASSERT_EQ(got, bytes->size());
      EXPECT_EQ(std::memcmp(data, bytes->data(), got), 0);
      char value[256] = "";
      ASSERT_EQ(ryl_read_header_line(s, 1, 1, "Compression", value, &err, &status), 1);
      EXPECT_STREQ(value, "None");
      close(s);
      // Each case reuses the same path, so the file is removed before the next one.
      std::filesystem::remove(rnd);
    }
}

// A ramp repeating every 97 values compresses well. Bytes 100 to 300 of the binary section are
// then overwritten with varied values.
TEST_F(RylioTest, DamagedCompressedBlockFailsToRead) {
  ryl_set_datacompression(GzipCompression);
  std::string name = dir.file("damaged.ryl");
  int s = open(name, "new");
  std::vector<float> ramp(100000);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i % 97);
  rlong dim[] = {1, 100000};
  int err, status;
  ASSERT_EQ(ryl_write_data(s, 1, 1, dim, ramp.data(), MFloat, &err, &status), 1);
  close(s);
  // Bytes in the middle of the compressed stream overwritten: the block is
  // whole on disk but does not inflate.
  std::string bytes = read_file(name);
  for (std::size_t i = 8192 + 100; i < 8192 + 300; ++i) bytes[i] = static_cast<char>(i * 7);
  write_file(name, bytes);
  s = open(name, "read");
  rlong *pdim = nullptr;
  void *data = nullptr;
  std::size_t size = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(ryl_read_data(s, 1, 1, &pdim, &size, &data, MFloat, &err, &status), 0);
  testing::internal::GetCapturedStderr();
  // The damage shows up only on reading: ryl_read_data returns 0 with CouldNotGetBinaryArray.
  EXPECT_EQ(err, CouldNotGetBinaryArray);
  close(s);
}

TEST_F(RylioTest, AbsurdSizesAreRefusedBeforeAllocating) {
  std::string name = dir.file("absurd.ryl");
  std::string h =
      "{\r\nRYL_DataBlockID = 1.Image.Psd ;\r\nRYL_BinarySize = 512 ;\r\n"
      "Dim_1 = 2000000000 ;\r\nDim_2 = 2000000000 ;\r\nByteOrder = LowByteFirst ;\r\n";
  // The blank count makes the header, end mark included, exactly 512 bytes long. 512 blanks of
  // binary follow.
  h += std::string(512 - h.size() - 4, ' ') + "\r\n}\n" + std::string(512, ' ');
  write_file(name, h);
  int s = open(name, "read");
  rlong *pdim = nullptr;
  void *data = nullptr;
  std::size_t size = 0;
  int err, status;
  testing::internal::CaptureStderr();
  // Two dimensions of 2,000,000,000 floats far exceed the 512-byte binary. The read is refused
  // with CouldNotGetBinaryArray.
  EXPECT_EQ(ryl_read_data(s, 1, 1, &pdim, &size, &data, MFloat, &err, &status), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, CouldNotGetBinaryArray);
  close(s);
}

// A rotated raster of no pixels used to hand an empty buffer to the raster
// reordering, which ended the process. An empty array is a valid result.
TEST_F(RylioTest, EmptyRotatedArrayReadsAsEmptyInsteadOfEndingTheProcess) {
  std::string name = dir.file("empty.ryl");
  // 47 bytes of header and no binary at all. Dim_1 is 0, so the array has no values.
  const std::string header = "{DataRasterConfiguration=3;Dim_1=0;\r\nDim_2=5;}\n";
  ASSERT_EQ(header.size(), 47u);
  write_file(name, header);
  testing::internal::CaptureStderr();  // no block id: numbered in file order
  int s = open(name, "read");
  testing::internal::GetCapturedStderr();
  ASSERT_GE(s, 0);
  for (int mtype : {MFloat, MUnsignedShort, MDouble}) {
    rlong *dim = nullptr;
    void *data = nullptr;
    // size starts at 7 so the test would notice if it were left unchanged.
    std::size_t size = 7;
    int err = -7, status = -7;
    EXPECT_EQ(ryl_read_data(s, 1, 1, &dim, &size, &data, mtype, &err, &status), 1) << mtype;
    EXPECT_EQ(err, RoutineSucceeded) << mtype;
    EXPECT_EQ(status, status_success) << mtype;
    ASSERT_NE(dim, nullptr) << mtype;
    EXPECT_EQ(dim[0], 2) << mtype;
    EXPECT_EQ(dim[1], 0) << mtype;
    EXPECT_EQ(dim[2], 5) << mtype;
    // An empty array is a successful read whose dimension product is 0, for each machine type
    // tried.
    EXPECT_EQ(ryl_dim_product(dim), 0u) << mtype;
  }
  close(s);
}

// Dimensions whose product is INT64_MAX bytes, without a stated binary
// size, used to overflow the position of the next block (undefined
// behaviour). The block is located, its header reads, its array is refused.
TEST_F(RylioTest, HugeDimensionsWithoutBinarySizeDoNotOverflowTheNextBlockPosition) {
  std::string name = dir.file("huge.ryl");
  // Only 64 bytes follow the header, and no RYL_BinarySize is given.
  write_file(name,
             "{\r\nImage = 1 ;\r\nDim_1 = 454279 ; Dim_2 = 31252369 ; Dim_3 = 649657 ; "
             "DataType = UnsignedByte ;\r\nTitle = huge ;\r\n}\n" +
                 std::string(64, 'x'));
  testing::internal::CaptureStderr();
  int s = open(name, "read");
  rlong *pdim = nullptr;
  void *data = nullptr;
  std::size_t size = 0;
  int err = -7, status = -7;
  EXPECT_EQ(ryl_read_data(s, 1, 1, &pdim, &size, &data, MUnsignedChar, &err, &status), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, CouldNotGetBinaryArray);
  EXPECT_EQ(status, status_error);
  const char *title = nullptr;
  EXPECT_EQ(ryl_read_header_string(s, 1, 1, "Title", &title, &err, &status), 1);
  EXPECT_STREQ(title, "huge");
  rlong lo = 0, hi = 0;
  // The block is still counted, so the only block number is 1.
  ASSERT_EQ(ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status), 1);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 1);
  close(s);

  // A size no file can hold is damage: the file is not written to, not
  // even behind it, and stays as it was.
  const std::string before = read_file(name);
  testing::internal::CaptureStderr();
  // Passing ErrorLocatingBlocks also makes the helper expect status_error.
  s = open(name, "old", ErrorLocatingBlocks);
  testing::internal::GetCapturedStderr();
  EXPECT_LT(s, 0);
  EXPECT_EQ(read_file(name), before);
}

TEST_F(RylioTest, CompressedFiles) {
  std::string name = dir.file("scan.gz");
  int s = open(name, "new");
  for (rlong i = 1; i <= 3; ++i) write_floats(s, i, 1, 1, 1, {static_cast<float>(i)});
  close(s);
  std::string packed = read_file(name);
  ASSERT_GE(packed.size(), 2u);
  // 0x1f 0x8b is the gzip signature: a name ending in .gz makes the whole file compressed.
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);

  s = open(name, "read");
  EXPECT_EQ(read_floats(s, 3, 1), std::vector<float>{3});
  close(s);

  // Opened to be updated ("old", "any"), a whole compressed file is worked
  // on in a copy and compressed back when closed, only if it was written.
  struct stat st {};
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  const ino_t untouched = st.st_ino;
  for (const char *mode : {"old", "any"}) {
    s = open(name, mode);
    EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{2}) << mode;
    close(s);
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, untouched) << mode << ": rewritten without a change";
  }
  // Writing through "old" and through "any" each adds a block to the compressed file.
  s = open(name, "old");
  write_floats(s, 4, 1, 1, 1, {4});
  close(s);
  s = open(name, "any");
  write_floats(s, 5, 1, 1, 1, {5});
  close(s);
  s = open(name, "read");
  for (rlong i = 1; i <= 5; ++i)
    EXPECT_EQ(read_floats(s, i, 1), std::vector<float>{static_cast<float>(i)}) << i;
  close(s);
  // "any" creates a file under this name that reads back the same.
  const std::string fresh = dir.file("fresh.rylgz");
  s = open(fresh, "any");
  write_floats(s, 1, 1, 1, 1, {7});
  close(s);
  s = open(fresh, "read");
  EXPECT_EQ(read_floats(s, 1, 1), std::vector<float>{7});
  close(s);

  // Each "append" open adds one block, creating the file the first time.
  std::string appended = dir.file("series.gz");
  for (rlong i = 1; i <= 3; ++i) {
    s = open(appended, "append");
    write_floats(s, i, 1, 1, 1, {static_cast<float>(10 * i)});
    close(s);
  }
  s = open(appended, "read");
  rlong lo, hi;
  int err = 0, status = 0;
  ASSERT_EQ(ryl_search_minmax_number(s, 1, &lo, &hi, &err, &status), 1);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  EXPECT_EQ(read_floats(s, 2, 1), std::vector<float>{20});
  close(s);
}

// The "temp" name is not in the scratch directory. The whole test works through the stream alone.
TEST_F(RylioTest, TemporaryFilesKeepEverythingInMemory) {
  int s = open("scratch", "temp");
  int err, status;
  ASSERT_EQ(ryl_write_header_string(s, 1, 1, "Title", "mem", &err, &status), 1);
  const char *t = nullptr;
  EXPECT_EQ(ryl_read_header_string(s, 1, 1, "Title", &t, &err, &status), 1);
  EXPECT_STREQ(t, "mem");
  {
    // The caller's array is gone before the block is read, twice.
    std::vector<float> v{1.5f, -2.0f};
    write_floats(s, 1, 1, 2, 1, v);
  }
  EXPECT_EQ(read_floats(s, 1, 1), (std::vector<float>{1.5f, -2.0f}));
  EXPECT_EQ(read_floats(s, 1, 1), (std::vector<float>{1.5f, -2.0f}));
  close(s);
}

TEST_F(RylioTest, ListingsOfOpenFiles) {
  std::string name = dir.file("listing.ryl");
  int s = open(name, "new");
  int err, status;
  ryl_write_header_string(s, 1, 1, "Title", "first", &err, &status);
  write_floats(s, 1, 1, 1, 1, {1});
  ryl_write_header_string(s, 2, 1, "Title", "second", &err, &status);
  write_floats(s, 2, 1, 1, 1, {2});
  close(s);
  s = open(name, "read");
  char *text = nullptr;
  std::size_t len = 0;
  // open_memstream collects the output in a buffer that must be freed. text and len are valid only
  // after fclose.
  FILE *out = open_memstream(&text, &len);
  // Only block 2 is listed, with the keys Dim_1 and Title, tab separated after the block id. They
  // appear in that order, not the order asked for.
  ryl_dump(out, s, 1, "Image.Psd", "2", "Title,Dim_1");
  ryl_print_filetable(out, 0, 0);
  std::fclose(out);
  std::string listing(text, len);
  std::free(text);
  EXPECT_NE(listing.find("2.Image.Psd\tDim_1=1\tTitle=second\n"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("first"), std::string::npos);
  // The file table lists the open file's name.
  EXPECT_NE(listing.find("listing.ryl"), std::string::npos);
  close(s);
}

// Each value is written with ryl_write_header_line and read back unchanged with
// ryl_read_header_string. This covers braces, semicolons, backslashes, a line break, surrounding
// blanks, an empty value and a 1500-character value.
TEST_F(RylioTest, HeaderLinesRoundTrip) {
  struct Case {
    const char *name;
    std::string value;
  } cases[] = {
      {"plain", "a line"},
      {"escapes", "braces { } ; and \\ backslash"},
      {"line break", "first\nsecond"},
      {"blanks at both ends", "  padded  "},
      {"empty", ""},
      {"longer than one key holds", std::string(1500, 'v')},
  };
  std::string name = dir.file("lines.ryl");
  int s = open(name, "new");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    int err = -7, status = -7;
    const std::string key = "Line" + std::to_string(i);
    EXPECT_EQ(ryl_write_header_line(s, 1, 1, key.c_str(), cases[i].value.c_str(), &err, &status), 1)
        << cases[i].name;
    EXPECT_EQ(err, RoutineSucceeded) << cases[i].name;
  }
  close(s);
  s = open(name, "read");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    int err = -7, status = -7;
    const std::string key = "Line" + std::to_string(i);
    const char *v = nullptr;
    ASSERT_EQ(ryl_read_header_string(s, 1, 1, key.c_str(), &v, &err, &status), 1) << cases[i].name;
    EXPECT_EQ(v, cases[i].value) << cases[i].name;
  }
  close(s);

  // Nothing is open on stream 0 at this point. The first two cases show the key and the value are
  // checked before the stream.
  struct Refused {
    const char *name;
    int stream;
    const char *key, *value;
    int err;
  } refused[] = {
      {"no key", 0, nullptr, "v", NoKeyGiven},
      {"no value", 0, "Key", nullptr, CouldNotInsertSymbol},
      {"stream out of range", 25, "Key", "v", InvalidStream},
      {"stream not open", 3, "Key", "v", NoFileOpen},
  };
  for (const Refused &c : refused) {
    int err = -7, status = -7;
    EXPECT_EQ(ryl_write_header_line(c.stream, 1, 1, c.key, c.value, &err, &status), 0) << c.name;
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_EQ(status, status_error) << c.name;
  }
}

// ------------------------------------------------------------- raster wrappers --

TEST(RylioRasterWrappers, OrderNumbersCompositionAndInverse) {
  struct Case {
    const char *name;
    std::vector<rlong> order;
    rlong number;
  } orders[] = {
      {"identity", {2, 1, 2}, 1},
      {"swapped", {2, 2, 1}, 5},
      {"swapped, 1 reversed", {2, 2, -1}, 6},
      {"swapped, 2 reversed", {2, -2, 1}, 7},
      {"3-d swap of 1 and 2", {3, 2, 1, 3}, 5},
      {"axis used twice", {2, 1, 1}, 0},
  };
  // A 3-D order that swaps axes 1 and 2 and keeps 3 gets the same number, 5, as the 2-D swap. An
  // axis used twice, or a null order, gives 0.
  for (const Case &c : orders)
    EXPECT_EQ(ryl_raster_order2number(c.order.data()), c.number) << c.name;
  EXPECT_EQ(ryl_raster_order2number(nullptr), 0);

  // 6 and 7 are each other's inverse, and 0 stays 0.
  EXPECT_EQ(ryl_raster_inversion(6), 7);
  EXPECT_EQ(ryl_raster_inversion(7), 6);
  EXPECT_EQ(ryl_raster_inversion(0), 0);
  // Multiplication composes two orders; 0 with anything gives 0.
  EXPECT_EQ(ryl_raster_multiplication(6, 6), 4);
  EXPECT_EQ(ryl_raster_multiplication(5, 2), 6);
  EXPECT_EQ(ryl_raster_multiplication(0, 1), 0);
  // Each of the numbers 1 to 8, combined with its inverse, gives the identity, 1.
  for (rlong r = 1; r <= 8; ++r)
    EXPECT_EQ(ryl_raster_multiplication(r, ryl_raster_inversion(r)), 1) << r;
}

TEST(RylioRasterWrappers, NormalizationReordersIntoTheNormalOrientation) {
  const rlong dim[] = {2, 3, 2};  // normal orientation: 3 columns, 2 rows
  const std::vector<float> src{1, 2, 3, 4, 5, 6};
  std::vector<float> out(6, -1);
  int err = -7;
  // Orientation 1 is the normal one, so the values are copied unchanged.
  ASSERT_EQ(ryl_raster_normalization(out.data(), src.data(), dim, 1, sizeof(float), &err), 0);
  EXPECT_EQ(out, src);
  // Orientation 5 stores the axes swapped: 2 values per stored row.
  ASSERT_EQ(ryl_raster_normalization(out.data(), src.data(), dim, 5, sizeof(float), &err), 0);
  // The source is read as three stored rows of two, [1,2], [3,4], [5,6]. Swapping them back gives
  // the normal rows [1,3,5] and [2,4,6].
  EXPECT_EQ(out, (std::vector<float>{1, 3, 5, 2, 4, 6}));
  // Reordering in place gives the same.
  std::vector<float> inplace = src;
  ASSERT_EQ(ryl_raster_normalization(inplace.data(), inplace.data(), dim, 5, sizeof(float), &err),
            0);
  EXPECT_EQ(inplace, out);
  // A number without an order of two axes is refused.
  EXPECT_EQ(ryl_raster_normalization(out.data(), src.data(), dim, 9, sizeof(float), &err), -1);
  // Number 9 is refused with -1, and err is set to 2.
  EXPECT_EQ(err, 2);
}

TEST_F(RylioTest, ErrorTexts) {
  // Each text begins and ends with a newline. An unknown code is named with its number, and -1
  // reads as RoutineFailed.
  EXPECT_EQ(ryl_report_data_error(11), "\nUnknownErrorValue : 11\n");
  EXPECT_EQ(ryl_report_data_error(CouldNotFindHeader), "\nCouldNotFindHeader\n");
  EXPECT_EQ(ryl_report_data_error(-1), "\nRoutineFailed\n");
}

}  // namespace
