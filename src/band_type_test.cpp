// The programs with an integer output type: a dummy the type cannot store
// is refused before any output exists; one it can store is written so that
// the header's Dummy and the stored dummy pixels agree, and real values are
// rounded and clipped to the type's range.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "rylpack/rylio/rylio.h"
#include "tests/run_tool.h"
#include "tests/scratch_dir.h"
#include "vilopack/error/vilo_error.h"

namespace {

using testsupport::run_program;
using testsupport::TempDir;

// A series of 3 images of 8 x 6 pixels with a dummy (-1) corner, input 2
// one image.
struct TypedSeries {
  TempDir dir;
  TypedSeries() {
    auto r = run_program("band_series", {dir.path(), "3", "8", "6"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  std::string file(const std::string &name) const { return dir.file(name); }
};

// The sixteen positional words into out with output dummy and factor.
std::vector<std::string> run_words(std::vector<std::string> options, const std::string &out,
                                   const std::string &odum, const std::string &ofac = "1",
                                   const std::string &ocon = "0") {
  for (const char *w : {"input1.ryl", "input2.ryl"}) options.push_back(w);
  options.push_back(out);
  for (const char *w : {"1", "3", "1", "1"}) options.push_back(w);
  options.push_back(odum);
  for (const char *w : {"=", "=", "1", "0", "1", "0"}) options.push_back(w);
  options.push_back(ofac);
  options.push_back(ocon);
  return options;
}

// What a reader gets from image k of a file: the pixels as floats, the
// header's Dummy and DDummy and the stored data type.
struct Stored {
  std::vector<float> pixels;
  float dummy = 0, ddummy = 0;
  std::string type;
};

Stored stored(const std::string &path, rlong k) {
  Stored s;
  int err = 0, status = 0;
  const int f = ryl_open_data_file(path.c_str(), "read", &err, &status);
  if (f < 0 || status) return s;
  rlong *dim = nullptr;
  std::size_t size = 0;
  void *data = nullptr;
  if (ryl_read_data(f, k, 1, &dim, &size, &data, MFloat, &err, &status) && !status)
    s.pixels.assign(static_cast<const float *>(data),
                    static_cast<const float *>(data) + dim[1] * dim[2]);
  int st = 0;
  ryl_read_header_float(f, k, 1, "Dummy", &s.dummy, &err, &st);
  ryl_read_header_float(f, k, 1, "DDummy", &s.ddummy, &err, &st);
  char text[2049] = "";  // a header value of at most 2048 characters
  if (ryl_read_header_line(f, k, 1, "DataType", text, &err, &st)) s.type = text;
  ryl_close_data_file(f, &err, &status);
  return s;
}

// Gives images 1..3 of a file a variance block, as a run with +var would.
void add_variances(const std::string &path) {
  int err = 0, status = 0;
  const int f = ryl_open_data_file(path.c_str(), "old", &err, &status);
  ASSERT_GE(f, 0);
  std::vector<float> var(8 * 6, 1.0f);
  const rlong dim[] = {2, 8, 6};
  for (rlong k = 1; k <= 3; ++k) ryl_write_data(f, k, -1, dim, var.data(), MFloat, &err, &status);
  ryl_close_data_file(f, &err, &status);
  ASSERT_EQ(status, 0);
}

TEST(BandOutputType, DummyTheTypeCannotStoreIsRefusedBeforeAnyOutputExists) {
  struct Case {
    const char *what;
    std::vector<std::string> options;
    const char *odum;
    int status;
    std::vector<std::string> says;  // on standard error
    bool input_variances = false;
  };
  const Case cases[] = {
      {"UnsignedByte, -1",
       {"-type", "UnsignedByte"},
       "-1",
       OutOfRange,
       {"-type UnsignedByte", "-odum", "0 to 255"}},
      {"SignedByte, 200",
       {"-type", "SignedByte"},
       "200",
       OutOfRange,
       {"-type SignedByte", "-odum", "-128 to 127"}},
      {"UnsignedShort, -1",
       {"-type", "UnsignedShort"},
       "-1",
       OutOfRange,
       {"-type UnsignedShort", "-odum", "0 to 65535"}},
      {"SignedShort, 40000",
       {"-type", "SignedShort"},
       "40000",
       OutOfRange,
       {"-type SignedShort", "-odum", "-32768 to 32767"}},
      {"UnsignedInteger, -1",
       {"-type", "UnsignedInteger"},
       "-1",
       OutOfRange,
       {"-type UnsignedInteger", "-odum", "0 to 4294967295"}},
      {"SignedInteger, 3e9",
       {"-type", "SignedInteger"},
       "3e9",
       OutOfRange,
       {"-type SignedInteger", "-odum", "-2147483648 to 2147483647"}},
      {"a fraction", {"-type", "SignedShort"}, "0.5", OutOfRange, {"-type SignedShort", "-odum"}},
      {"offset moves the range away",
       {"-type", "SignedByte", "-dvo", "200"},
       "-1",
       OutOfRange,
       {"-type SignedByte", "72 to 327"}},
      {"the input's dummy -1, taken over",
       {"-type", "UnsignedShort"},
       "=",
       OutOfRange,
       {"-type UnsignedShort", "-odum", "dummy -1"}},
      {"variances asked for",
       {"-type", "UnsignedShort", "+var"},
       "65535",
       OutOfRange,
       {"-type UnsignedShort", "-var", "variance"}},
      {"variances taken over from input 1",
       {"-type", "UnsignedShort"},
       "65535",
       OutOfRange,
       {"-type UnsignedShort", "-var", "variance"},
       true},
      {"no conversion", {"-type", "Signed64"}, "-1", UnsupportedDataType, {"-type Signed64"}},
  };
  for (const Case &c : cases) {
    TypedSeries s;
    if (c.input_variances) add_variances(s.file("input1.ryl"));
    auto r = run_program("bandplus", run_words(c.options, "out.ryl", c.odum), "", s.dir.path());
    EXPECT_EQ(r.exit_code, c.status) << c.what << "\n" << r.err;
    for (const std::string &text : c.says)
      EXPECT_NE(r.err.find(text), std::string::npos) << c.what << ": " << text << "\n" << r.err;
    EXPECT_EQ(r.out.find("Reading image"), std::string::npos) << c.what << "\n" << r.out;
    EXPECT_FALSE(std::filesystem::exists(s.file("out.ryl"))) << c.what;
  }
}

TEST(BandOutputType, DummyPixelsReadBackAsTheHeadersDummyAndRealValuesAreRoundedAndClipped) {
  struct Case {
    const char *type;
    const char *odum;
    rlong offset;  // -dvo, 0 for none
  };
  const Case cases[] = {
      {"UnsignedByte", "255", 0},  {"SignedByte", "-1", 0},  {"UnsignedShort", "65535", 0},
      {"UnsignedShort", "-1", -1}, {"SignedShort", "-1", 0}, {"UnsignedInteger", "4000000000", 0},
      {"SignedInteger", "-1", 0},
  };
  // Output factor and constant: the values as they are (about 12 to 20),
  // beyond either end of every type's range, near -1 so that some round
  // onto a dummy of -1 without being within its tolerance, and 65534.4,
  // within the tolerance (0.65535) of the dummy 65535 but nearer to 65534.
  struct Scale {
    const char *factor, *constant;
  };
  const Scale scales[] = {{"1", "0"}, {"1e7", "0"}, {"-1e7", "0"}, {"-0.1", "0"}, {"0", "65534.4"}};

  TypedSeries s;
  std::map<std::string, Stored> floats;  // the float run of each dummy and factor, image 2
  int out_no = 0;
  int landed = 0;  // real values stored as the dummy, over all runs
  for (const Case &c : cases) {
    const int type = ryl_string2datatype(c.type);
    double lo = 0, hi = 0;
    ASSERT_EQ(ryl_machine_limits(ryl_datatype2machinetype(type), &lo, &hi), 0) << c.type;
    for (const Scale &scale : scales) {
      const std::string key = std::string(c.odum) + " " + scale.factor + " " + scale.constant;
      if (!floats.count(key)) {
        const std::string ref = "float" + std::to_string(++out_no) + ".ryl";
        auto r = run_program("bandplus", run_words({}, ref, c.odum, scale.factor, scale.constant),
                             "", s.dir.path());
        ASSERT_EQ(r.exit_code, 0) << key << "\n" << r.err;
        floats[key] = stored(s.file(ref), 2);
      }
      const Stored &want = floats[key];
      ASSERT_FALSE(want.pixels.empty()) << key;

      const std::string what = std::string(c.type) + " -odum " + c.odum + " -dvo " +
                               std::to_string(c.offset) + " scale " + scale.factor + ", " +
                               scale.constant;
      std::vector<std::string> options = {"-type", c.type};
      if (c.offset) options.insert(options.end(), {"-dvo", std::to_string(c.offset)});
      const std::string out = "typed" + std::to_string(++out_no) + ".ryl";
      auto r =
          run_program("bandplus", run_words(options, out, c.odum, scale.factor, scale.constant), "",
                      s.dir.path());
      ASSERT_EQ(r.exit_code, 0) << what << "\n" << r.err;
      const Stored got = stored(s.file(out), 2);
      EXPECT_EQ(got.type, c.type) << what;
      EXPECT_EQ(got.dummy, std::stof(c.odum)) << what;
      ASSERT_EQ(got.pixels.size(), want.pixels.size()) << what;

      int dummies = 0, clipped_here = 0, landed_here = 0;
      for (std::size_t i = 0; i < want.pixels.size(); ++i) {
        const float v = want.pixels[i];
        if (std::fabs(v - want.dummy) <= want.ddummy) {
          // A dummy stays one (the dummy mark writes some as the dummy
          // plus half its tolerance).
          EXPECT_LE(std::fabs(got.pixels[i] - got.dummy), got.ddummy) << what << " pixel " << i;
          ++dummies;
          continue;
        }
        // Rounded half up, clipped to the type's range shifted by the
        // offset: a value landing on the dummy becomes one.
        const long double rounded =
            std::floor(static_cast<long double>(v) + 0.5L - static_cast<long double>(c.offset));
        const long double clipped =
            std::min(std::max(rounded, static_cast<long double>(lo)), static_cast<long double>(hi));
        const auto expect = static_cast<float>(clipped + static_cast<long double>(c.offset));
        EXPECT_EQ(got.pixels[i], expect) << what << " pixel " << i << " float value " << v;
        if (clipped != rounded) ++clipped_here;
        if (expect == got.dummy) ++landed_here;
      }
      EXPECT_GE(dummies, 4) << what << ": the dummy corner";
      landed += landed_here;
      // Neither is done without a word: one line for the image says how
      // many values were clipped and how many became dummies.
      const std::size_t at = r.err.find("WARNING: " + out + ", image 2, -type " + c.type + ":");
      if (!clipped_here && !landed_here) {
        EXPECT_EQ(at, std::string::npos) << what << "\n" << r.err;
      } else {
        ASSERT_NE(at, std::string::npos) << what << "\n" << r.err;
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        const auto says = [&](const std::string &text) {
          return line.find(text) != std::string::npos;
        };
        EXPECT_EQ(says(" values outside "), clipped_here > 0) << what << "\n" << line;
        EXPECT_EQ(says(" read as no-data"), landed_here > 0) << what << "\n" << line;
        if (clipped_here) {
          EXPECT_TRUE(says(" " + std::to_string(clipped_here) + " values outside ")) << line;
        }
        if (landed_here) {
          EXPECT_TRUE(says(" " + std::to_string(landed_here) + " values stored as the dummy "))
              << line;
        }
      }

      // Gathering copies the stored array as it is: the same pixels and
      // header again.
      if (std::string(scale.factor) == "1e7") {
        const std::string gathered = "cat" + std::to_string(out_no) + ".ryl";
        auto cat = run_program("rylcat", {s.file(gathered), s.file(out)});
        ASSERT_EQ(cat.exit_code, 0) << what << "\n" << cat.err;
        const Stored again = stored(s.file(gathered), 2);
        EXPECT_EQ(again.pixels, got.pixels) << what;
        EXPECT_EQ(again.dummy, got.dummy) << what;
        EXPECT_EQ(again.type, got.type) << what;
      }
    }
  }
  // The factors above are chosen so that this happens: clipped onto 255 and
  // 65535, rounded onto -1.
  EXPECT_GT(landed, 0);
}

}  // namespace
