/*
 * Tests of read_vilo_image and the header readers against a small stored image. write_image
 * creates a data file holding one 4 by 3 float image with chosen header keys. The Reading fixture
 * parses options, writes that file, opens it as block 1's stream, and closes the stream when it is
 * destroyed. Each test calls read with dont_read 1 to fill only the header block, or with 0 to
 * load the pixels too. It then checks the returned value, rstatus, the error record and the filled
 * ImgHeadBlk, while options such as -i1cen, -i1bin or -i1dim show how the user can override or
 * reshape what the file says.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "rylpack/reference/reference.h"
#include "rylpack/rylio/rylio.h"
#include "rylpack/strlib/strlib.h"
#include "tests/scratch_dir.h"
#include "tests/vilo_fixtures.h"
#include "vilopack/error/vilo_error.h"
#include "vilopack/image/vilo_image.h"
#include "vilopack/image/vilo_image_detail.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Image 1 of 4 x 3 floats 0, 1, ..., 11 with the given header keys, and
// optionally variances of dims vdim in memory -1 (0.5, 1.5, ...).
void write_image(const std::string &path, const Keys &keys, const std::vector<rlong> &vdim = {}) {
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), "new", &err, &status);
  // A fatal assertion here returns from write_image only, so the calling test goes on with
  // whatever file was left behind.
  ASSERT_GE(s, 0);
  for (const auto &k : keys)
    ryl_write_header_string(s, 1, 1, k.first.c_str(), k.second.c_str(), &err, &status);
  std::vector<float> data(12);
  for (int i = 0; i < 12; ++i) data[i] = static_cast<float>(i);
  // The first entry is the number of dimensions and the rest are the sizes, so 4 x 3 = 12 floats
  // match data.
  const rlong dim[] = {2, 4, 3};
  ryl_write_data(s, 1, 1, dim, data.data(), MFloat, &err, &status);
  ASSERT_EQ(status, 0);
  if (!vdim.empty()) {
    // Sized from vdim[1] * vdim[2]. {2, 3, 4} also gives 12 values but in another shape, which the
    // variance refusal test relies on.
    std::vector<float> var(static_cast<std::size_t>(vdim[1] * vdim[2]));
    for (std::size_t i = 0; i < var.size(); ++i) var[i] = static_cast<float>(i) + 0.5f;
    ryl_write_data(s, 1, -1, vdim.data(), var.data(), MFloat, &err, &status);
    ASSERT_EQ(status, 0);
  }
  ryl_close_data_file(s, &err, &status);
  ASSERT_EQ(status, 0);
}

// Options, a file opened for reading as block 1's stream, and the header
// block array read_vilo_image fills.
struct Reading : testsupport::Parse {
  testsupport::TempDir dir;
  // Three header blocks, of which the tests use only index 1. num holds the image number for each
  // block, so num[1] = 1 asks for the one stored image.
  ImgHeadBlkArray ihb = vilo_new_all_images(3);
  rlong num[3] = {1, 1, 1};
  // Starts at -99 so the checks show whether the read set it at all.
  int rstatus = -99;
  int stream = -1;

  Reading(const Keys &keys, std::vector<std::string> options, const std::vector<rlong> &vdim = {})
      : Parse(std::move(options)) {
    // Options are parsed before the file exists, and EXPECT rather than ASSERT lets the
    // constructor finish either way.
    parse();
    EXPECT_EQ(status, Success) << out;
    const std::string path = dir.file("in.ryl");
    write_image(path, keys, vdim);
    int err = 0, st = 0;
    stream = ryl_open_data_file(path.c_str(), "read", &err, &st);
    EXPECT_GE(stream, 0);
    // Block 1 reads from this stream with memory 1, the memory write_image put the pixels in.
    ib[1].Stream = stream;
    ib[1].Memory.V = 1;
  }
  ~Reading() {
    vilo_free_all_images(&cb, ihb.get());
    int err = 0, st = 0;
    ryl_close_data_file(stream, &err, &st);
  }
  // Returns read_vilo_image's result. As the failure tests show, it is 1 when the image header was
  // found, even with bad values in it, and 0 when the stream is not open or the image does not
  // exist.
  int read(int dont_read = 1) {
    return read_vilo_image(&cb, ib, 1, num, ihb.get(), dont_read, &rstatus);
  }
};

TEST(ViloImageRead, ImageWithoutGeometryKeysGetsTheDefaults) {
  Reading r({}, {});
  ASSERT_EQ(r.read(), 1);
  ASSERT_EQ(r.rstatus, Success);
  const ImgHeadBlk &b = r.ihb[1];
  // With no keys each checked field still gets a default and the flag 1, except the centre, whose
  // flag stays 0.
  EXPECT_EQ(b.I, 1);
  EXPECT_EQ(b.Dim[1], 4);
  EXPECT_EQ(b.Dim[2], 3);
  EXPECT_EQ(b.Offset[1].V, 0);
  EXPECT_EQ(b.Offset[1].I, 1);
  EXPECT_EQ(b.Dummy.V, 0);
  EXPECT_FLOAT_EQ(b.DDummy.V, 0.1f);
  EXPECT_EQ(b.Dummy.I, 1);
  EXPECT_EQ(b.BinSiz[1].V, 1);
  EXPECT_EQ(b.PixSiz[2].V, 1);
  EXPECT_EQ(b.SampleDistance.V, 1);
  EXPECT_EQ(b.WaveLength.V, 1);
  EXPECT_EQ(b.Orientation.V, 1);
  EXPECT_EQ(b.Projection.V, IO_ProVilo);
  EXPECT_EQ(b.AxisType[1].V, IO_AxisTypeDistance);
  EXPECT_EQ(b.Center[1].I, 0);
  EXPECT_EQ(b.Data, nullptr);  // nothing but the header was read
}

TEST(ViloImageRead, KeysWithTheirConversions) {
  Reading r({{"Dummy", "-1"},
             {"Center_1", "10.5"},
             {"PSize_1", "100_um"},
             {"DetectorRotation_1", "5_deg"},
             {"Title", "first image"},
             {"RasterOrientation", "2"},
             {"ProjectionType", "WAXS"},
             {"AxisType_1", "angle"},
             {"AxisType_2", "Numerator"}},
            {"-i1cen", "3", "4"});
  ASSERT_EQ(r.read(), 1);
  ASSERT_EQ(r.rstatus, Success);
  const ImgHeadBlk &b = r.ihb[1];
  EXPECT_EQ(b.Dummy.V, -1);
  // DDummy is absent from this header and keeps its default, although Dummy came from the file.
  EXPECT_FLOAT_EQ(b.DDummy.V, 0.1f);
  // "100_um" is converted to metres, 100 x 1e-6 = 1e-4, and "5_deg" to radians, 5 x pi / 180 ≈
  // 0.0873.
  EXPECT_FLOAT_EQ(b.PixSiz[1].V, 1e-4f);
  EXPECT_EQ(b.PixSiz[1].I, 1);
  EXPECT_NEAR(b.DetRot[1].V, 5 * 3.14159265358979 / 180, 1e-6);
  EXPECT_STREQ(b.Title.V, "first image");
  EXPECT_EQ(b.Title.I, 1);
  EXPECT_EQ(b.Orientation.V, 2);
  EXPECT_EQ(b.Projection.V, IO_ProWaxs);
  EXPECT_EQ(b.AxisType[1].V, IO_AxisTypeAngle);
  EXPECT_EQ(b.AxisType[2].V, IO_AxisTypeNumerator);
  // The user's centre beats the file's, with the user's flag.
  EXPECT_EQ(b.Center[1].V, 3);
  EXPECT_EQ(b.Center[1].I, -1);
}

TEST(ViloImageRead, UnknownWordsReadAsUnknown) {
  Reading r({{"ProjectionType", "Saxs"}, {"AxisType_1", "degrees"}}, {});
  ASSERT_EQ(r.read(), 1);
  ASSERT_EQ(r.rstatus, Success);
  // Unknown is 0 in the header; the geometry completion takes it as the
  // default.
  EXPECT_EQ(r.ihb[1].Projection.I, 1);
  EXPECT_EQ(r.ihb[1].AxisType[1].I, 1);
}

TEST(ViloImageRead, FailuresNameTheirCause) {
  {
    // A list where one number is expected. The read still returns 1 because the header was found,
    // and the message names the key.
    Reading r({{"RasterOrientation", "1,1,2"}}, {});
    EXPECT_EQ(r.read(), 1);
    EXPECT_EQ(r.rstatus, InvalidOrientation);
    EXPECT_STREQ(ViloErrorRecord().Message, "RasterOrientation");
  }
  {
    // An expression that cannot be evaluated is reported as an external error, again naming the
    // key.
    Reading r({{"Center_1", "3+*"}}, {});
    EXPECT_EQ(r.read(), 1);
    EXPECT_EQ(r.rstatus, ExternalErrorReport);
    EXPECT_STREQ(ViloErrorRecord().Message, "Center_1");
  }
  {
    Reading r({}, {});
    // Without an open stream nothing is read and 0 comes back.
    r.ib[1].Stream = -1;
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.rstatus, FileMustBeOpen);
  }
  {
    Reading r({}, {});
    r.num[1] = 7;  // no such image
    EXPECT_EQ(r.read(), 0);
    EXPECT_EQ(r.rstatus, ExternalErrorReport);
    EXPECT_EQ(ViloErrorRecord().ExternalError, CouldNotFindHeader);
    // The header block is left empty, so Dim[1] is still 0.
    EXPECT_EQ(r.ihb[1].Dim[1], 0);
  }
}

// Of several bad values in a header the report names the first key read.
// Every key that can fail is bad at first; each round drops the key the
// last report named, so the rounds name the keys in reading order.
TEST(ViloImageRead, BadHeaderValuesAreNamedInReadingOrder) {
  const std::vector<std::string> order = {"Dummy",
                                          "DDummy",
                                          "Offset_1",
                                          "Offset_2",
                                          "Center_1",
                                          "Center_2",
                                          "BSize_1",
                                          "BSize_2",
                                          "PSize_1",
                                          "PSize_2",
                                          "SampleDistance",
                                          "WaveLength",
                                          "DetectorRotation_1",
                                          "DetectorRotation_2",
                                          "DetectorRotation_3",
                                          "BeamDistance",
                                          "BeamCenter_1",
                                          "BeamCenter_2",
                                          "DetectorTilt_1",
                                          "DetectorTilt_2",
                                          "DetectorTilt_3",
                                          "RasterOrientation"};
  Keys keys;
  // Stored in reverse, so that the order of the file is not the one found.
  for (auto k = order.rbegin(); k != order.rend(); ++k)
    keys.push_back({*k, *k == "RasterOrientation" ? "1,1,2" : "3+*"});
  // Each round writes a new file from the remaining keys, so only the keys not yet named are bad.
  for (const std::string &expected : order) {
    Reading r(keys, {});
    EXPECT_EQ(r.read(), 1) << expected;
    EXPECT_NE(r.rstatus, Success) << expected;
    const std::string named = ViloErrorRecord().Message;
    ASSERT_EQ(named, expected);
    // Drops the named key. After all 22 rounds keys is empty, and the last read must succeed.
    std::erase_if(keys, [&](const auto &k) { return k.first == named; });
  }
  Reading r(keys, {});
  EXPECT_EQ(r.read(), 1);
  EXPECT_EQ(r.rstatus, Success);
}

TEST(ViloImageRead, SimulatedBinningChangesTheGeometryOnly) {
  Reading r({{"PSize_1", "1e-4"}, {"PSize_2", "2e-4"}, {"Center_1", "3"}}, {"-i1bin", "2", "3"});
  ASSERT_EQ(r.read(), 1);
  ASSERT_EQ(r.rstatus, Success);
  const ImgHeadBlk &b = r.ihb[1];
  // Binning 2 by 3 turns the 4 x 3 image into 2 x 1, multiplies the pixel sizes to 2e-4 and 6e-4,
  // and halves the centre from 3 to 1.5. With dont_read 1 no pixels are read.
  EXPECT_EQ(b.Dim[1], 2);
  EXPECT_EQ(b.Dim[2], 1);
  EXPECT_FLOAT_EQ(b.PixSiz[1].V, 2e-4f);
  EXPECT_FLOAT_EQ(b.PixSiz[2].V, 6e-4f);
  EXPECT_FLOAT_EQ(b.Center[1].V, 1.5f);
  EXPECT_EQ(b.BinSiz[1].V, 2);
  EXPECT_EQ(b.Data, nullptr);
}

TEST(ViloImageRead, HeaderIsPassedUnderTheBlockKey) {
  Reading r({{"Title", "passed"}}, {"+pass"});
  ASSERT_EQ(r.read(), 1);
  ASSERT_EQ(r.rstatus, Success);
  // With +pass the header is kept under the block's key "i1", and free_image_memory clears its
  // flag.
  EXPECT_STREQ(r.ihb[1].Header.V, "i1");
  EXPECT_EQ(r.ihb[1].Header.I, 1);
  free_image_memory(&r.ihb[1]);
  EXPECT_EQ(r.ihb[1].Header.I, 0);
}

// Gives n values counting up from first, e.g. counting(3, 0.5f) is 0.5, 1.5, 2.5.
std::vector<float> counting(int n, float first) {
  std::vector<float> v(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) v[i] = first + static_cast<float>(i);
  return v;
}

TEST(ViloImageRead, DataAndVariancesStraightIntoTheBlock) {
  // The variances are stored with the same 4 x 3 dimensions as the data, so both arrays land in
  // the block unchanged.
  Reading r({}, {"+var"}, {2, 4, 3});
  ASSERT_EQ(r.read(0), 1);
  ASSERT_EQ(r.rstatus, Success);
  const ImgHeadBlk &b = r.ihb[1];
  EXPECT_EQ(b.I, 1);
  EXPECT_EQ(std::vector<float>(b.Data, b.Data + 12), counting(12, 0));
  EXPECT_EQ(std::vector<float>(b.VarDat, b.VarDat + 12), counting(12, 0.5f));

  // Reshaped by the options: the same pixels in other rows.
  Reading reshaped({}, {"-i1dim", "6", "2"});
  ASSERT_EQ(reshaped.read(0), 1);
  ASSERT_EQ(reshaped.rstatus, Success);
  EXPECT_EQ(reshaped.ihb[1].Dim[1], 6);
  EXPECT_EQ(std::vector<float>(reshaped.ihb[1].Data, reshaped.ihb[1].Data + 12), counting(12, 0));
}

TEST(ViloImageRead, StoredArrayOfAnotherSizeWasReadPastOrShortOfTheBlock) {
  for (const char *dims : {"5", "3"}) {
    Reading r({}, {"-i1dim", dims, "3"});
    EXPECT_EQ(r.read(0), 1) << dims;
    EXPECT_EQ(r.rstatus, SizeMismatch) << dims;
    EXPECT_NE(std::string(ViloErrorRecord().Message).find("12 stored pixels"), std::string::npos)
        << ViloErrorRecord().Message;
    EXPECT_EQ(r.ihb[1].I, 0) << dims;
  }
}

TEST(ViloImageRead, VarianceBlockOfOtherDimensionsIsRefused) {
  // The variances hold 12 values like the data but as 3 x 4, and differing dimensions are refused
  // even with equal counts.
  Reading r({}, {"+var"}, {2, 3, 4});
  // The refusal is printed on stderr, captured here and compared word for word.
  testing::internal::CaptureStderr();
  EXPECT_EQ(r.read(0), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.rstatus, Failed);
  EXPECT_EQ(err,
            "ERROR: Dimensions of data array and variance array are different\n"
            "           2d data array[ 4, 3]\n"
            "       2d variance array[ 3, 4]\n");
}

TEST(ViloImageRead, DummyImageNeedsNoFile) {
  Reading r({}, {"-i1dim", "3", "2", "-i1dum", "-5", "+var"});
  // With IO_Dummy and no stream, the 3 x 2 image is made up: every pixel is the dummy -5 and every
  // variance 0.
  r.ib[1].Stream = -1;
  r.ib[1].StreamOpenMode = IO_Dummy;
  ASSERT_EQ(r.read(0), 1);
  ASSERT_EQ(r.rstatus, Success);
  const ImgHeadBlk &b = r.ihb[1];
  EXPECT_EQ(std::vector<float>(b.Data, b.Data + 6), std::vector<float>(6, -5.0f));
  EXPECT_EQ(std::vector<float>(b.VarDat, b.VarDat + 6), std::vector<float>(6, 0.0f));
}

TEST(ViloImageRead, FurtherKeysAndDimensions) {
  Reading r({{"Exposure", "0.25"}, {"Frames", "12"}, {"Sample", "water"}}, {});
  ASSERT_EQ(r.read(), 1);
  // The header readers see the block options through cb.ib, so the fixture's ib is linked in
  // before Dim[2] is given as "7".
  r.cb.ib = r.ib;
  strlib_copy(r.ib[1].Dim[2].V, sizeof r.ib[1].Dim[2].V, "7");
  r.ib[1].Dim[2].I = 1;
  float exposure = 0;
  rlong frames = 0;
  char sample[IO_len] = "";
  int st = -99;
  EXPECT_EQ(ReadHeaderFloat(&r.cb, 1, r.ihb.get(), "Exposure", &exposure, &st), 1);
  EXPECT_EQ(exposure, 0.25f);
  EXPECT_EQ(ReadHeaderLong(&r.cb, 1, r.ihb.get(), "Frames", &frames, &st), 1);
  EXPECT_EQ(frames, 12);
  EXPECT_EQ(ReadHeaderLine(&r.cb, 1, r.ihb.get(), "Sample", sample, &st), 1);
  EXPECT_STREQ(sample, "water");
  // A key that is not in the header gives 0 while the status stays Success.
  EXPECT_EQ(ReadHeaderFloat(&r.cb, 1, r.ihb.get(), "Absent", &exposure, &st), 0);
  EXPECT_EQ(st, Success);

  rlong d1 = 0, d2 = 0;
  // d1 comes from the 4 stored columns, since no option gives it.
  EXPECT_EQ(ReadImageDimension(&r.cb, 1, r.ihb.get(), &d1, &d2, &st), 1);
  EXPECT_EQ(st, Success);
  EXPECT_EQ(d1, 4);
  EXPECT_EQ(d2, 7);  // the option wins where given
}

}  // namespace
