// rylpng on small images written in the test: sizes, hand-computed grays,
// the dummy colour, which way is up in two stored orientations, shrinking,
// series and the refusal to overwrite.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <png.h>

#include "rylpack/rylio/rylio.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"

namespace {

using testsupport::read_file;
using testsupport::run_program;
using testsupport::TempDir;

// A decoded PNG as 8-bit RGB, 3 bytes per pixel. Width and height stay 0 when load failed, which
// the tests' size assertions catch.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // top row first
  // x counts columns from the left and y rows from the top. y = height - 1 is the bottom row,
  // which rylpng fills with the image's row 0.
  std::array<int, 3> at(int x, int y) const {
    const std::size_t p = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {rgb[p], rgb[p + 1], rgb[p + 2]};
  }
};

// Reads with libpng's simplified interface and asks for RGB whatever the file holds. Any failure
// gives an empty Picture.
Picture load(const std::string &path) {
  Picture pic;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return pic;
  png.format = PNG_FORMAT_RGB;
  // PNG_IMAGE_SIZE depends on png.format, so the format is set before the buffer is sized.
  pic.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pic.rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return Picture{};
  }
  pic.width = static_cast<int>(png.width);
  pic.height = static_cast<int>(png.height);
  return pic;
}

// Image `number` of d1 x d2 floats v (coordinate 1 fastest) with dummy -1,
// stored in raster orientation `raster` (1 normal, 2 coordinate 1
// reversed, 5 coordinates exchanged). The header gives the sizes of the
// normal orientation whatever the stored one.
void write_image(const std::string &path, const char *mode, rlong number, int d1, int d2,
                 const std::vector<float> &v, rlong raster = 1) {
  // The Dummy header of -1 is written before the data. The tests use mode "old" to add a second
  // image to an existing file.
  int err = 0, status = 0;
  const int s = ryl_open_data_file(path.c_str(), mode, &err, &status);
  ASSERT_GE(s, 0);
  ryl_write_header_float(s, number, 1, "Dummy", -1.0f, &err, &status);
  std::vector<float> stored(v.size());
  const rlong dim[] = {2, d1, d2};
  // For raster 2 with d1 = 3, pixel (0, j) is stored at j * 3 + 2. For raster 5, pixel (i, j) is
  // stored at i * d2 + j, so the stored data runs along coordinate 2 fastest.
  for (int j = 0; j < d2; ++j)
    for (int i = 0; i < d1; ++i) {
      const float x = v[static_cast<std::size_t>(j * d1 + i)];
      if (raster == 1) stored[static_cast<std::size_t>(j * d1 + i)] = x;
      if (raster == 2) stored[static_cast<std::size_t>(j * d1 + (d1 - 1 - i))] = x;
      if (raster == 5) stored[static_cast<std::size_t>(i * d2 + j)] = x;
    }
  // dim always gives the normal sizes {2, d1, d2}; only the order of stored is changed.
  ryl_write_data_raw(s, number, 1, dim, stored.data(), ryl_string2datatype("FloatValue"), 0,
                     ryl_byteorder(), raster, &err, &status);
  ryl_close_data_file(s, &err, &status);
  // Only the final status is checked. An ASSERT in a void function ends this function, not the
  // test.
  ASSERT_EQ(status, 0);
}

TEST(RylPng, HandComputedGraysDummyColourAndWhichWayIsUp) {
  TempDir dir;
  // 4 x 2: row 0 holds 0 1 2 3, row 1 holds 4 5 -1(dummy) 7.
  write_image(dir.file("a.ryl"), "new", 1, 4, 2, {0, 1, 2, 3, 4, 5, -1, 7});
  // With -p 0,100, lo and hi are the smallest and largest valid values, 0 and 7; the dummy -1 is
  // excluded. Each gray is therefore v / 7 * 255.
  auto r = run_program("rylpng", {"-p", "0,100", "-o", "a.png", "a.ryl"}, "", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("a.png: 4 x 2 pixels"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("linear scaling 0% = 0 .. 100% = 7"), std::string::npos) << r.out;
  const Picture p = load(dir.file("a.png"));
  ASSERT_EQ(p.width, 4);
  ASSERT_EQ(p.height, 2);
  const auto gray = [](double v) {
    const int g = static_cast<int>(std::lround(v / 7.0 * 255));
    return std::array<int, 3>{g, g, g};
  };
  // The bottom row of the picture is row 0 of the image.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(p.at(i, 1), gray(i)) << i;
  EXPECT_EQ(p.at(0, 0), gray(4));
  EXPECT_EQ(p.at(1, 0), gray(5));
  EXPECT_EQ(p.at(2, 0), (std::array<int, 3>{255, 0, 255}));  // the dummy
  EXPECT_EQ(p.at(3, 0), gray(7));

  // Logarithmic: 1, 10, 100, 1000 are evenly spaced.
  write_image(dir.file("b.ryl"), "new", 1, 4, 1, {1, 10, 100, 1000});
  auto l = run_program("rylpng", {"--log", "-p", "0,100", "-o", "b.png", "b.ryl"}, "",
                       dir.path());
  ASSERT_EQ(l.exit_code, 0) << l.err;
  const Picture q = load(dir.file("b.png"));
  ASSERT_EQ(q.width, 4);
  // log10 gives 0, 1, 2, 3, so t = i / 3 and the grays are 0, 85, 170, 255.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.at(i, 0)[0], std::lround(i / 3.0 * 255)) << i;
}

TEST(RylPng, TheSamePictureWhateverTheStoredOrientation) {
  TempDir dir;
  // 3 x 2, no symmetry: every pixel different.
  const std::vector<float> v = {1, 2, 3, 10, 20, 30};
  std::vector<std::vector<unsigned char>> pictures;
  // Normal, coordinate 1 reversed, and coordinates exchanged.
  for (rlong raster : {1, 2, 5}) {
    std::string name = "o";
    name += std::to_string(raster);
    write_image(dir.file(name + ".ryl"), "new", 1, 3, 2, v, raster);
    auto r = run_program("rylpng", {"-p", "0,100", "-o", name + ".png", name + ".ryl"}, "",
                         dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Picture p = load(dir.file(name + ".png"));
    ASSERT_EQ(p.width, 3) << raster;
    ASSERT_EQ(p.height, 2) << raster;
    // at(0, 0) is the top left, value 10. at(0, 1) is the bottom left, value 1. at(2, 0) is the
    // top right, value 30.
    EXPECT_GT(p.at(0, 0)[0], p.at(0, 1)[0]) << raster;  // row 1 (10 ...) on top
    EXPECT_LT(p.at(0, 0)[0], p.at(2, 0)[0]) << raster;  // coordinate 1 to the right
    pictures.push_back(p.rgb);
  }
  // The same bytes for every stored orientation.
  EXPECT_EQ(pictures[1], pictures[0]);
  EXPECT_EQ(pictures[2], pictures[0]);
}

TEST(RylPng, ShrinkingSeriesAndOverwriting) {
  TempDir dir;
  // 10 x 6 of 0 and 100 in 2 x 2 checks: shrunk 2x every pixel is a check.
  std::vector<float> v(60);
  for (int j = 0; j < 6; ++j)
    for (int i = 0; i < 10; ++i)
      v[static_cast<std::size_t>(j * 10 + i)] = static_cast<float>((i / 2 + j / 2) % 2) * 100.0f;
  write_image(dir.file("s.ryl"), "new", 1, 10, 6, v);
  write_image(dir.file("s.ryl"), "old", 2, 10, 6, v);
  // 10 x 6 with --max-size 5 shrinks by 2 to 5 x 3. Each 2 x 2 block holds a single check value,
  // so every mean is exactly 0 or 100, the two ends of the lab map.
  auto r = run_program("rylpng", {"--all", "--max-size", "5", "-p", "0,100", "--map", "lab",
                                  "-o", "s.png", "s.ryl"},
                       "", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char *name : {"s_1.png", "s_2.png"}) {
    const Picture p = load(dir.file(name));
    ASSERT_EQ(p.width, 5) << name;
    ASSERT_EQ(p.height, 3) << name;
    // Checks alternate: the ends of the colour map, dark and light.
    const auto dark = p.at(0, 2), light = p.at(1, 2);
    EXPECT_LT(dark[0] + dark[1] + dark[2], light[0] + light[1] + light[2]) << name;
    EXPECT_EQ(p.at(2, 2), dark) << name;
  }

  // An existing PNG stays unless -f.
  const std::string before = read_file(dir.file("s_1.png"));
  // This run uses the gray map and no shrinking. Refused without -f, it leaves s_1.png unchanged.
  // With -f, the new picture differs from the shrunk lab one.
  auto again = run_program("rylpng", {"--all", "-o", "s.png", "s.ryl"}, "", dir.path());
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_NE(again.err.find("s_1.png exists"), std::string::npos) << again.err;
  EXPECT_EQ(read_file(dir.file("s_1.png")), before);
  auto forced = run_program("rylpng", {"--all", "-f", "-o", "s.png", "s.ryl"}, "", dir.path());
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_NE(read_file(dir.file("s_1.png")), before);
}

TEST(RylPng, ErrorsAreStatusesAndMessagesNotData) {
  TempDir dir;
  write_image(dir.file("a.ryl"), "new", 1, 2, 2, {1, 2, 3, 4});
  const std::string input = read_file(dir.file("a.ryl"));
  // Every case must print nothing on stdout and give its status and message on stderr.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
  } cases[] = {
      {{"nothere.ryl"}, 1, "rylpng: nothere.ryl: cannot be opened"},
      {{"-b", "9", "a.ryl"}, 1, "image 9 of chain 1 cannot be read"},
      {{}, 2, "no file given"},
      {{"-p", "50,10", "a.ryl"}, 2, "-p needs LO,HI"},
      {{"--map", "jet", "a.ryl"}, 2, "--map is gray or lab"},
      {{"--max-size", "0", "a.ryl"}, 2, "--max-size must be at least 1"},
      {{"a.ryl", "b.ryl"}, 2, "one file at a time"},
  };
  for (const Case &c : cases) {
    auto r = run_program("rylpng", c.args, "", dir.path());
    EXPECT_EQ(r.exit_code, c.code) << c.message;
    EXPECT_EQ(r.out, "") << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // No run, failing or not, writes to the input file.
  EXPECT_EQ(read_file(dir.file("a.ryl")), input);  // never written
  auto help = run_program("rylpng", {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("coordinate 2 upwards"), std::string::npos) << help.out;
}

}  // namespace
